#pragma once

#include "app/remote/remote_errors.h"

#include <QString>

// A size in MiB with exactly one decimal and a "." whatever the locale: 26214401 bytes give "25.0".
QString mebibytesText(qint64 bytes);

// The text of a file too large to show: prefix + mebibytesText(size) + " MB)".
QString tooLargeText(const QString &prefix, qint64 size);

// Throws PlainMessageError(tooLargeText(prefix, size)) when size is above limit.
void refuseAbove(qint64 size, qint64 limit, const QString &prefix);
