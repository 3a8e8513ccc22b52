#include "cache/local_cache.h"

#include "cache/cache_file.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString fileName = QStringLiteral("browse_cache.json");

// The cache once lived in the roaming profile (AppDataLocation on Windows); a file left there moves to the local
// one, the first time only: once there is a file at the new place, that one is the cache.
void moveFormerFile(const QString &formerPath, const QString &path)
{
    if (formerPath.isEmpty() || QDir::cleanPath(formerPath) == QDir::cleanPath(path))
        return;
    if (QFile::exists(path) || !QFile::exists(formerPath))
        return;
    // A failed move leaves the file where it was, for the next start to try again.
    QFile::rename(formerPath, path);
}

CacheContent readMovingFormerFile(const QString &formerPath, const QString &path)
{
    moveFormerFile(formerPath, path);
    return readCacheFile(path);
}

} // namespace

LocalCache::LocalCache(QString filePath, CacheContent content)
    : m_filePath(std::move(filePath)), m_content(std::move(content))
{
}

QCoro::Task<std::shared_ptr<LocalCache>> LocalCache::load()
{
    // A cache belongs to this machine, not to a profile that roams with the user.
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // A folder that cannot be made only makes every later save fail, which saves tolerate.
    if (!directory.isEmpty())
        QDir().mkpath(directory);
    co_return co_await load(directory, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QCoro::Task<std::shared_ptr<LocalCache>> LocalCache::load(QString directory, QString formerDirectory)
{
    if (directory.isEmpty())
        co_return std::shared_ptr<LocalCache>(new LocalCache(QString(), CacheContent()));
    QString path = directory + u'/' + fileName;
    const QString formerPath = formerDirectory.isEmpty() ? QString() : formerDirectory + u'/' + fileName;
    // Reading and parsing a large file would stall the GUI thread.
    CacheContent content = co_await QtConcurrent::run(readMovingFormerFile, formerPath, path);
    co_return std::shared_ptr<LocalCache>(new LocalCache(std::move(path), std::move(content)));
}

std::optional<QList<CachedEntry>> LocalCache::listing(const QString &key) const
{
    const QList<CachedEntry> *rows = m_content.listings.find(key);
    return rows ? std::optional(*rows) : std::nullopt;
}

std::optional<qint64> LocalCache::folderSize(const QString &key) const
{
    const qint64 *bytes = m_content.folderSizes.find(key);
    return bytes ? std::optional(*bytes) : std::nullopt;
}

const QString &LocalCache::filePath() const
{
    return m_filePath;
}

QCoro::Task<void> LocalCache::updateListingIfChanged(QString key, QList<CachedEntry> entries)
{
    const QList<CachedEntry> *cached = m_content.listings.find(key);
    if (cached && _sameListing(*cached, entries))
        co_return;
    m_content.listings.insertOrAssign(key, std::move(entries));
    co_await _save();
}

QCoro::Task<void> LocalCache::updateFolderSizeIfChanged(QString key, qint64 bytes)
{
    const qint64 *cached = m_content.folderSizes.find(key);
    if (cached && *cached == bytes)
        co_return;
    m_content.folderSizes.insertOrAssign(key, bytes);
    co_await _save();
}

// Same length and the same rows index by index: the same rows in another order are a change.
bool LocalCache::_sameListing(const QList<CachedEntry> &a, const QList<CachedEntry> &b)
{
    return a == b;
}

// One write runs at a time. Saves that come while it runs wait for it to end; then the first of them writes
// the state as it is by then, which covers every change made so far, and the others find their change
// written when that write ends. So a burst of updates costs two writes, not one per update.
QCoro::Task<void> LocalCache::_save()
{
    if (m_filePath.isEmpty())
        co_return;
    // An update left unawaited must not find the cache gone when its write ends.
    const std::shared_ptr<LocalCache> keepAlive = shared_from_this();
    const quint64 change = ++m_changeCount;
    while (m_changesWritten < change) {
        if (m_writeRunning)
            co_await m_writeFinished.next();
        else
            co_await _writeLatestState();
    }
}

QCoro::Task<void> LocalCache::_writeLatestState()
{
    m_writeRunning = true;
    const quint64 covered = m_changeCount;
    // The worker gets a snapshot: the containers are implicitly shared, so this copies no rows, and later
    // changes on this thread detach from it instead of touching what the worker reads.
    co_await QtConcurrent::run(writeCacheFile, m_filePath, m_content);
    ++m_writeCount;
    m_changesWritten = covered;
    m_writeRunning = false;
    m_writeFinished.wakeAll();
}
