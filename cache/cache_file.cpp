#include "cache/cache_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <new>

namespace {

CacheContent readAndDecode(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    return decodeCacheContent(std::move(text));
}

bool encodeAndReplace(const QString &path, const CacheContent &content)
{
    // QSaveFile writes to a temporary file, syncs it and renames it over the target (an atomic replace
    // on Windows too); it never falls back to writing the target in place unless told to.
    const qint64 previousSize = QFileInfo(path).size();
    const QByteArray text = encodeCacheContent(content, previousSize + previousSize / 8);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(text) != text.size())
        return false;
    return file.commit();
}

} // namespace

// Both run on worker threads, whose exceptions would surface in the awaiting coroutine: running out of memory
// on a huge file counts as a file that cannot be read or written, like any other failure here.

CacheContent readCacheFile(const QString &path)
{
    try {
        return readAndDecode(path);
    } catch (const std::bad_alloc &) {
        return {};
    }
}

bool writeCacheFile(const QString &path, const CacheContent &content)
{
    try {
        return encodeAndReplace(path, content);
    } catch (const std::bad_alloc &) {
        return false;
    }
}
