#pragma once

#include "ssh/native_socket.h"
#include "ssh/ssh_error.h"
#include "async/wake_list.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class ByteChannel;
class QSocketNotifier;
class SshChannel;
struct ssh_session_struct;
struct ssh_event_struct;

struct SshEndpoint
{
    QString host;
    qint64 port = 22;
    QString username;
    QString password;
    // How long the server may take over the key exchange and over the login, each, once the TCP connection
    // stands. The host-key decision between them is not counted: it may wait for the user's keyring.
    std::chrono::milliseconds handshakeLimit{30000};
    // Key login, tried before the password: a private key file (read at each connection) with its passphrase, and
    // the user's SSH agent, asked only when chosen.
    QString keyPath = {};
    QString keyPassphrase = {};
    bool useAgent = false;
};

// Decides on the server's host key: its type name (e.g. "ssh-ed25519") and its SHA-256 fingerprint in OpenSSH's
// notation ("SHA256:..."). True accepts the key.
using HostKeyCheck = std::function<QCoro::Task<bool>(QString keyType, QString sha256Fingerprint)>;

// One SSH connection, driven by its socket's readiness on the thread it was made on (the network thread in the
// app). libssh runs non-blocking; every wake-up drives all pending work and resumes the coroutines waiting on it.
class SshConnection : public QObject
{
    Q_OBJECT
public:
    // TCP, key exchange, host-key check and authentication (agent, key file, password). Throws SshError, or what
    // check throws.
    static QCoro::Task<std::unique_ptr<SshConnection>> connect(SshEndpoint endpoint, HostKeyCheck check);
    // Closes first if still open; coroutines waiting on the connection then fail with SshError.
    ~SshConnection() override;

    // A session channel running the "sftp" subsystem; the connection owns it. Throws SshError.
    QCoro::Task<ByteChannel *> openSftpChannel();
    // Ends the connection and its channels at once; the open channels and then the connection emit closed(). A
    // logged-in connection tells the server with a disconnect message first.
    void close();
    bool isOpen() const;
    // Ends every connection still open on the calling thread: the thread is about to stop.
    static void closeAllOnThisThread();

signals:
    void closed(const QString &reason);

private:
    friend class SshChannel;

    // One non-blocking libssh call, repeated on every socket event until it no longer asks to be called again.
    // Callers name it before awaiting: GCC 12 destroys a capturing lambda twice when it is built inside a
    // co_await expression.
    using LibsshStep = std::function<int()>;

    explicit SshConnection(NativeSocket::Descriptor socket);

    // Setting up, in ssh_connection.cpp
    void configure(const SshEndpoint &endpoint);
    QCoro::Task<void> exchangeKeys();
    // Runs one step of the handshake, ending the connection if it takes longer than limit.
    QCoro::Task<void> withinLimit(QCoro::Task<void> step, std::chrono::milliseconds limit);
    QCoro::Task<void> verifyHostKey(HostKeyCheck check);
    void startServing();
    void end(const QString &reason);
    void releaseSession();
    void flushBeforeGoodbye();
    bool socketGone() const;
    void retireNotifiersIfSocketGone();
    void forget(SshChannel *channel);

    // Authentication, in ssh_authentication.cpp
    struct LoginAttempts;
    enum class LoginMethod { Agent, KeyFile, Password, KeyboardInteractive };
    QCoro::Task<void> authenticate(SshEndpoint endpoint);
    QCoro::Task<void> tryMethods(const SshEndpoint &endpoint, LoginAttempts &attempts);
    QCoro::Task<int> tryMethod(LoginMethod method, const SshEndpoint &endpoint, LoginAttempts &attempts);
    QCoro::Task<int> tryAgent(LoginAttempts &attempts);
    QCoro::Task<int> tryKeyFile(const SshEndpoint &endpoint, LoginAttempts &attempts);
    QCoro::Task<int> tryPassword(const QString &password);
    QCoro::Task<int> authenticateByKeyboard(const QString &password);
    QCoro::Task<int> untilAuthAnswered(const LibsshStep &step);
    SshError authenticationFailure() const;
    bool endedForTooManyAttempts() const;

    // Every libssh call on this session, the channels' included, goes through here: libssh closes the socket
    // itself inside any call whose read or write fails, and the notifiers must let go of the descriptor before
    // control returns to the event loop.
    template<typename Call>
    decltype(auto) callLibssh(Call &&call);

    // Socket events, in ssh_connection_events.cpp
    QCoro::Task<void> untilDone(const LibsshStep &step);
    QCoro::Task<void> waitForSocket();
    void onSocketEvent();
    void serveChannels();
    void scheduleService();
    void updateInterest();
    bool outputPending() const;
    bool sessionEnded() const;
    void throwIfClosed() const;
    SshError libsshFailure() const;

    struct SessionDeleter
    {
        void operator()(ssh_session_struct *session) const;
    };

    std::unique_ptr<ssh_session_struct, SessionDeleter> m_session;
    NativeSocket::Descriptor m_socket;
    bool m_socketHandedToLibssh = false;
    std::unique_ptr<QSocketNotifier> m_readable;
    std::unique_ptr<QSocketNotifier> m_writable;
    // Set once authenticated: from then on socket events drive libssh themselves, not only the waiting steps.
    ssh_event_struct *m_event = nullptr;
    std::vector<SshChannel *> m_channels;
    WakeList m_waiting;
    bool m_open = true;
    bool m_serviceScheduled = false;
};

template<typename Call>
decltype(auto) SshConnection::callLibssh(Call &&call)
{
    if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
        call();
        retireNotifiersIfSocketGone();
    } else {
        auto result = call();
        retireNotifiersIfSocketGone();
        return result;
    }
}
