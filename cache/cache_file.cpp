#include "cache/cache_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

CacheContent readCacheFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    return decodeCacheContent(std::move(text));
}

bool writeCacheFile(const QString &path, const CacheContent &content)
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
