#include "ssh/ssh_connection.h"

#include "ssh/host_key.h"
#include "ssh/ssh_channel.h"
#include "ssh/tcp_connector.h"

#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>

#include <libssh/libssh.h>

#include <mutex>

namespace {

const QString connectionClosedText = QStringLiteral("la conexión se cerró");

void initialiseLibssh()
{
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
}

// libssh's own list, with AES-GCM first: with AES instructions (every x64 processor of the last decade) it
// costs both ends less CPU per byte than ChaCha20-Poly1305, which matters most when the server has few cores.
const char *const cipherPreference = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
                                     "aes256-ctr,aes192-ctr,aes128-ctr";

quint16 validPort(qint64 port)
{
    if (port < 1 || port > 65535)
        throw SshError(SshError::Kind::Other, QStringLiteral("puerto no válido: %1").arg(port));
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
        throw SshError(SshError::Kind::Other, QStringLiteral("falta la comprobación de la clave del servidor"));
    initialiseLibssh();
    const quint16 port = validPort(endpoint.port);
    const NativeSocket::Descriptor socket = co_await connectTcp(endpoint.host, port);
    std::unique_ptr<SshConnection> connection(new SshConnection(socket));
    connection->configure(endpoint);
    co_await connection->exchangeKeys();
    co_await connection->verifyHostKey(std::move(check));
    co_await connection->authenticate(endpoint.password);
    connection->startServing();
    co_return connection;
}

SshConnection::SshConnection(NativeSocket::Descriptor socket)
    : m_session(ssh_new()),
      m_socket(socket),
      m_readable(std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read)),
      m_writable(std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write))
{
    m_readable->setEnabled(false);
    m_writable->setEnabled(false);
    QObject::connect(m_readable.get(), &QSocketNotifier::activated, this, &SshConnection::onSocketEvent);
    QObject::connect(m_writable.get(), &QSocketNotifier::activated, this, &SshConnection::onSocketEvent);
}

SshConnection::~SshConnection()
{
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
        co_await untilDone(openSession);
        const LibsshStep startSftp = [handle] { return ssh_channel_request_subsystem(handle, "sftp"); };
        co_await untilDone(startSftp);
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

void SshConnection::close()
{
    end(connectionClosedText);
}

bool SshConnection::isOpen() const
{
    return m_open;
}

void SshConnection::configure(const SshEndpoint &endpoint)
{
    if (!m_session)
        throw SshError(SshError::Kind::Other, QStringLiteral("libssh no pudo crear la sesión"));
    ssh_session session = m_session.get();
    socket_t socket = static_cast<socket_t>(m_socket);
    const QByteArray host = endpoint.host.toUtf8();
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
}

QCoro::Task<void> SshConnection::exchangeKeys()
{
    for (;;) {
        const int result = ssh_connect(m_session.get());
        m_socketHandedToLibssh = true;
        // libssh switches a socket it was given to blocking mode once it sees it connected; keep it non-blocking.
        NativeSocket::setNonBlocking(m_socket);
        if (result == SSH_OK)
            co_return;
        if (result != SSH_AGAIN)
            throw libsshFailure();
        co_await waitForSocket();
    }
}

QCoro::Task<void> SshConnection::verifyHostKey(HostKeyCheck check)
{
    const HostKey key = serverHostKey(m_session.get());
    const bool accepted = co_await check(key.type, key.sha256Fingerprint);
    if (accepted)
        co_return;
    close();
    throw SshError(SshError::Kind::HostKeyRejected,
                   QStringLiteral("la clave del servidor ha cambiado (%1 %2)").arg(key.type, key.sha256Fingerprint));
}

void SshConnection::startServing()
{
    m_event = ssh_event_new();
    if (!m_event || ssh_event_add_session(m_event, m_session.get()) != SSH_OK)
        throw libsshFailure();
    updateInterest();
}

void SshConnection::end(const QString &reason)
{
    if (!m_open)
        return;
    m_open = false;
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
    if (m_event) {
        ssh_event_remove_session(m_event, session);
        ssh_event_free(std::exchange(m_event, nullptr));
    }
    // libssh closes the socket itself on some failures; then the number may already belong to another socket.
    const bool socketStillOurs = !m_socketHandedToLibssh || ssh_get_fd(session) != SSH_INVALID_SOCKET;
    ssh_disconnect(session);
    if (socketStillOurs)
        NativeSocket::close(m_socket);
    m_socket = NativeSocket::invalidDescriptor;
}

void SshConnection::forget(SshChannel *channel)
{
    std::erase(m_channels, channel);
}
