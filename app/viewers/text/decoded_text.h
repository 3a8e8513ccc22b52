#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

// One row of the text as the view lays it out: a line without its line break, or a piece of a very long line.
// `start` is the row's offset in the whole text; `length` counts what is shown (a line's closing "\r" is not).
struct TextRow
{
    qsizetype start = 0;
    qsizetype length = 0;

    bool operator==(const TextRow &) const = default;
};

// A file's text and its rows, made once off the GUI thread and never changed afterwards.
struct DecodedText
{
    QString text;
    QList<TextRow> rows;
};

// Rows longer than this are cut: laying out one row costs in proportion to its length, and a row is laid out
// whole whenever any part of it scrolls into view.
inline constexpr qsizetype longestRow = 4096;

// Every invalid or truncated UTF-8 sequence becomes U+FFFD; decoding never fails. A leading byte-order mark is
// dropped, as editors do.
QString decodeUtf8(const QByteArray &bytes);

// The rows of a text: one per line (an empty text is one empty row), lines longer than `longest` cut into
// pieces, preferably after a space near the cut and never inside a surrogate pair.
QList<TextRow> splitIntoRows(QStringView text, qsizetype longest = longestRow);

DecodedText decodeText(const QByteArray &bytes);

// The index of the row that holds the offset; an offset on a line break belongs to the row it ends.
qsizetype rowAt(const QList<TextRow> &rows, qsizetype offset);
