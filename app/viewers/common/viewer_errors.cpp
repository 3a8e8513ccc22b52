/*
 * Words the refusal of a file above a size limit and throws it.
 */
#include "app/viewers/common/viewer_errors.h"

QString mebibytesText(qint64 bytes)
{
    // QString::number never uses the locale.
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

QString tooLargeText(const QString &prefix, qint64 size)
{
    return prefix + mebibytesText(size) + QStringLiteral(" MB)");
}

void refuseAbove(qint64 size, qint64 limit, const QString &prefix)
{
    // A size equal to the limit passes, so the limit is the largest size allowed.
    if (size > limit)
        throw PlainMessageError(tooLargeText(prefix, size));
}
