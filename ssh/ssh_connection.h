#pragma once

#include "channel/link_failures.h"
#include "ssh/agent_protocol.h"
#include "ssh/native_socket.h"
#include "ssh/private_key_file.h"
#include "ssh/ssh_error.h"
#include "async/wake_list.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

class ByteChannel;
class QSocketNotifier;
class SshChannel;
struct ssh_session_struct;
struct ssh_event_struct;
struct ssh_counter_struct;

struct SshEndpoint
{
    QString host;
    qint64 port = 22;
    QString username;
    QString password;
    // How long the server may take over each step of starting up once the TCP connection stands: the key exchange,
    // the login, opening the session channel, starting the "sftp" subsystem and the SFTP version exchange. The
    // host-key decision is not counted: it may wait for the user's keyring.
    std::chrono::milliseconds handshakeLimit{30000};
    // Key login, tried before the password: a private key file (loaded on a worker thread as the connection starts,
    // kept for later connections), and the user's SSH agent, asked only when chosen.
    std::shared_ptr<PrivateKeyFile> keyFile = {};
    bool useAgent = false;
    // Once logged in: after this long without a byte from the server a keep-alive goes out, which keeps the
    // mappings of NAT routers and firewalls on the way alive and finds out a link that died silently.
    std::chrono::milliseconds keepAliveInterval{15000};
    // How long the server may stay silent while a keep-alive awaits its answer before the connection counts as dead:
    // an answer queued behind a slow link's data may take longer, as long as that data keeps coming.
    std::chrono::milliseconds probeAnswerLimit{1500};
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

    // A session channel running the "sftp" subsystem; the connection owns it. Opening the channel and starting the
    // subsystem each have the endpoint's handshake limit. Throws SshError.
    QCoro::Task<ByteChannel *> openSftpChannel();
    // One more step of starting up (such as the SFTP version exchange over the channel) under the handshake limit:
    // when it runs out the connection ends, and this throws SshError with the reason for ranOut.
    QCoro::Task<void> withinHandshakeLimit(QCoro::Task<void> step, LinkFailure ranOut);
    // Sends a keep-alive now, unless one is still awaiting its answer: when nothing at all arrives within the
    // answer limit, the connection ends as dead, and whatever uses it fails at once. For a link that may have died
    // unnoticed, such as after the computer slept.
    void probe();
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
    // Runs one step of starting up, ending the connection if it takes longer than limit.
    QCoro::Task<void> withinLimit(QCoro::Task<void> step, std::chrono::milliseconds limit, LinkFailure ranOut);
    QCoro::Task<void> verifyHostKey(HostKeyCheck check);
    void startServing();
    // Keep-alive, in ssh_keep_alive.cpp
    void startKeepAlive();
    void noteArrival();
    void onKeepAliveTimer();
    bool renewKeepAlive();
    bool stillDelivering();
    bool sendKeepAlivePacket();
    void end(const QString &reason);
    void releaseSession();
    void flushBeforeGoodbye();
    bool socketGone() const;
    void retireNotifiersIfSocketGone();
    void forget(SshChannel *channel);

    // Authentication, in ssh_authentication.cpp
    struct LoginAttempts;
    enum class LoginMethod { Agent, KeyFile, Password, KeyboardInteractive };
    QCoro::Task<void> awaitKeyFile(QFuture<LoadedKey> loading);
    QCoro::Task<void> authenticate(SshEndpoint endpoint);
    QCoro::Task<void> tryMethods(const SshEndpoint &endpoint, LoginAttempts &attempts);
    QCoro::Task<int> tryMethod(LoginMethod method, const SshEndpoint &endpoint, LoginAttempts &attempts);
    QCoro::Task<int> tryAgent(LoginAttempts &attempts);
    QCoro::Task<int> tryKeyFile(LoginAttempts &attempts);
    QCoro::Task<int> tryPassword(const QString &password);
    QCoro::Task<int> authenticateByKeyboard(const QString &password);
    QCoro::Task<int> untilAuthAnswered(const LibsshStep &step);
    SshError authenticationFailure() const;
    bool endedForTooManyAttempts() const;
    // The agent's keys, in ssh_agent_login.cpp
    QCoro::Task<int> loginWithAgent(bool &keyOffered);
    QCoro::Task<std::optional<QByteArray>> signRequestForTakenKey(QList<agentprotocol::AgentKey> keys);
    QCoro::Task<int> offerSignedKey(agentprotocol::AgentKey key, QByteArray signature);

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

    // What libssh has sent and received on the session, packets counted; declared before the session, which
    // writes to it until it is freed.
    std::unique_ptr<ssh_counter_struct> m_traffic;
    std::unique_ptr<ssh_session_struct, SessionDeleter> m_session;
    NativeSocket::Descriptor m_socket;
    bool m_socketHandedToLibssh = false;
    std::unique_ptr<QSocketNotifier> m_readable;
    std::unique_ptr<QSocketNotifier> m_writable;
    // Set once authenticated: from then on socket events drive libssh themselves, not only the waiting steps.
    ssh_event_struct *m_event = nullptr;
    std::vector<SshChannel *> m_channels;
    LoadedKey m_keyFile; // the endpoint's key file, once loaded, until the login has used it
    WakeList m_waiting;
    std::chrono::milliseconds m_handshakeLimit{0};
    std::chrono::milliseconds m_keepAliveInterval{0};
    std::chrono::milliseconds m_probeAnswerLimit{0};
    QTimer m_keepAlive;
    QElapsedTimer m_sinceArrival;
    QElapsedTimer m_sinceProbe; // valid while a keep-alive awaits its answer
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
