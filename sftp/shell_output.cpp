#include "sftp/shell_output.h"

#include "channel/link_failures.h"

namespace {

// Enough of a line to show the user; the rest is cut.
constexpr qsizetype longestShownLine = 160;
// A line that has not ended by then is shown as far as it came.
constexpr qsizetype longestAwaitedOutput = 4096;

constexpr char escape = '\x1b';
constexpr char bell = '\x07';

// Skips an escape sequence starting at `at` (an ESC): CSI ("ESC [" ... a final byte from '@' to '~'), OSC
// ("ESC ]" ... BEL or "ESC \"), or ESC and one more byte. Returns the position after it.
qsizetype skipEscape(const QByteArray &bytes, qsizetype at)
{
    qsizetype next = at + 1;
    if (next >= bytes.size())
        return next;
    if (bytes[next] == '[') {
        for (++next; next < bytes.size(); ++next) {
            if (bytes[next] >= '@' && bytes[next] <= '~')
                return next + 1;
        }
        return next;
    }
    if (bytes[next] == ']') {
        for (++next; next < bytes.size(); ++next) {
            if (bytes[next] == bell)
                return next + 1;
            if (bytes[next] == escape && next + 1 < bytes.size() && bytes[next + 1] == '\\')
                return next + 2;
        }
        return next;
    }
    return next + 1;
}

QString visibleText(const QByteArray &line)
{
    QByteArray plain;
    for (qsizetype at = 0; at < line.size();) {
        if (line[at] == escape) {
            at = skipEscape(line, at);
            continue;
        }
        plain.append(line[at] == '\t' ? ' ' : line[at]);
        ++at;
    }
    QString text = readableServerText(QString::fromUtf8(plain));
    if (text.size() > longestShownLine)
        text = text.left(longestShownLine - 1) + QChar(0x2026);
    return text;
}

} // namespace

bool looksLikeShellOutput(const QByteArray &received)
{
    return !received.isEmpty() && received.front() != '\0';
}

std::optional<QString> firstPrintedLine(const QByteArray &received, bool channelEnded)
{
    // Only the part that could be shown is read: a shell that pours out megabytes of blank lines costs no more
    // than one that prints a short message.
    const QByteArray shown = received.first(qMin(received.size(), longestAwaitedOutput));
    qsizetype start = 0;
    for (qsizetype end = shown.indexOf('\n'); end >= 0; end = shown.indexOf('\n', start)) {
        if (const QString text = visibleText(shown.sliced(start, end - start)); !text.isEmpty())
            return text;
        start = end + 1;
    }
    // The last piece has no line end yet, unless the output has ended or run long.
    const bool lastComplete = channelEnded || received.size() >= longestAwaitedOutput;
    if (!lastComplete)
        return std::nullopt;
    return visibleText(shown.sliced(start));
}
