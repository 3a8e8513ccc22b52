/*
 * Appends JSON tokens to a byte buffer that is kept at least as large as the text in it: m_used
 * marks where the text ends, and the bytes past it are scratch space. A writing method asks room()
 * for the most bytes it could need, writes through the raw pointer, then advances m_used by what
 * it really wrote. One flag, m_needsComma, carries the punctuation between calls: a finished value
 * sets it, an opening bracket or a key clears it. take() cuts the buffer down to the text and
 * hands it over.
 */
#include "cache/json_writer.h"

#include <QChar>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace {

// The most bytes one UTF-16 unit can become: a \u escape.
constexpr qsizetype maxBytesPerUnit = 6;

char *unicodeEscape(char *out, char16_t unit)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    *out++ = '\\';
    *out++ = 'u';
    // Takes the highest four bits first, so 0x1f gives the digits 001f.
    for (int shift = 12; shift >= 0; shift -= 4)
        *out++ = hexDigits[(unit >> shift) & 0xF];
    return out;
}

char *asciiCharacter(char *out, char16_t unit)
{
    char escaped = 0;
    switch (unit) {
    case u'"': escaped = '"'; break;
    case u'\\': escaped = '\\'; break;
    case u'\b': escaped = 'b'; break;
    case u'\f': escaped = 'f'; break;
    case u'\n': escaped = 'n'; break;
    case u'\r': escaped = 'r'; break;
    case u'\t': escaped = 't'; break;
    default:
        if (unit < 0x20)
            return unicodeEscape(out, unit);
        *out++ = char(unit);
        return out;
    }
    *out++ = '\\';
    *out++ = escaped;
    return out;
}

char *utf8Character(char *out, char32_t codePoint)
{
    // Units below 0x80 never get here, so two bytes is the shortest form: U+00F1 becomes C3 B1.
    if (codePoint < 0x800) {
        *out++ = char(0xC0 | (codePoint >> 6));
    } else if (codePoint < 0x10000) {
        *out++ = char(0xE0 | (codePoint >> 12));
        *out++ = char(0x80 | ((codePoint >> 6) & 0x3F));
    } else {
        *out++ = char(0xF0 | (codePoint >> 18));
        *out++ = char(0x80 | ((codePoint >> 12) & 0x3F));
        *out++ = char(0x80 | ((codePoint >> 6) & 0x3F));
    }
    *out++ = char(0x80 | (codePoint & 0x3F));
    return out;
}

} // namespace

JsonWriter::JsonWriter(qsizetype expectedSize)
{
    m_buffer.resize(std::max<qsizetype>(expectedSize, 64));
}

char *JsonWriter::room(qsizetype maxBytes)
{
    const qsizetype needed = m_used + maxBytes;
    // Growing may move the buffer, so a pointer from an earlier call is no longer valid after
    // this. Doubling keeps many small appends cheap.
    if (needed > m_buffer.size())
        m_buffer.resize(std::max(needed, m_buffer.size() * 2));
    return m_buffer.data() + m_used;
}

void JsonWriter::put(char c)
{
    *room(1) = c;
    ++m_used;
}

void JsonWriter::separate()
{
    if (m_needsComma)
        put(',');
}

void JsonWriter::open(char bracket)
{
    separate();
    put(bracket);
    m_needsComma = false;
}

void JsonWriter::close(char bracket)
{
    put(bracket);
    m_needsComma = true;
}

void JsonWriter::key(QStringView name)
{
    separate();
    quoted(name);
    put(':');
    // The value after the colon must not get a comma of its own.
    m_needsComma = false;
}

void JsonWriter::string(QStringView text)
{
    separate();
    quoted(text);
    m_needsComma = true;
}

void JsonWriter::boolean(bool value)
{
    separate();
    const char *text = value ? "true" : "false";
    const auto length = qsizetype(std::strlen(text));
    std::memcpy(room(length), text, std::size_t(length));
    m_used += length;
    m_needsComma = true;
}

void JsonWriter::integer(qint64 value)
{
    separate();
    constexpr qsizetype maxDigits = 20;  // "-9223372036854775808"
    char *start = room(maxDigits);
    m_used += std::to_chars(start, start + maxDigits, value).ptr - start;
    m_needsComma = true;
}

void JsonWriter::quoted(QStringView text)
{
    // Reserves the worst case once, so the loop needs no bounds checks: two units reserve 14
    // bytes, though "ab" fills just 4.
    char *const start = room(text.size() * maxBytesPerUnit + 2);
    char *out = start;
    *out++ = '"';
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t unit = *p++;
        if (unit >= 0x20 && unit < 0x80 && unit != u'"' && unit != u'\\') {
            *out++ = char(unit);  // by far the most common case
        } else if (unit < 0x80) {
            out = asciiCharacter(out, unit);
        } else if (QChar::isHighSurrogate(unit) && p != end && QChar::isLowSurrogate(*p)) {
            // A pair uses up two units and gives four bytes; p is compared with end before the
            // second unit is read.
            out = utf8Character(out, QChar::surrogateToUcs4(unit, *p++));
        } else if (QChar::isSurrogate(unit)) {
            out = unicodeEscape(out, unit);
        } else {
            out = utf8Character(out, unit);
        }
    }
    *out++ = '"';
    m_used += out - start;
}

QByteArray JsonWriter::take()
{
    // Must come before m_used is reset, or the text would be cut to nothing.
    m_buffer.resize(m_used);
    m_used = 0;
    m_needsComma = false;
    return std::exchange(m_buffer, QByteArray());
}
