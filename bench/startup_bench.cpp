// Start-up with stored settings and a cached start folder, measured from outside: this program starts itself
// as the startup child, which does what the app's main() does and prints a line once the first frame with a
// row of the start folder has been swapped. The time runs from QProcess::start to that line; the child's own
// times of its steps, since its main() began, show where the time goes, and so do the two loads the root
// screen waits for, timed alone in fresh processes.
#include "browser_benchmarks.h"

#include "bench_measure.h"
#include "startup_children.h"

#include <QCoreApplication>
#include <QMap>
#include <QProcess>

#include <cstdio>

namespace {

constexpr double goalMilliseconds = 300;
// The steps of each child in the order they happen.
const QList<QByteArray> startupSteps{"application", "qml-loaded", "first-frame", "browsing", "first-row", "frames"};
const QList<QByteArray> loadSteps{"settings", "settings-again", "cache"};

struct ChildRun
{
    double parentMs = 0; // QProcess::start → the child's line
    QMap<QByteArray, double> values;
};

// Starts this program as the child of that name, and waits for its line of that tag and for its end.
std::optional<ChildRun> runChild(const char *child, const char *tag)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(child)});
    std::optional<ChildRun> run;
    while (!run && (process.canReadLine() || process.waitForReadyRead(30000))) {
        const double parentMs = clock.nsecsElapsed() / 1e6;
        while (!run && process.canReadLine()) {
            const std::optional<bench::ReportValues> values = bench::parseReportLine(process.readLine(), tag);
            if (!values)
                continue;
            run = ChildRun{parentMs, {}};
            for (const auto &[name, value] : *values)
                run->values.insert(name, value);
        }
    }
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
        std::printf("%s did not end within 10 s of its report\n", child);
    } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::printf("%s ended abnormally (exit code %d%s)\n", child, process.exitCode(),
                    process.exitStatus() == QProcess::CrashExit ? ", crashed" : "");
    }
    return run;
}

QByteArray describe(const QMap<QByteArray, double> &values, const QList<QByteArray> &order)
{
    bench::ReportValues ordered;
    for (const QByteArray &name : order)
        ordered.append({name, values.value(name, -1)});
    return bench::reportLine(QByteArray(), ordered);
}

QMap<QByteArray, double> medians(const QList<QMap<QByteArray, double>> &runs)
{
    QMap<QByteArray, QList<double>> byName;
    for (const QMap<QByteArray, double> &run : runs) {
        for (auto value = run.cbegin(); value != run.cend(); ++value)
            byName[value.key()].append(value.value());
    }
    QMap<QByteArray, double> middle;
    for (auto values = byName.cbegin(); values != byName.cend(); ++values)
        middle.insert(values.key(), bench::median(values.value()));
    return middle;
}

void printLoadTimes(int rounds)
{
    QList<QMap<QByteArray, double>> runs;
    for (int round = 0; round < rounds; ++round) {
        if (const std::optional<ChildRun> run = runChild(bench::loadsChild, bench::loadsReport))
            runs.append(run->values);
    }
    std::printf("the loads the root screen waits for, alone in fresh processes, medians in ms:%s\n",
                describe(medians(runs), loadSteps).constData());
}

} // namespace

QList<bench::ReportRow> benchmarkStartup(const BrowserBenchSetup &setup, const QString &startFolderLabel)
{
    std::printf("== start-up to the first row painted, %s start folder cached; the child's steps in ms since its "
                "main() began: application made, Main.qml loaded, first frame swapped, settings and cache loaded "
                "(browsing), first row painted; and the frames swapped before that row\n",
                qPrintable(startFolderLabel));
    printLoadTimes(setup.rounds);
    QList<double> parent;
    QList<QMap<QByteArray, double>> children;
    for (int round = 1; round <= setup.rounds; ++round) {
        const std::optional<ChildRun> start = runChild(bench::startupChild, bench::startupReport);
        if (!start) {
            std::printf("start %d: no row painted\n", round);
            return {};
        }
        parent.append(start->parentMs);
        children.append(start->values);
        std::printf("start %d: first row painted %.1f ms after QProcess::start; child:%s%s\n", round,
                    start->parentMs, describe(start->values, startupSteps).constData(),
                    start->values.value("cached") == 1 ? "" : " (NOT the cached rows: the refresh had ended)");
    }
    const double ours = bench::median(parent);
    std::printf("median: %.1f ms after QProcess::start; child:%s\n", ours,
                describe(medians(children), startupSteps).constData());
    return {{QStringLiteral("start-up, %1 start folder (ms)").arg(startFolderLabel), QString::number(ours, 'f', 1),
             QString::number(goalMilliseconds, 'f', 0) + QStringLiteral(" (budget)"), ours / goalMilliseconds,
             QStringLiteral("<= 1.00x"), ours <= goalMilliseconds}};
}
