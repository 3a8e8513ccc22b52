/*
 * Converts between the cache file's JSON text and CacheContent. Decoding first parses the whole
 * text into a JsonDocument, then copies rows and totals out through JsonValue handles into that
 * document, with CachedEntry::fromJson judging each row. Encoding streams the same shape through a
 * single JsonWriter, which every row's writeJson appends to.
 */
#include "cache/cache_format.h"

#include "cache/json_reader.h"
#include "cache/json_writer.h"

#include <QSet>

namespace {

QList<CachedEntry> decodeRows(const JsonValue &value)
{
    QList<CachedEntry> rows;
    // An upper bound for an array, since rows that fromJson rejects leave the list shorter.
    rows.reserve(value.childCount());
    for (const JsonValue element : value.elements()) {
        std::optional<CachedEntry> row = CachedEntry::fromJson(element);
        if (row)
            rows.append(std::move(*row));
    }
    return rows;
}

InsertionOrderedMap<QList<CachedEntry>> decodeListings(const JsonValue &object)
{
    InsertionOrderedMap<QList<CachedEntry>> listings;
    listings.reserve(object.childCount());
    // A repeated key replaces the earlier rows as a whole; the two lists are not merged.
    for (const JsonMember member : object.members())
        listings.insertOrAssign(member.name.toString(), decodeRows(member.value));
    return listings;
}

InsertionOrderedMap<qint64> decodeFolderSizes(const JsonValue &object)
{
    InsertionOrderedMap<qint64> totals;
    totals.reserve(object.childCount());
    // Judged after duplicates collapse, as in a decoded object: a bad value replaced later by a number is fine.
    QSet<QString> keysWithoutNumber;
    for (const JsonMember member : object.members()) {
        const QString key = member.name.toString();
        if (member.value.isNumber())
            keysWithoutNumber.remove(key);
        else
            keysWithoutNumber.insert(key);
        // Stored even when the value is no number (toInt64 then gives 0), so that the key takes
        // its place in the order. {"a":null,"b":1,"a":5} gives a=5, then b=1; without the last
        // member, "a" stays in the set and all totals are dropped.
        totals.insertOrAssign(key, member.value.toInt64());
    }
    return keysWithoutNumber.isEmpty() ? totals : InsertionOrderedMap<qint64>();
}

} // namespace

CacheContent decodeCacheContent(QByteArray text)
{
    // Must stay alive until the end of the function: the handles below only point into it.
    const std::optional<JsonDocument> document = JsonDocument::parse(std::move(text));
    if (!document || !document->root().isObject())
        return {};
    CacheContent content;
    const std::optional<JsonValue> listings = document->root().member(QLatin1StringView("listings"));
    // Each half is checked by itself, so a missing or mistyped one stays empty and the other still
    // loads.
    if (listings && listings->isObject())
        content.listings = decodeListings(*listings);
    const std::optional<JsonValue> folderSizes = document->root().member(QLatin1StringView("folderSizes"));
    if (folderSizes && folderSizes->isObject())
        content.folderSizes = decodeFolderSizes(*folderSizes);
    return content;
}

QByteArray encodeCacheContent(const CacheContent &content, qsizetype expectedSize)
{
    JsonWriter writer(expectedSize);
    writer.beginObject();
    writer.key(u"listings");
    writer.beginObject();
    for (const auto &[key, rows] : content.listings.entries()) {
        writer.key(key);
        writer.beginArray();
        for (const CachedEntry &row : rows)
            row.writeJson(writer);
        writer.endArray();
    }
    writer.endObject();
    writer.key(u"folderSizes");
    writer.beginObject();
    for (const auto &[key, bytes] : content.folderSizes.entries()) {
        writer.key(key);
        writer.integer(bytes);
    }
    writer.endObject();
    writer.endObject();
    return writer.take();
}
