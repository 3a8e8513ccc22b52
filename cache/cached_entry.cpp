/*
 * Turns one listing row into a JSON object and back. Reading gathers the three members as handles
 * and judges them together at the end; writing appends to the caller's JsonWriter, so a row inside
 * a larger text and a lone one from toJson have the same form.
 */
#include "cache/cached_entry.h"

#include "cache/json_reader.h"
#include "cache/json_writer.h"

std::optional<CachedEntry> CachedEntry::fromJson(const JsonValue &value)
{
    // One pass over the members; a repeated name counts with its last value, as in a decoded object.
    std::optional<JsonValue> name;
    std::optional<JsonValue> isDir;
    std::optional<JsonValue> size;
    for (const JsonMember member : value.members()) {
        if (member.name.equalsString(QLatin1StringView("n")))
            name = member.value;
        else if (member.name.equalsString(QLatin1StringView("d")))
            isDir = member.value;
        else if (member.name.equalsString(QLatin1StringView("s")))
            size = member.value;
    }
    // Checked after the loop so that only last values count: {"n":1,"n":"a","d":true,"s":5}
    // passes. A value that is not an object has no members and fails here too.
    if (!name || !name->isString() || !isDir || !isDir->isBool() || !size || !size->isInteger())
        return std::nullopt;
    return CachedEntry{name->toString(), isDir->toBool(), size->toInt64()};
}

void CachedEntry::writeJson(JsonWriter &writer) const
{
    writer.beginObject();
    writer.key(u"n");
    writer.string(name);
    writer.key(u"d");
    writer.boolean(isDir);
    writer.key(u"s");
    writer.integer(size);
    writer.endObject();
}

QByteArray CachedEntry::toJson() const
{
    JsonWriter writer;
    writeJson(writer);
    return writer.take();
}
