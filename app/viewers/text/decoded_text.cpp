#include "app/viewers/text/decoded_text.h"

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

} // namespace

QString decodeUtf8(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    return QString::fromUtf8(view);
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
