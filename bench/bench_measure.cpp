/*
 * Turns raw readings into benchmark figures: medians, rates, sizes as text, and this process's
 * memory and page faults. Both memory readings go through one parser of /proc/self/status, which
 * gives nothing when the line is absent or its number does not parse. To get the peak of a single
 * step, call resetPeakResident() before it and peakResidentBytes() after it.
 */
#include "bench_measure.h"

#include <QFile>

#include <algorithm>

#include <sys/resource.h>

namespace bench {

namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes.
std::optional<qint64> statusField(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray prefix = name + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        // simplified() folds tabs and padding into single spaces, so the number is the first
        // field: 1234 kB gives 1263616 bytes.
        const QList<QByteArray> fields = line.mid(prefix.size()).simplified().split(' ');
        bool ok = false;
        const qint64 kibibytes = fields.value(0).toLongLong(&ok);
        return ok ? std::optional<qint64>(kibibytes * 1024) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    // For 1, 2, 4, 9 the index is 2, and the mean of 2 and 4 gives 3.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double megabytesPerSecond(qint64 bytes, double seconds)
{
    return seconds > 0 ? bytes / 1e6 / seconds : 0;
}

qint64 minorPageFaults()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

std::optional<qint64> residentBytes()
{
    return statusField("VmRSS");
}

std::optional<qint64> peakResidentBytes()
{
    return statusField("VmHWM");
}

bool resetPeakResident()
{
    // Writing 5 to clear_refs sets the peak back to the current resident size (Linux 4.0 and later).
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

QString mebibytes(qint64 bytes)
{
    return QString::number(bytes / 1048576.0, 'f', 1) + QStringLiteral(" MiB");
}

} // namespace bench
