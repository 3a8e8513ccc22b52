#pragma once

#include <QList>
#include <QString>

namespace bench {

// One line of the summary: our figure, the peer's figure it is compared with, and the ratio against the goal.
struct ReportRow
{
    QString measure;
    QString ours;
    QString peer;
    double ratio = 0;
    QString goal;
    bool met = false;
};

void printTable(const QList<ReportRow> &rows);

} // namespace bench
