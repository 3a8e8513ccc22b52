#pragma once

#include <QList>
#include <QString>

#include <optional>

// Small measuring helpers shared by the benchmarks.
namespace bench {

// The middle value (the mean of the two middle values for an even count); 0 for none.
double median(QList<double> values);

double megabytesPerSecond(qint64 bytes, double seconds);

// This process's resident memory now and its peak since start or since the last resetPeakResident(), from
// /proc/self/status; nothing where that is not available.
std::optional<qint64> residentBytes();
std::optional<qint64> peakResidentBytes();
// Lets peakResidentBytes() measure one step instead of the whole run; false when the kernel refuses.
bool resetPeakResident();

// Page faults this process has taken so far that needed no disk access; each one costs a kernel entry, which
// is dear under virtualisation, so a read that fills fresh memory page by page shows here.
qint64 minorPageFaults();

QString mebibytes(qint64 bytes);

} // namespace bench
