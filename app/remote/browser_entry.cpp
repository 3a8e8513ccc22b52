/*
 * Joins folder paths and adds sizes that stop at the largest qint64.
 */
#include "app/remote/browser_entry.h"

#include <limits>

QString joinPath(const QString &folder, const QString &name)
{
    // "/" and "a" give "/a", not "//a".
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

qint64 addSizes(qint64 total, qint64 size)
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    // Subtracting first keeps the test itself from overflowing, given a total of zero or more.
    return size > largest - total ? largest : total + size;
}
