/*
 * Keeps the service's one SSH connection, from opening to closing, and words its failures for the
 * user. _connect() hands out the stored session or joins the attempt in progress, which
 * startConnecting() runs on the network thread, and stores the result only while that attempt is
 * still current. close() makes a running attempt stale by dropping it and raising the generation
 * number. Session work handed to the network thread holds its own shared reference.
 */
#include "app/remote/host_key_trust.h"
#include "app/remote/remote_session.h"
#include "app/remote/sftp_browser_service.h"
#include "async/thread_hop.h"
#include "ssh/network_thread.h"
#include "ssh/ssh_error.h"

#include <QPointer>

namespace {

// The failure with the user's text for a failed connection attempt.
std::exception_ptr connectionFailure(std::exception_ptr failure, const FilesConfig &config)
{
    // Rethrowing sorts the stored failure by type. The result is again a pointer, not an exception
    // by value, so that a specific type such as ServerUnreachableException survives until the
    // caller rethrows it.
    try {
        std::rethrow_exception(failure);
    } catch (const SftpConnectionException &) {
        return std::current_exception();
    } catch (const SshError &error) {
        switch (error.kind) {
        case SshError::Kind::Authentication:
            return std::make_exception_ptr(SftpConnectionException(QStringLiteral("Usuario o contraseña incorrectos")));
        case SshError::Kind::KeyRefused:
            return std::make_exception_ptr(SftpConnectionException(QStringLiteral("El servidor no aceptó la clave")));
        case SshError::Kind::KeyUnreadable:
            return std::make_exception_ptr(
                SftpConnectionException(QStringLiteral("No se pudo leer la clave privada: ") + error.message));
        case SshError::Kind::KeyFormat:
            return std::make_exception_ptr(SftpConnectionException(QStringLiteral("La clave privada no tiene un formato conocido")));
        case SshError::Kind::KeyPassphrase:
            return std::make_exception_ptr(SftpConnectionException(QStringLiteral("La frase de paso de la clave no es correcta")));
        case SshError::Kind::KeyTooCostly:
            return std::make_exception_ptr(
                SftpConnectionException(QStringLiteral("La clave privada pide demasiado trabajo para abrirla: ") + error.message));
        case SshError::Kind::KeysNotAccepted:
            return std::make_exception_ptr(SftpConnectionException(QStringLiteral("El servidor no admite el inicio de sesión con clave")));
        case SshError::Kind::PasswordNeededToo:
            return std::make_exception_ptr(
                SftpConnectionException(QStringLiteral("El servidor aceptó la clave, pero pide también la contraseña")));
        case SshError::Kind::KeysOnly:
            return std::make_exception_ptr(SftpConnectionException(QStringLiteral("El servidor solo admite el inicio de sesión con clave")));
        case SshError::Kind::AgentUnavailable:
            return std::make_exception_ptr(
                SftpConnectionException(QStringLiteral("No se pudo usar el agente SSH: ") + error.message));
        case SshError::Kind::TooManyAttempts:
            return std::make_exception_ptr(SftpConnectionException(
                QStringLiteral("El servidor cerró la conexión tras demasiados intentos de inicio de sesión")));
        // The one SSH failure that becomes ServerUnreachableException, for which startPath() falls
        // back on the remembered home; a refused login sorted here would be hidden behind that
        // home.
        case SshError::Kind::Socket:
            return std::make_exception_ptr(ServerUnreachableException(QStringLiteral("No se pudo conectar a %1:%2 (%3)")
                                                                          .arg(config.host())
                                                                          .arg(config.port())
                                                                          .arg(error.message)));
        default:
            return std::make_exception_ptr(SftpConnectionException(QStringLiteral("Error de conexión: ") + error.message));
        }
    } catch (const std::exception &error) {
        // SFTP, secure-store and other failures all carry their text in what().
        return std::make_exception_ptr(
            SftpConnectionException(QStringLiteral("Error de conexión: ") + QString::fromUtf8(error.what())));
    }
}

QString messageOf(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SftpConnectionException &error) {
        return error.message;
    }
}

} // namespace

QCoro::Task<void> SftpBrowserService::close()
{
    m_connecting.reset();
    // A waiter in _connect() compares this number when it resumes. If attempt 1 is dropped here
    // the number becomes 2, and a new attempt makes it 3, so the waiter of 1 neither stores its
    // session nor clears the newer attempt.
    ++m_connectGeneration;
    closeSession(m_session);
    co_return;
}

// Takes its own reference: the caller may pass m_session itself, which is reset here.
void SftpBrowserService::closeSession(std::shared_ptr<RemoteSession> session)
{
    if (!session)
        return;
    // The caller may hold an older session than the stored one; only a match empties the member,
    // so closing the old one leaves a newer connection in place.
    if (m_session == session)
        m_session.reset();
    // The capture keeps the session alive until close() is called on the network thread, even if
    // the service is gone by then.
    NetworkThread::start([session] { session->close(); });
}

void SftpBrowserService::probeConnection()
{
    if (std::shared_ptr<RemoteSession> session = m_session)
        NetworkThread::post([session] { session->probe(); });
}

SftpBrowserService::ConnectionAttempt SftpBrowserService::startConnecting() const
{
    SshEndpoint endpoint{m_config.host(), m_config.port(), m_config.username(), m_config.password()};
    endpoint.keyFile = m_keyFile;
    endpoint.useAgent = m_config.useAgent();
    if (m_connectionTimes) {
        endpoint.handshakeLimit = m_connectionTimes->handshakeLimit;
        endpoint.keepAliveInterval = m_connectionTimes->keepAliveInterval;
        endpoint.probeAnswerLimit = m_connectionTimes->probeAnswerLimit;
    }
    // Shared by the check and the returned attempt, so that _connect() can still read a recorded
    // refusal after the opening has failed.
    auto trust = std::make_shared<HostKeyTrust>(m_store, m_config.host(), m_config.port());
    HostKeyCheck check = hostKeyCheck(trust);
    auto open = [endpoint, check]() { return RemoteSession::open(endpoint, check); };
    return ConnectionAttempt{NetworkThread::start(std::move(open)), trust};
}

QCoro::Task<bool> SftpBrowserService::trustChangedHostKey(HostKeyChange change)
{
    // The :: picks the free function; without it the name would resolve to this member, which
    // takes no store.
    const bool replaced = co_await ::trustChangedHostKey(m_store, std::move(change));
    co_return replaced;
}

// Overlapping calls share one connection attempt.
QCoro::Task<std::shared_ptr<RemoteSession>> SftpBrowserService::_connect()
{
    if (m_session) {
        // A copy: QCoro 0.8 moves from a co_returned lvalue, which would empty the member.
        std::shared_ptr<RemoteSession> stored = m_session;
        co_return stored;
    }
    if (!m_connecting) {
        m_connecting = startConnecting();
        ++m_connectGeneration;
    }
    // Copied because close() may reset m_connecting, or the service may be destroyed, during the
    // wait; the future, its trust and the config below must outlast both.
    const ConnectionAttempt connecting = *m_connecting;
    const quint64 generation = m_connectGeneration;
    const FilesConfig config = m_config;
    QPointer<SftpBrowserService> self(this);
    std::exception_ptr failure;
    std::shared_ptr<RemoteSession> session;
    try {
        const auto opened = co_await awaitFor(connecting.session, std::chrono::milliseconds(-1));
        session = *opened;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the attempt still current is stored: close() may have dropped it meanwhile.
    const bool current = self && m_connecting && m_connectGeneration == generation;
    if (current) {
        m_connecting.reset();
        // After a failure session is still null, so m_session stays empty and the next call starts
        // afresh. When callers share an attempt, the first to resume stores the session and clears
        // m_connecting; the others skip this and still return the same session.
        m_session = session;
    }
    if (failure && connecting.trust->refusal())
        throw HostKeyChangedException(messageOf(connectionFailure(failure, config)), *connecting.trust->refusal());
    if (failure)
        std::rethrow_exception(connectionFailure(failure, config));
    co_return session;
}
