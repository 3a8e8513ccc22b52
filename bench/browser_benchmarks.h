#pragma once

#include "bench_report.h"
#include "openssh_sftp.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

class FrameWatch;
class QQuickWindow;
class RootState;

// What the browser benchmarks share: the server, the folders on it, and the one clock all times are read from.
struct BrowserBenchSetup
{
    bench::SftpLogin login;
    QString startFolder; // a few entries, the wide folder among them
    QString wideFolder;
    int wideEntries = 0;
    int wideFolderRows = 0; // its sub-folders, listed first
    const QElapsedTimer &clock;
    int rounds = 5; // medians of five keep one disturbed round from deciding a figure
};

// The app's window in this process, over the settings and the cache the setup stored.
struct AppInProcess
{
    RootState &root;
    QQuickWindow *window;
    FrameWatch &frames;
};

// Start-up of the app in child processes (startup_children.h) over the stored settings and cache.
QList<bench::ReportRow> benchmarkStartup(const BrowserBenchSetup &setup, const QString &startFolderLabel);

// The wide folder opened from its row in the start folder, the cache holding its listing.
QList<bench::ReportRow> benchmarkOpeningWideFolder(AppInProcess &app, const BrowserBenchSetup &setup);
// The wide folder's list scrolled from top to bottom; prints its frame times.
void benchmarkScrolling(AppInProcess &app, const BrowserBenchSetup &setup);
