#pragma once

#include "cache/cache_format.h"

#include <QString>

// Blocking file work of the cache, meant for a worker thread.

// The content of the file at path; empty when it is missing, unreadable or not a valid cache.
CacheContent readCacheFile(const QString &path);

// Replaces the file with the encoding of content, never leaving a partial file behind: the text goes to a
// temporary file beside it, is flushed to disk, and then renamed over the old file in one step. Gives
// whether the file was replaced; on failure the old file stays as it was.
bool writeCacheFile(const QString &path, const CacheContent &content);
