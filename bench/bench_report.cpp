/*
 * Prints the summary rows to stdout as a table with padded columns, under a heading and a dashed
 * rule.
 */
#include "bench_report.h"

#include <cstdio>

namespace bench {

namespace {

QString cell(const QString &text, int width)
{
    // The last argument cuts text longer than the column, so a long measure cannot push the later
    // columns out of line.
    return text.leftJustified(width, u' ', true);
}

} // namespace

void printTable(const QList<ReportRow> &rows)
{
    const auto line = [](const QString &a, const QString &b, const QString &c, const QString &d, const QString &e,
                         const QString &f) {
        std::printf("%s\n", qPrintable(cell(a, 40) + u' ' + cell(b, 22) + u' ' + cell(c, 22) + u' ' + cell(d, 8)
                                       + u' ' + cell(e, 12) + u' ' + f));
    };
    std::printf("\n");
    line(QStringLiteral("measure"), QStringLiteral("ours"), QStringLiteral("peer"), QStringLiteral("ratio"),
         QStringLiteral("goal"), QStringLiteral("met"));
    line(QString(40, u'-'), QString(22, u'-'), QString(22, u'-'), QString(8, u'-'), QString(12, u'-'),
         QStringLiteral("---"));
    for (const ReportRow &row : rows)
        line(row.measure, row.ours, row.peer, QString::number(row.ratio, 'f', 2) + u'x', row.goal,
             row.met ? QStringLiteral("yes") : QStringLiteral("NO"));
    // Output to a pipe or a file is normally held in a buffer, so the finished table is pushed out
    // here.
    std::fflush(stdout);
}

} // namespace bench
