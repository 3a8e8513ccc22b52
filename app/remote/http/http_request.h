#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <optional>

// The head of one HTTP/1.x request: the request line and the header fields, names in lower case.
struct HttpRequestHead
{
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QHash<QByteArray, QByteArray> fields;

    // Whether the client may send another request on the connection after this one.
    bool keepsAlive() const;
};

// The head up to, not including, the blank line that ends it. Nothing when it is malformed, names a field twice
// or is not HTTP/1.0 or HTTP/1.1: a repeated Host or Range field has no one meaning.
std::optional<HttpRequestHead> parseRequestHead(QByteArrayView head);

// A range of the source's bytes in its own terms: the first byte and, when given, one past the last.
struct ByteRange
{
    qint64 start = 0;
    std::optional<qint64> end;
};

// Whether a Range field's unit is bytes (in any letter case); a field in any other unit is to be ignored.
bool namesByteRanges(QByteArrayView value);

// The one range of a Range field ("bytes=N-", "bytes=N-M", "bytes=-N") for a file of `length` bytes. Nothing
// for a field that is malformed, names several ranges or asks for no bytes at all.
std::optional<ByteRange> parseRangeField(QByteArrayView value, qint64 length);
