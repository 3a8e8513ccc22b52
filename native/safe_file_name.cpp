#include "native/safe_file_name.h"

#include <QRegularExpression>

namespace {

bool refusedByWindows(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"\\/:*?\"<>|").contains(c);
}

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9 (also with superscript digits) name devices, whatever follows the first
// dot and whatever the letter case.
bool isReservedDeviceName(const QString &name)
{
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|(COM|LPT)[0-9\u00B9\u00B2\u00B3])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name.trimmed()).hasMatch();
}

} // namespace

QString windowsSafeFileName(const QString &name)
{
    QString safe = name;
    for (QChar &c : safe) {
        if (refusedByWindows(c))
            c = u'_';
    }
    while (safe.endsWith(u'.') || safe.endsWith(u' '))
        safe.chop(1);
    if (safe.isEmpty())
        return QStringLiteral("archivo");
    if (isReservedDeviceName(safe))
        safe.prepend(u'_');
    return safe;
}
