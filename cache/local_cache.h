#pragma once

#include "cache/cache_format.h"
#include "cache/cached_entry.h"
#include "async/wake_list.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The on-device cache of folder listings and folder totals: one JSON file, "browse_cache.json", rewritten
// whole whenever something in it changes. Loaded once at start-up and shared by every browser screen. All
// calls come from the GUI thread; reading, encoding and writing the file run on worker threads.
//
// Keys are opaque texts compared exactly. Nothing is ever removed.
class LocalCache : public std::enable_shared_from_this<LocalCache>
{
public:
    // The cache in the app's local (not roaming) data directory, created when missing. Always gives a usable
    // cache: memory-only when the platform has no such directory, empty when the file is missing or not a valid
    // cache.
    static QCoro::Task<std::shared_ptr<LocalCache>> load();
    // The cache file in the given directory; an empty text gives a memory-only cache. A cache file in
    // `formerDirectory`, where an earlier version kept it, is moved into `directory` first unless one is there.
    static QCoro::Task<std::shared_ptr<LocalCache>> load(QString directory, QString formerDirectory = {});

    // The caller treats the rows as read-only; they are the very list the cache was given.
    std::optional<QList<CachedEntry>> listing(const QString &key) const;
    std::optional<qint64> folderSize(const QString &key) const;

    // Stores the rows unless they equal the cached ones (same rows in the same order), and then completes
    // once a write of the file holding them has finished. A failed write is not reported: the new rows stay in
    // memory and the next write carries them.
    QCoro::Task<void> updateListingIfChanged(QString key, QList<CachedEntry> entries);
    // The same for a folder's total; a first total for a key always counts as a change.
    QCoro::Task<void> updateFolderSizeIfChanged(QString key, qint64 bytes);

    // Empty for a memory-only cache.
    const QString &filePath() const;
    // Everything cached, keys in the order they are written.
    const CacheContent &content() const { return m_content; }
    // Writes of the file that have finished, failed ones included.
    quint64 writeCount() const { return m_writeCount; }

private:
    LocalCache(QString filePath, CacheContent content);

    static bool _sameListing(const QList<CachedEntry> &a, const QList<CachedEntry> &b);
    QCoro::Task<void> _save();
    QCoro::Task<void> _writeLatestState();

    QString m_filePath;
    CacheContent m_content;
    // Changes are numbered; a save is done once a finished write covers its change's number.
    quint64 m_changeCount = 0;
    quint64 m_changesWritten = 0;
    bool m_writeRunning = false;
    WakeList m_writeFinished;
    quint64 m_writeCount = 0;
};
