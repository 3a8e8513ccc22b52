#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class JsonValue;
class JsonWriter;

// One row of a cached folder listing, as the browser shows it; stored in the cache file as {"n","d","s"}.
struct CachedEntry
{
    QString name;
    bool isDir = false;
    qint64 size = 0;

    // The entry of an object whose "n" is a string, "d" is true or false and "s" is an integer written
    // without fraction or exponent; nothing for any other value. Other members are ignored.
    static std::optional<CachedEntry> fromJson(const JsonValue &value);
    // The entry object, members in the order "n", "d", "s".
    QByteArray toJson() const;
    void writeJson(JsonWriter &writer) const;

    bool operator==(const CachedEntry &) const = default;
};
