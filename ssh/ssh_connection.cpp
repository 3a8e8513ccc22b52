#include "ssh/ssh_connection.h"
#include "async/thread_list.h"
#include "channel/link_failures.h"

#include "ssh/host_key.h"
#include "ssh/network_thread.h"
#include "ssh/socket_farewell.h"
#include "ssh/ssh_channel.h"
#include "ssh/tcp_connector.h"

#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <libssh/libssh.h>

#include <mutex>
#include <vector>

namespace {

const QString connectionClosedText = linkFailureText(LinkFailure::ConnectionClosed);

void initialiseLibssh()
{
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
}

// libssh's own list, with AES-GCM first: with AES instructions (every x64 processor of the last decade) it
// costs both ends less CPU per byte than ChaCha20-Poly1305, which matters most when the server has few cores.
const char *const cipherPreference = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
                                     "aes256-ctr,aes192-ctr,aes128-ctr";

// The connections of the calling thread, so that a thread that stops can end them first.
ThreadList<SshConnection> liveConnections;

// A connection started while its thread winds down would outlive the thread.
void refuseWhileWindingDown()
{
    if (NetworkThread::isWindingDown())
        throw SshError(SshError::Kind::Other, linkFailureText(LinkFailure::AppClosing));
}

quint16 validPort(qint64 port)
{
    if (port < 1 || port > 65535)
        throw SshError(SshError::Kind::Other, linkFailureText(LinkFailure::InvalidPort, {QString::number(port)}));
    return static_cast<quint16>(port);
}

} // namespace

void SshConnection::SessionDeleter::operator()(ssh_session_struct *session) const
{
    ssh_free(session);
}

QCoro::Task<std::unique_ptr<SshConnection>> SshConnection::connect(SshEndpoint endpoint, HostKeyCheck check)
{
    if (!check)
        throw SshError(SshError::Kind::Other, linkFailureText(LinkFailure::HostKeyCheckMissing));
    initialiseLibssh();
    const quint16 port = validPort(endpoint.port);
    refuseWhileWindingDown();
    // Opened meanwhile on a worker, and awaited outside the login's time limit: its work is ours, not the server's.
    const QFuture<LoadedKey> keyFile = endpoint.keyFile ? endpoint.keyFile->load() : QFuture<LoadedKey>();
    const NativeSocket::Descriptor socket = co_await connectTcp(endpoint.host, port);
    if (NetworkThread::isWindingDown()) {
        NativeSocket::close(socket);
        refuseWhileWindingDown();
    }
    std::unique_ptr<SshConnection> connection(new SshConnection(socket));
    connection->configure(endpoint);
    co_await connection->withinLimit(connection->exchangeKeys(), endpoint.handshakeLimit,
                                     LinkFailure::KeyExchangeTimedOut);
    co_await connection->verifyHostKey(std::move(check));
    co_await connection->awaitKeyFile(keyFile);
    co_await connection->withinLimit(connection->authenticate(endpoint), endpoint.handshakeLimit,
                                     LinkFailure::LoginTimedOut);
    connection->startServing();
    co_return connection;
}

SshConnection::SshConnection(NativeSocket::Descriptor socket)
    : m_traffic(std::make_unique<ssh_counter_struct>()),
      m_session(ssh_new()),
      m_socket(socket),
      m_readable(std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read)),
      m_writable(std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write))
{
    m_readable->setEnabled(false);
    m_writable->setEnabled(false);
    // Bytes from the server are the sign that the link lives.
    QObject::connect(m_readable.get(), &QSocketNotifier::activated, this, [this] {
        noteArrival();
        onSocketEvent();
    });
    QObject::connect(m_writable.get(), &QSocketNotifier::activated, this, &SshConnection::onSocketEvent);
    liveConnections.add(this);
}

SshConnection::~SshConnection()
{
    liveConnections.remove(this);
    // Waiters must learn that this object is gone before close() wakes them as if it were merely closed.
    m_waiting.wakeAll(WakeList::Reason::OwnerGone);
    close();
    qDeleteAll(std::exchange(m_channels, {}));
}

QCoro::Task<ByteChannel *> SshConnection::openSftpChannel()
{
    throwIfClosed();
    ssh_channel handle = ssh_channel_new(m_session.get());
    if (!handle)
        throw libsshFailure();
    // The connection owns the channel from the start, so that ending the connection frees it exactly once.
    QPointer<SshChannel> channel = new SshChannel(handle, this);
    m_channels.push_back(channel.data());
    try {
        const LibsshStep openSession = [handle] { return ssh_channel_open_session(handle); };
        co_await withinLimit(untilDone(openSession), m_handshakeLimit, LinkFailure::ChannelOpenTimedOut);
        const LibsshStep startSftp = [handle] { return ssh_channel_request_subsystem(handle, "sftp"); };
        co_await withinLimit(untilDone(startSftp), m_handshakeLimit, LinkFailure::SubsystemTimedOut);
    } catch (...) {
        if (channel)
            channel->endWith(connectionClosedText);
        throw;
    }
    channel->markOpen();
    // The server may have spoken already; what libssh holds for the channel must reach its reader.
    scheduleService();
    co_return channel.data();
}

QCoro::Task<void> SshConnection::withinHandshakeLimit(QCoro::Task<void> step, LinkFailure ranOut)
{
    co_await withinLimit(std::move(step), m_handshakeLimit, ranOut);
}

void SshConnection::close()
{
    end(connectionClosedText);
}

bool SshConnection::isOpen() const
{
    return m_open;
}

void SshConnection::closeAllOnThisThread()
{
    std::vector<QPointer<SshConnection>> open;
    for (SshConnection *connection : liveConnections.objects())
        open.emplace_back(connection);
    for (const QPointer<SshConnection> &connection : open) {
        if (connection)
            connection->close();
    }
}

void SshConnection::configure(const SshEndpoint &endpoint)
{
    if (!m_session)
        throw SshError(SshError::Kind::Other, linkFailureText(LinkFailure::SessionNotCreated));
    m_handshakeLimit = endpoint.handshakeLimit;
    m_keepAliveInterval = endpoint.keepAliveInterval;
    m_probeAnswerLimit = endpoint.probeAnswerLimit;
    ssh_session session = m_session.get();
    socket_t socket = static_cast<socket_t>(m_socket);
    const QByteArray host = hostWithoutBrackets(endpoint.host).toUtf8();
    const QByteArray user = endpoint.username.toUtf8();
    // Host keys are checked by the caller alone: no known_hosts file and no ssh_config may take part.
    const QByteArray noFile = QProcess::nullDevice().toUtf8();
    const bool processConfig = false;
    if (ssh_options_set(session, SSH_OPTIONS_FD, &socket) < 0
        || ssh_options_set(session, SSH_OPTIONS_HOST, host.constData()) < 0
        || ssh_options_set(session, SSH_OPTIONS_USER, user.constData()) < 0
        || ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) < 0
        || ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, noFile.constData()) < 0
        || ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, noFile.constData()) < 0
        || ssh_options_set(session, SSH_OPTIONS_CIPHERS_C_S, cipherPreference) < 0
        || ssh_options_set(session, SSH_OPTIONS_CIPHERS_S_C, cipherPreference) < 0)
        throw libsshFailure();
    ssh_set_blocking(session, 0);
    ssh_set_counters(session, nullptr, m_traffic.get());
}

QCoro::Task<void> SshConnection::exchangeKeys()
{
    for (;;) {
        const int result = ssh_connect(m_session.get());
        m_socketHandedToLibssh = true;
        retireNotifiersIfSocketGone();
        // libssh switches a socket it was given to blocking mode once it sees it connected; keep it non-blocking.
        if (!socketGone())
            NativeSocket::setNonBlocking(m_socket);
        if (result == SSH_OK)
            co_return;
        if (result != SSH_AGAIN)
            throw libsshFailure();
        co_await waitForSocket();
    }
}

// A server that accepts the TCP connection and then says nothing, or stops halfway through (a session process
// hanging on a home folder that does not answer, a forced command that never speaks), would hold the start for
// ever; its failure is told apart from a refused login.
QCoro::Task<void> SshConnection::withinLimit(QCoro::Task<void> step, std::chrono::milliseconds limit,
                                             LinkFailure ranOut)
{
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, this, [this, &timedOut] {
        timedOut = true;
        close();
    });
    timer.start(limit);
    try {
        co_await std::move(step);
    } catch (...) {
        if (!timedOut)
            throw;
    }
    if (timedOut)
        throw SshError(SshError::Kind::Other,
                       linkFailureText(ranOut, {QString::number(std::chrono::duration<double>(limit).count())}));
}

QCoro::Task<void> SshConnection::verifyHostKey(HostKeyCheck check)
{
    const HostKey key = serverHostKey(m_session.get());
    const bool accepted = co_await check(key.type, key.sha256Fingerprint);
    if (accepted)
        co_return;
    close();
    throw SshError(SshError::Kind::HostKeyRejected,
                   linkFailureText(LinkFailure::HostKeyChanged, {key.type, key.sha256Fingerprint}));
}

void SshConnection::startServing()
{
    m_event = ssh_event_new();
    if (!m_event || ssh_event_add_session(m_event, m_session.get()) != SSH_OK)
        throw libsshFailure();
    updateInterest();
    startKeepAlive();
}

void SshConnection::end(const QString &reason)
{
    if (!m_open)
        return;
    m_open = false;
    m_keepAlive.stop();
    releaseSession();
    m_waiting.wakeAll();
    QPointer<SshConnection> alive(this);
    for (SshChannel *channel : std::vector(m_channels)) {
        channel->endWith(reason);
        if (!alive)
            return;
    }
    emit closed(reason);
}

// A logged-in session says goodbye: the server gets the disconnect message and then the end of the stream, and
// our socket stays open until the server has closed its end (SocketFarewell), so that neither side sees a reset.
void SshConnection::releaseSession()
{
    m_readable.reset();
    m_writable.reset();
    for (SshChannel *channel : m_channels)
        channel->releaseHandle();
    ssh_session session = m_session.get();
    if (!session) {
        NativeSocket::close(std::exchange(m_socket, NativeSocket::invalidDescriptor));
        return;
    }
    const bool loggedIn = m_event != nullptr;
    if (loggedIn && !socketGone())
        flushBeforeGoodbye();
    if (m_event) {
        ssh_event_remove_session(m_event, session);
        ssh_event_free(std::exchange(m_event, nullptr));
    }
    // libssh closes the socket itself on some failures; then the number may already belong to another socket.
    // ssh_disconnect() is one of them: it leaves a socket it was handed open, unless sending the disconnect message
    // fails (the server is gone); and afterwards it no longer tells which. The socket's identity does.
    const QByteArray identity = socketGone() ? QByteArray() : NativeSocket::identity(m_socket);
    ssh_disconnect(session);
    const NativeSocket::Descriptor socket = std::exchange(m_socket, NativeSocket::invalidDescriptor);
    if (identity.isEmpty() || NativeSocket::identity(socket) != identity)
        return;
    // Our end is done: the server sees the end of the stream right after the disconnect message. When that
    // fails, the server has gone or libssh closed the socket while sending the disconnect (it does when the
    // send fails): nothing is left to wait for, and a socket that lingered might watch a number already reused.
    if (loggedIn && NativeSocket::shutdownWrite(socket))
        SocketFarewell::start(socket);
    else
        NativeSocket::close(socket);
}

// libssh writes a packet at once only when it has seen the socket writable since its last write; otherwise the
// packet waits in its buffer, and ssh_disconnect() drops that buffer with the disconnect message in it. A first
// poll sends what is queued, a second one sees the socket writable again.
void SshConnection::flushBeforeGoodbye()
{
    for (int round = 0; round < 2 && !socketGone(); ++round)
        ssh_event_dopoll(m_event, 0);
}

// libssh closes the socket itself when a read or a write on it fails.
bool SshConnection::socketGone() const
{
    return m_socketHandedToLibssh && ssh_get_fd(m_session.get()) == SSH_INVALID_SOCKET;
}

// A notifier must never watch a closed descriptor: the event loop warns about it ("Invalid socket"), and the
// number may already belong to another socket, whose events would then wake this connection. Called after every
// libssh call (callLibssh), before control returns to the event loop.
void SshConnection::retireNotifiersIfSocketGone()
{
    if (!socketGone())
        return;
    m_readable.reset();
    m_writable.reset();
}

void SshConnection::forget(SshChannel *channel)
{
    std::erase(m_channels, channel);
}
