#pragma once

#include "cache/cached_entry.h"
#include "cache/insertion_ordered_map.h"

#include <QByteArray>
#include <QList>

// Everything the cache holds, keys in the order in which they are written back.
struct CacheContent
{
    InsertionOrderedMap<QList<CachedEntry>> listings;
    InsertionOrderedMap<qint64> folderSizes;
};

// The content of a cache file's text. Never fails: text that is not strict JSON with an object at the top
// gives an empty cache; a malformed row is dropped; a listing that is not an array is empty; a folder total
// that is not a number empties all totals (listings still load); totals are cut toward zero and clamped into
// qint64. A key named twice keeps its first place and its last value.
CacheContent decodeCacheContent(QByteArray text);

// The file's text: compact, "listings" before "folderSizes", keys in insertion order, rows as "n","d","s".
// expectedSize (for instance the size of the previous file) saves regrowing the buffer.
QByteArray encodeCacheContent(const CacheContent &content, qsizetype expectedSize = 0);
