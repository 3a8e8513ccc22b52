// Scrolling the wide folder's whole list from top to bottom at the pace of a fast drag of the scroll bar: the
// list moves half its height per frame, each step taken as soon as the previous frame was swapped, so that
// every frame brings new rows into view. The frame times are the intervals between swapped frames; nothing
// holds frames to a display's refresh here, so a frame that takes longer than 16.7 ms is one that would have
// missed a 60 Hz display's refresh. The folders come first in the list, and each folder row coming into view
// starts the computation of its total, so their frames are told apart from the files'.
#include "browser_benchmarks.h"

#include "app_window.h"
#include "bench_measure.h"
#include "frame_watch.h"

#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr double oneRefreshMs = 16.7;
constexpr double twoRefreshesMs = 33.0;
constexpr int longestShown = 5;

struct Frame
{
    double intervalMs = 0; // since the frame before
    int topRow = 0; // the row at the top of the list in this frame
};

qreal lastContentY(const QQuickItem *list)
{
    return list->property("originY").toReal() + list->property("contentHeight").toReal() - list->height();
}

// The frames from the first step to the end of the list; none when a step brought no frame within 5 s.
QList<Frame> scrollToEnd(FrameWatch &frames, QQuickItem *list, int rows)
{
    const qreal top = list->property("originY").toReal();
    const qreal rowHeight = list->property("contentHeight").toReal() / rows;
    const qreal step = list->height() / 2;
    qreal y = top;
    qint64 previousSwap = -1;
    QList<Frame> scrolled;
    QEventLoop loop;
    QTimer stalled;
    stalled.setSingleShot(true);
    QObject::connect(&stalled, &QTimer::timeout, &loop, [&] {
        scrolled.clear();
        loop.quit();
    });
    // A swapped frame shows the step taken before it.
    const auto takeStep = [&](qint64 swap) {
        if (previousSwap >= 0)
            scrolled.append(Frame{(swap - previousSwap) / 1e6, int((y - top) / rowHeight)});
        previousSwap = swap;
        if (y >= lastContentY(list)) {
            loop.quit();
            return;
        }
        y = std::min(y + step, lastContentY(list));
        list->setProperty("contentY", y);
        stalled.start(5s);
    };
    QObject::connect(&frames, &FrameWatch::frameSwapped, &loop, takeStep);
    list->setProperty("contentY", top + 1); // a first frame to start from
    stalled.start(5s);
    loop.exec();
    return scrolled;
}

// The nearest-rank percentile.
double percentile(QList<double> values, double fraction)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = qsizetype(std::ceil(fraction * values.size()));
    return values[std::clamp<qsizetype>(rank - 1, 0, values.size() - 1)];
}

void printFrameTimes(const char *what, const QList<Frame> &frames)
{
    QList<double> intervals;
    for (const Frame &frame : frames)
        intervals.append(frame.intervalMs);
    if (intervals.isEmpty())
        return;
    const auto countAbove = [&intervals](double limit) {
        return static_cast<long long>(
            std::count_if(intervals.begin(), intervals.end(), [limit](double value) { return value > limit; }));
    };
    std::printf("%s: %lld frames, median %.1f ms, 95th percentile %.1f ms, max %.1f ms; over %.1f ms: %lld, "
                "over %.0f ms: %lld\n",
                what, static_cast<long long>(intervals.size()), bench::median(intervals), percentile(intervals, 0.95),
                *std::max_element(intervals.begin(), intervals.end()), oneRefreshMs, countAbove(oneRefreshMs),
                twoRefreshesMs, countAbove(twoRefreshesMs));
}

void printLongestFrames(QList<Frame> frames)
{
    std::sort(frames.begin(), frames.end(), [](const Frame &a, const Frame &b) { return a.intervalMs > b.intervalMs; });
    std::printf("longest frames:");
    for (const Frame &frame : frames.mid(0, longestShown))
        std::printf(" %.1f ms (row %d at the top)", frame.intervalMs, frame.topRow);
    std::printf("\n");
}

} // namespace

void benchmarkScrolling(AppInProcess &app, const BrowserBenchSetup &setup)
{
    std::printf("== scrolling the whole list of %d entries, half a page per frame\n", setup.wideEntries);
    QQuickItem *list = bench::entryList(bench::currentPage(app.window));
    if (!list || !bench::showsRows(list)) {
        std::printf("the wide folder's list is not shown\n");
        return;
    }
    const QList<Frame> frames = scrollToEnd(app.frames, list, setup.wideEntries);
    if (frames.isEmpty()) {
        std::printf("the list stopped bringing frames before its end\n");
        return;
    }
    double seconds = 0;
    QList<Frame> folderFrames, fileFrames;
    for (const Frame &frame : frames) {
        seconds += frame.intervalMs / 1000;
        (frame.topRow < setup.wideFolderRows ? folderFrames : fileFrames).append(frame);
    }
    std::printf("%s render loop; list %.0f px high, %.0f px of content; %.1f s (%.0f rows/s)\n",
                app.frames.rendersOnOwnThread() ? "threaded" : "basic", list->height(),
                list->property("contentHeight").toReal(), seconds, setup.wideEntries / seconds);
    printFrameTimes("all frame times", frames);
    printFrameTimes("  folder rows at the top", folderFrames);
    printFrameTimes("  file rows at the top", fileFrames);
    printLongestFrames(frames);
}
