#include "sftp_browser_service.h"

#include "host_key_trust.h"
#include "network_thread.h"
#include "remote_session.h"
#include "secure_store.h"
#include "sftp_audio_source.h"
#include "sftp_client.h"
#include "sftp_errors.h"
#include "ssh_error.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <vector>

SftpConnectionException::SftpConnectionException(QString text)
    : message(std::move(text))
    , m_utf8(message.toUtf8())
{
}

const char *SftpTimeoutError::what() const noexcept
{
    return "la operación no terminó en 10 segundos";
}

QString _join(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

namespace {

const QString currentFolder = QStringLiteral(".");
const QString parentFolder = QStringLiteral("..");

bool isDotEntry(const QString &name)
{
    return name == currentFolder || name == parentFolder;
}

// An operation whose service was destroyed while it waited.
SftpConnectionException serviceGone()
{
    return SftpConnectionException(QStringLiteral("Error de conexión: la conexión se cerró"));
}

qint64 sizeOf(const SftpAttributes &attributes)
{
    return qint64(attributes.size.value_or(0));
}

// The user's text for a failed connection attempt.
SftpConnectionException connectionFailure(std::exception_ptr failure, const FilesConfig &config)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SftpConnectionException &error) {
        return error;
    } catch (const SshError &error) {
        switch (error.kind) {
        case SshError::Kind::Authentication:
            return SftpConnectionException(QStringLiteral("Usuario o contraseña incorrectos"));
        case SshError::Kind::Socket:
            return SftpConnectionException(QStringLiteral("No se pudo conectar a %1:%2 (%3)")
                                               .arg(config.host())
                                               .arg(config.port())
                                               .arg(error.message));
        default:
            return SftpConnectionException(QStringLiteral("Error de conexión: ") + error.message);
        }
    } catch (const std::exception &error) {
        // SFTP, secure-store and other failures all carry their text in what().
        return SftpConnectionException(QStringLiteral("Error de conexión: ") + QString::fromUtf8(error.what()));
    }
}

// The host-key check runs on the network thread; the secure store lives on the GUI thread.
HostKeyCheck hostKeyCheck(SecureStore &store, const QString &host, qint64 port)
{
    auto trust = std::make_shared<HostKeyTrust>(store, host, port);
    return [trust](QString, QString fingerprint) {
        return callOn(QCoreApplication::instance(), [trust, fingerprint]() { return trust->accepts(fingerprint); });
    };
}

// A row with the key it sorts by, lower-cased once rather than in every comparison.
struct SortableRow
{
    QString key;
    BrowserEntry row;
};

bool comesBefore(const SortableRow &a, const SortableRow &b)
{
    if (a.row.isDir != b.row.isDir)
        return a.row.isDir;
    // Plain UTF-16 code-unit order of the lower-cased names, without locale rules.
    return a.key < b.key;
}

QList<BrowserEntry> browserEntries(const QList<SftpEntry> &entries)
{
    std::vector<SortableRow> sortable;
    sortable.reserve(std::size_t(entries.size()));
    for (const SftpEntry &entry : entries) {
        if (!isDotEntry(entry.name))
            sortable.push_back({entry.name.toLower(),
                                BrowserEntry{entry.name, entry.attributes.isDirectory(), sizeOf(entry.attributes)}});
    }
    std::stable_sort(sortable.begin(), sortable.end(), comesBefore);
    QList<BrowserEntry> rows;
    rows.reserve(qsizetype(sortable.size()));
    for (SortableRow &entry : sortable)
        rows.append(std::move(entry.row));
    return rows;
}

// Sorted on the network thread, so that a long listing does not hold up the GUI.
QCoro::Task<QList<BrowserEntry>> sortedListing(SftpClient &client, QString path)
{
    const QList<SftpEntry> entries = co_await client.listDirectory(path);
    co_return browserEntries(entries);
}

QCoro::Task<QByteArray> readWholeFile(SftpClient &client, QString path)
{
    const SftpHandle handle = co_await client.openForReading(path);
    QByteArray bytes;
    std::exception_ptr readFailure;
    try {
        bytes = co_await client.readAll(handle);
    } catch (...) {
        readFailure = std::current_exception();
    }
    if (!readFailure) {
        co_await client.close(handle);
        co_return bytes;
    }
    try {
        co_await client.close(handle);
    } catch (...) {
        // the read's failure is the one that counts
    }
    std::rethrow_exception(readFailure);
}

QCoro::Task<OpenedAudioFile> openAudioFile(RemoteSession &session, QString path)
{
    SftpClient &client = session.sftp();
    const SftpAttributes attributes = co_await client.stat(path);
    const SftpHandle handle = co_await client.openForReading(path);
    co_return OpenedAudioFile{session.shared_from_this(), handle, sizeOf(attributes)};
}

} // namespace

struct SftpBrowserService::Walk
{
    qint64 total = 0;
    int entries = 0;
    bool truncated = false;
};

SftpBrowserService::SftpBrowserService(FilesConfig config, QObject *parent)
    : SftpBrowserService(std::move(config), SecureStore::app(), parent)
{
}

SftpBrowserService::SftpBrowserService(FilesConfig config, SecureStore &store, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_store(store)
{
}

SftpBrowserService::~SftpBrowserService()
{
    closeSession(m_session);
}

QCoro::Task<void> SftpBrowserService::close()
{
    m_connecting.reset();
    ++m_connectGeneration;
    closeSession(m_session);
    co_return;
}

// Takes its own reference: the caller may pass m_session itself, which is reset here.
void SftpBrowserService::closeSession(std::shared_ptr<RemoteSession> session)
{
    if (!session)
        return;
    if (m_session == session)
        m_session.reset();
    NetworkThread::start([session] { session->close(); });
}

QFuture<std::shared_ptr<RemoteSession>> SftpBrowserService::startConnecting() const
{
    SshEndpoint endpoint{m_config.host(), m_config.port(), m_config.username(), m_config.password()};
    HostKeyCheck check = hostKeyCheck(m_store, m_config.host(), m_config.port());
    auto open = [endpoint, check]() { return RemoteSession::open(endpoint, check); };
    return NetworkThread::start(std::move(open));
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
    const QFuture<std::shared_ptr<RemoteSession>> connecting = *m_connecting;
    const quint64 generation = m_connectGeneration;
    const FilesConfig config = m_config;
    QPointer<SftpBrowserService> self(this);
    std::exception_ptr failure;
    std::shared_ptr<RemoteSession> session;
    try {
        const auto opened = co_await awaitFor(connecting, std::chrono::milliseconds(-1));
        session = *opened;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the attempt still current is stored: close() may have dropped it meanwhile.
    const bool current = self && m_connecting && m_connectGeneration == generation;
    if (current) {
        m_connecting.reset();
        m_session = session;
    }
    if (failure)
        throw connectionFailure(failure, config);
    co_return session;
}

template<typename T>
QCoro::Task<T> SftpBrowserService::attempt(std::shared_ptr<RemoteSession> session, Operation<T> operation)
{
    auto run = [session, operation]() { return operation(*session); };
    QFuture<T> result = NetworkThread::start(std::move(run));
    auto outcome = co_await awaitFor(result, timeLimit);
    if (!outcome)
        throw SftpTimeoutError();
    co_return std::move(*outcome);
}

// Connects when needed and runs the operation with the time limit. A failure that is not a refusal by
// the server closes the connection, and the operation runs once more on a new one.
template<typename T>
QCoro::Task<T> SftpBrowserService::_run(Operation<T> operation)
{
    QPointer<SftpBrowserService> self(this);
    std::shared_ptr<RemoteSession> session = co_await _connect();
    try {
        T result = co_await attempt<T>(session, operation);
        co_return result;
    } catch (const SftpStatusError &) {
        throw;
    } catch (...) {
        // fall through to the second attempt
    }
    if (!self)
        throw serviceGone();
    closeSession(session);
    session = co_await _connect();
    T result = co_await attempt<T>(session, operation);
    co_return result;
}

QCoro::Task<QString> SftpBrowserService::startPath()
{
    if (!m_config.startDir().isEmpty())
        co_return m_config.startDir();
    Operation<QString> realpath = [](RemoteSession &session) { return session.sftp().realpath(currentFolder); };
    const QString path = co_await _run(realpath);
    co_return path;
}

QCoro::Task<QList<BrowserEntry>> SftpBrowserService::list(QString path)
{
    Operation<QList<BrowserEntry>> listing = [path](RemoteSession &session) {
        return sortedListing(session.sftp(), path);
    };
    QList<BrowserEntry> rows;
    try {
        rows = co_await _run(listing);
    } catch (const SftpStatusError &error) {
        throw SftpConnectionException(QStringLiteral("No se pudo abrir la carpeta: ") + error.message);
    }
    co_return rows;
}

QCoro::Task<FolderSize> SftpBrowserService::folderSize(QString path)
{
    auto state = std::make_shared<Walk>();
    co_await walk(path, state);
    co_return FolderSize{state->total, state->truncated};
}

// Depth first in the server's order, one listing at a time; a folder the server refuses adds nothing.
QCoro::Task<void> SftpBrowserService::walk(QString folder, std::shared_ptr<Walk> state)
{
    if (state->truncated)
        co_return;
    QPointer<SftpBrowserService> self(this);
    QList<SftpEntry> entries;
    try {
        // Walks yield to what the user is waiting for, such as the listing of the folder on screen.
        Operation<QList<SftpEntry>> listing = [folder](RemoteSession &session) {
            return session.sftp().listDirectory(folder, SftpPriority::Background);
        };
        entries = co_await _run(listing);
    } catch (const SftpStatusError &) {
        co_return;
    }
    if (!self)
        throw serviceGone();
    for (const SftpEntry &entry : std::as_const(entries)) {
        if (state->truncated)
            break;
        if (isDotEntry(entry.name))
            continue;
        if (++state->entries > walkEntryLimit) {
            state->truncated = true;
            break;
        }
        if (entry.attributes.isDirectory())
            co_await walk(_join(folder, entry.name), state);
        else
            state->total += sizeOf(entry.attributes);
    }
}

QCoro::Task<QByteArray> SftpBrowserService::readBytes(QString path)
{
    Operation<QByteArray> read = [path](RemoteSession &session) { return readWholeFile(session.sftp(), path); };
    QByteArray bytes = co_await _run(read);
    co_return bytes;
}

QCoro::Task<std::unique_ptr<SftpAudioSource>> SftpBrowserService::openAudio(QString path)
{
    // The handle belongs to the connection it was opened on, whatever the service connects to later.
    Operation<OpenedAudioFile> open = [path](RemoteSession &session) { return openAudioFile(session, path); };
    OpenedAudioFile file = co_await _run(open);
    co_return std::make_unique<SftpAudioSource>(std::move(file), audioContentType(path), path);
}
