#include "cache/json_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

char16_t unicodeEscape(const char *hexDigits)
{
    int unit = 0;
    for (int i = 0; i < 4; ++i)
        unit = unit * 16 + hexValue(hexDigits[i]);
    return char16_t(unit);
}

char16_t shortEscape(char letter)
{
    switch (letter) {
    case 'b':
        return u'\b';
    case 'f':
        return u'\f';
    case 'n':
        return u'\n';
    case 'r':
        return u'\r';
    case 't':
        return u'\t';
    default:
        return char16_t(letter);  // '"', '\\' and '/' stand for themselves
    }
}

// Decodes one UTF-8 sequence that the parser has already found well-formed, appending its UTF-16 units.
const uchar *appendUtf8Character(const uchar *p, QChar *&out)
{
    const uchar lead = *p;
    const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t codePoint = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i)
        codePoint = (codePoint << 6) | (p[i] & 0x3F);
    if (codePoint >= 0x10000) {
        *out++ = QChar(QChar::highSurrogate(codePoint));
        *out++ = QChar(QChar::lowSurrogate(codePoint));
    } else {
        *out++ = QChar(char16_t(codePoint));
    }
    return p + length;
}

// A string with escapes. UTF-16 never needs more units than UTF-8 needs bytes, so one allocation suffices.
QString decodeEscapedString(const char *text, qsizetype size)
{
    QString decoded(size, Qt::Uninitialized);
    QChar *const start = decoded.data();
    QChar *out = start;
    const char *p = text;
    const char *const end = text + size;
    while (p != end) {
        if (*p == '\\' && p[1] == 'u') {
            *out++ = QChar(unicodeEscape(p + 2));
            p += 6;
        } else if (*p == '\\') {
            *out++ = QChar(shortEscape(p[1]));
            p += 2;
        } else if (uchar(*p) < 0x80) {
            *out++ = QChar(char16_t(*p++));
        } else {
            p = reinterpret_cast<const char *>(appendUtf8Character(reinterpret_cast<const uchar *>(p), out));
        }
    }
    decoded.resize(out - start);
    return decoded;
}

// The parts of a number's text that decide its integer part.
struct NumberParts
{
    bool negative = false;
    const char *digits = nullptr;  // integer digits, then (after digitsBeforePoint of them) a '.' and fraction digits
    qsizetype digitsBeforePoint = 0;
    qsizetype digitsAfterPoint = 0;
    qint64 exponent = 0;
};

NumberParts splitNumber(const char *p, const char *end)
{
    NumberParts parts;
    parts.negative = *p == '-';
    if (parts.negative)
        ++p;
    parts.digits = p;
    while (p != end && isDigit(*p))
        ++p;
    parts.digitsBeforePoint = p - parts.digits;
    if (p != end && *p == '.') {
        const char *fraction = ++p;
        while (p != end && isDigit(*p))
            ++p;
        parts.digitsAfterPoint = p - fraction;
    }
    if (p != end) {
        ++p;  // 'e' or 'E'
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        // Any exponent beyond this clamps or zeroes every value a text under 4 GiB can hold.
        constexpr qint64 exponentCap = qint64(1) << 40;
        for (; p != end; ++p)
            parts.exponent = std::min(parts.exponent * 10 + (*p - '0'), exponentCap);
        if (negativeExponent)
            parts.exponent = -parts.exponent;
    }
    return parts;
}

// The k-th significant digit, counting the fraction's digits after the integer's, and zeros past the end.
int digitAt(const NumberParts &parts, qint64 k)
{
    if (k < parts.digitsBeforePoint)
        return parts.digits[k] - '0';
    if (k < parts.digitsBeforePoint + parts.digitsAfterPoint)
        return parts.digits[k + 1] - '0';  // skips the '.'
    return 0;
}

// The integer part of digits × 10^exponent: its first (digitsBeforePoint + exponent) digits.
qint64 truncatedInteger(const NumberParts &parts)
{
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (parts.negative ? 1 : 0);
    const qint64 wholeDigits = parts.digitsBeforePoint + parts.exponent;
    const qint64 writtenDigits = parts.digitsBeforePoint + parts.digitsAfterPoint;
    quint64 magnitude = 0;
    for (qint64 k = 0; k < wholeDigits; ++k) {
        if (magnitude == 0 && k >= writtenDigits)
            break;  // only zeros are left to append to a zero
        const int digit = digitAt(parts, k);
        if (magnitude > (limit - quint64(digit)) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + quint64(digit);
    }
    if (!parts.negative)
        return qint64(magnitude);
    return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
}

} // namespace

qint64 JsonValue::toInt64() const
{
    if (!isNumber())
        return 0;
    return truncatedInteger(splitNumber(text(), text() + node().size));
}

QString JsonValue::toString() const
{
    if (!isString())
        return {};
    if (node().plain)
        return QString::fromUtf8(text(), node().size);
    return decodeEscapedString(text(), node().size);
}

bool JsonValue::equalsString(QLatin1StringView expected) const
{
    if (!isString())
        return false;
    if (node().plain)
        return node().size == expected.size() && std::memcmp(text(), expected.data(), node().size) == 0;
    return toString() == expected;
}

qsizetype JsonValue::childCount() const
{
    return isArray() || isObject() ? qsizetype(node().size) : 0;
}

JsonChildren<JsonValue> JsonValue::elements() const
{
    if (!isArray())
        return {m_document, 0, 0};
    return {m_document, m_index + 1, node().next};
}

JsonChildren<JsonMember> JsonValue::members() const
{
    if (!isObject())
        return {m_document, 0, 0};
    return {m_document, m_index + 1, node().next};
}

std::optional<JsonValue> JsonValue::member(QLatin1StringView name) const
{
    std::optional<JsonValue> found;
    for (const JsonMember candidate : members()) {
        if (candidate.name.equalsString(name))
            found = candidate.value;
    }
    return found;
}
