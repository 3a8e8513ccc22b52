#include "app/viewers/text/decoded_text.h"

#include "sftp/large_buffer.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

// How far back from a forced cut a space is looked for, so that a cut piece ends where wrapping would break.
constexpr qsizetype spaceLookBack = 256;

// Where a piece of `line` that begins at `from` ends when the rest is longer than `longest`.
qsizetype cutPoint(QStringView line, qsizetype from, qsizetype longest)
{
    const qsizetype limit = from + longest;
    for (qsizetype i = limit; i > limit - spaceLookBack && i > from + 1; --i) {
        if (line[i - 1].isSpace())
            return i;
    }
    if (line[limit].isLowSurrogate() && line[limit - 1].isHighSurrogate())
        return limit - 1;
    return limit;
}

void appendLine(QList<TextRow> &rows, QStringView text, qsizetype start, qsizetype end, qsizetype longest)
{
    if (end > start && text[end - 1] == u'\r')
        --end;
    const QStringView line = text.sliced(0, end);
    qsizetype from = start;
    while (end - from > longest) {
        const qsizetype cut = cutPoint(line, from, longest);
        rows.append({from, cut - from});
        from = cut;
    }
    rows.append({from, end - from});
}

// The bytes a UTF-8 sequence may continue with after its lead byte: the first continuation is narrower for some
// leads (no overlong forms, no surrogates, nothing above U+10FFFF); 0 for a byte that cannot lead.
struct Lead
{
    int continuations = 0;
    uchar lowest = 0x80;
    uchar highest = 0xBF;
};

Lead leadOf(uchar byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return {1};
    if (byte == 0xE0)
        return {2, 0xA0};
    if (byte == 0xED)
        return {2, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {2};
    if (byte == 0xF0)
        return {3, 0x90};
    if (byte == 0xF4)
        return {3, 0x80, 0x8F};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {3};
    return {};
}

// Decodes byte by byte, so that each maximal part of an invalid or truncated sequence gives one U+FFFD, as
// browsers and most editors do; QString::fromUtf8 gives one for each byte of a truncated sequence. No sequence
// gives more UTF-16 units than it has bytes, so the text fits in as many units as there are bytes.
QString decodeMalformed(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    preferHugePages(text.data(), text.size() * qsizetype(sizeof(QChar)));
    QChar *out = text.data();
    qsizetype at = 0;
    while (at < bytes.size()) {
        const auto byte = uchar(bytes[at++]);
        if (byte < 0x80) {
            *out++ = QChar(byte);
            continue;
        }
        Lead lead = leadOf(byte);
        char32_t code = byte & (0x3F >> lead.continuations);
        int missing = lead.continuations;
        for (; missing > 0 && at < bytes.size(); --missing) {
            const auto next = uchar(bytes[at]);
            if (next < lead.lowest || next > lead.highest)
                break;
            code = (code << 6) | (next & 0x3F);
            lead.lowest = 0x80;
            lead.highest = 0xBF;
            ++at;
        }
        if (lead.continuations == 0 || missing > 0) {
            *out++ = QChar::ReplacementCharacter;
        } else if (QChar::requiresSurrogates(code)) {
            *out++ = QChar(QChar::highSurrogate(code));
            *out++ = QChar(QChar::lowSurrogate(code));
        } else {
            *out++ = QChar(char16_t(code));
        }
    }
    text.truncate(out - text.constData());
    return text;
}

// Into memory that was asked for huge pages: filling 50 MB of fresh memory 4 KiB page by page costs more here
// than decoding it.
QString decodeValid(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    preferHugePages(text.data(), text.size() * qsizetype(sizeof(QChar)));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QChar *end = decoder.appendToBuffer(text.data(), bytes);
    text.truncate(end - text.constData());
    return text;
}

} // namespace

QString decodeUtf8(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    return view.isValidUtf8() ? decodeValid(view) : decodeMalformed(view);
}

QList<TextRow> splitIntoRows(QStringView text, qsizetype longest)
{
    QList<TextRow> rows;
    rows.reserve(text.size() / 64 + 1);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            break;
        appendLine(rows, text, start, end, longest);
        start = end + 1;
    }
    appendLine(rows, text, start, text.size(), longest);
    rows.squeeze();
    return rows;
}

DecodedText decodeText(const QByteArray &bytes)
{
    DecodedText decoded{decodeUtf8(bytes), {}};
    decoded.rows = splitIntoRows(decoded.text);
    return decoded;
}

qsizetype rowAt(const QList<TextRow> &rows, qsizetype offset)
{
    const auto after = std::upper_bound(rows.cbegin(), rows.cend(), offset,
                                        [](qsizetype value, const TextRow &row) { return value < row.start; });
    return std::max<qsizetype>(0, std::distance(rows.cbegin(), after) - 1);
}
