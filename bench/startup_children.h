#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <optional>
#include <utility>

// The processes the start-up benchmark starts (this program again, with a first argument that names the
// child) and the one line each prints for the parent: a tag, then name=value pairs, times in milliseconds
// since the child's main() began.
namespace bench {

using ReportValues = QList<std::pair<QByteArray, double>>;

// "startup-child": what the app's main() does, printing the startupReport line once the first frame with a row
// of the start folder has been swapped; values "application", "qml-loaded", "first-frame", "browsing",
// "first-row", "cached" (1 when those rows were the cached ones, a refresh still running) and "frames" (how many
// frames were swapped before).
inline constexpr char startupChild[] = "startup-child";
inline constexpr char startupReport[] = "first-row-painted";
int runStartupChild(int argc, char *argv[], const QElapsedTimer &sinceMain);

// "loads-child": the two loads the root screen waits for, one after the other, in a fresh process; values
// "settings" (the process's first keyring access), "settings-again" and "cache".
inline constexpr char loadsChild[] = "loads-child";
inline constexpr char loadsReport[] = "loads";
int runLoadsChild(int argc, char *argv[]);

QByteArray reportLine(const QByteArray &tag, const ReportValues &values);
// The values of a line with that tag, or nothing.
std::optional<ReportValues> parseReportLine(const QByteArray &line, const QByteArray &tag);

} // namespace bench
