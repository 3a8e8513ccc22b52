/*
 * Turns the raw head of an HTTP request into its parts, and the value of a Range field into byte
 * offsets, answering nothing as soon as something does not fit. The head is cut into lines; the
 * first gives the request line, and the others are added one at a time to its fields. The range
 * functions stand apart from this and take a value that the caller has already looked up.
 */
#include "app/remote/http/http_request.h"

#include <QList>

namespace {

// Decimal digits only, short enough never to overflow; nothing otherwise.
std::optional<qint64> parseCount(QByteArrayView text)
{
    // Eighteen digits stay below 10^18, well under the qint64 maximum of about 9.2 * 10^18, so the
    // one added to a last byte in parseRangeField cannot overflow either.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                             || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!allowed)
            return false;
    }
    return true;
}

std::optional<HttpRequestHead> parseRequestLine(QByteArrayView line)
{
    // Two spaces in a row leave an empty part and so a fourth one, which refuses the line.
    const QList<QByteArray> parts = line.toByteArray().split(' ');
    if (parts.size() != 3 || !isToken(parts.at(0)) || parts.at(1).isEmpty())
        return std::nullopt;
    if (parts.at(2) != "HTTP/1.1" && parts.at(2) != "HTTP/1.0")
        return std::nullopt;
    return HttpRequestHead{parts.at(0), parts.at(1), parts.at(2), {}};
}

// The views point into the caller's text. The list is never empty, which lets parseRequestHead
// take its first line even from an empty head.
QList<QByteArrayView> splitLines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    for (;;) {
        const qsizetype end = text.indexOf(QByteArrayView("\r\n"));
        if (end < 0)
            break;
        lines.append(text.first(end));
        text = text.sliced(end + 2);
    }
    lines.append(text);
    return lines;
}

bool addField(HttpRequestHead &request, QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !isToken(line.first(colon)))
        return false;
    const QByteArray name = line.first(colon).toByteArray().toLower();
    // Compared in lower case, so "Range" and "range" count as a repeat.
    if (request.fields.contains(name))
        return false;
    request.fields.insert(name, line.sliced(colon + 1).trimmed().toByteArray());
    return true;
}

} // namespace

bool HttpRequestHead::keepsAlive() const
{
    const QByteArray connection = fields.value("connection").toLower();
    return version == "HTTP/1.1" && !connection.contains("close");
}

std::optional<HttpRequestHead> parseRequestHead(QByteArrayView head)
{
    const QList<QByteArrayView> lines = splitLines(head);
    for (const QByteArrayView line : lines) {
        // A bare line feed or carriage return would let two parsers see two different heads.
        if (line.contains('\n') || line.contains('\r'))
            return std::nullopt;
    }
    std::optional<HttpRequestHead> request = parseRequestLine(lines.first());
    for (qsizetype i = 1; request && i < lines.size(); ++i) {
        if (!addField(*request, lines.at(i)))
            return std::nullopt;
    }
    return request;
}

bool namesByteRanges(QByteArrayView value)
{
    const qsizetype equals = value.indexOf('=');
    return equals >= 0 && value.first(equals).trimmed().compare("bytes", Qt::CaseInsensitive) == 0;
}

std::optional<ByteRange> parseRangeField(QByteArrayView value, qint64 length)
{
    if (!namesByteRanges(value))
        return std::nullopt;
    const QByteArrayView ranges = value.sliced(value.indexOf('=') + 1).trimmed();
    const qsizetype dash = ranges.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const QByteArrayView first = ranges.first(dash).trimmed();
    const QByteArrayView last = ranges.sliced(dash + 1).trimmed();
    if (first.isEmpty()) {
        const std::optional<qint64> suffix = parseCount(last);
        if (!suffix || *suffix == 0)
            return std::nullopt;
        // With a length of 1000, "-200" gives 800 to 1000, and "-5000" starts at 0.
        return ByteRange{std::max<qint64>(0, length - *suffix), length};
    }
    const std::optional<qint64> start = parseCount(first);
    if (!start)
        return std::nullopt;
    if (last.isEmpty())
        return ByteRange{*start, std::nullopt};
    const std::optional<qint64> lastByte = parseCount(last);
    if (!lastByte || *lastByte < *start)
        return std::nullopt;
    // "0-99" becomes 0 to 100. Neither offset is checked against the length here.
    return ByteRange{*start, *lastByte + 1};
}
