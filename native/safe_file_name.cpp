#include "native/safe_file_name.h"

#include <QRegularExpression>

namespace {

// The longest name a Windows folder entry holds, in UTF-16 units.
constexpr qsizetype nameLimit = 255;
// An extension longer than this is taken as part of the name when the name is cut.
constexpr qsizetype extensionLimit = 16;

bool refusedByWindows(char32_t c)
{
    return c < 0x20 || c == 0x7f || (c < 0x80 && QStringView(u"\\/:*?\"<>|").contains(QChar(c)));
}

// Format characters draw nothing yet reorder or hide what follows them. The two joiners stay: scripts and emoji
// sequences need them.
bool invisibleFormat(char32_t c)
{
    return QChar::category(c) == QChar::Other_Format && c != 0x200C && c != 0x200D;
}

// Each character that Windows refuses or that would mislead the reader becomes one "_"; a surrogate pair is one
// character, a surrogate without its pair another.
QString withUnsafeCharactersReplaced(const QString &name)
{
    QString safe;
    safe.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar unit = name.at(i);
        if (unit.isSurrogate()) {
            const bool paired = unit.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate();
            if (!paired) {
                safe += u'_';
                continue;
            }
            const char32_t c = QChar::surrogateToUcs4(unit, name.at(i + 1));
            ++i;
            if (invisibleFormat(c))
                safe += u'_';
            else
                safe += QStringView(name).sliced(i - 1, 2);
            continue;
        }
        const char32_t c = unit.unicode();
        safe += refusedByWindows(c) || invisibleFormat(c) ? QChar(u'_') : unit;
    }
    return safe;
}

void chopTrailingDotsAndSpaces(QString &name)
{
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
}

// The first `length` units of the text, one fewer when the cut would split a surrogate pair.
QStringView cutAt(QStringView text, qsizetype length)
{
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate())
        --length;
    return text.first(length);
}

// Cuts the part before the extension so that the whole fits; an overlong extension is cut with the rest.
QString withinNameLimit(const QString &name)
{
    if (name.size() <= nameLimit)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool keepsExtension = dot > 0 && name.size() - dot <= extensionLimit;
    if (!keepsExtension) {
        QString cut = cutAt(name, nameLimit).toString();
        chopTrailingDotsAndSpaces(cut);
        return cut;
    }
    const QStringView extension = QStringView(name).sliced(dot);
    return cutAt(QStringView(name).first(dot), nameLimit - extension.size()).toString() + extension.toString();
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 (also with superscript digits) name devices, whatever
// follows the first dot and whatever the letter case.
bool isReservedDeviceName(const QString &name)
{
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|(COM|LPT)[0-9\u00B9\u00B2\u00B3])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name.trimmed()).hasMatch();
}

} // namespace

// A device name is marked before the cut, so that the mark survives it, and again after, since a cut that drops
// what followed the trailing spaces can leave one ("CON" + spaces + "x"); the cut can also leave nothing at all.
QString windowsSafeFileName(const QString &name)
{
    QString safe = withUnsafeCharactersReplaced(name);
    chopTrailingDotsAndSpaces(safe);
    if (isReservedDeviceName(safe))
        safe.prepend(u'_');
    safe = withinNameLimit(safe);
    if (safe.isEmpty())
        return QStringLiteral("archivo");
    if (isReservedDeviceName(safe))
        safe.prepend(u'_');
    return safe;
}
