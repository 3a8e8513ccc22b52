// The text viewer on a 25 MiB log file, in the app's real window under Xvfb (run.sh text): the click on the
// file's row to the first frame that paints its text; the same file read alone through the service, and decoded
// and cut into rows alone, so that the time from the bytes' arrival to the first painted text can be told apart;
// then frame times while scrolling to the end of the text, first at half a page per frame (a wheel or the
// arrow keys held down), then a fast drag of the scroll bar to the end.
#include "app_window.h"
#include "bench_files.h"
#include "bench_measure.h"
#include "frame_watch.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"
#include "app/root/root.h"
#include "app/viewers/text/decoded_text.h"
#include "app/viewers/text/text_viewer_screen.h"
#include "securestore/secure_store.h"
#include "test_servers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

// The exact size of the generated log; timeRead also checks what it received against it.
constexpr qint64 logBytes = 25 * 1024 * 1024;
constexpr int rounds = 3;
constexpr int fastDragFrames = 600;
constexpr int halfPageFrames = 300;

// Lines as a busy service writes them: time stamps, levels, request paths, now and then a stack trace line and
// some non-ASCII text.
QByteArray makeLog(qint64 bytes)
{
    static const char *levels[] = {"INFO ", "INFO ", "INFO ", "DEBUG", "WARN ", "ERROR"};
    static const char *paths[] = {"/api/v1/pedidos", "/api/v1/clientes/42/facturas", "/estado", "/api/v1/búsqueda",
                                  "/static/app.js"};
    QByteArray log;
    // The loop can overshoot by one log line and one stack trace line, together under 256 bytes,
    // so the buffer needn't grow.
    log.reserve(bytes + 256);
    for (int n = 0; log.size() < bytes; ++n) {
        // The line number drives every field, so each run gets the same text. At 100 lines a
        // second, n = 123456 gives 10:20:34.456; the hour stays within 10 to 23 and needs no
        // padding.
        log += "2024-05-17T" + QByteArray::number(10 + n / 360000 % 14) + ':'
            + QByteArray::number(n / 6000 % 60).rightJustified(2, '0') + ':'
            + QByteArray::number(n / 100 % 60).rightJustified(2, '0') + '.'
            + QByteArray::number(n % 1000).rightJustified(3, '0') + "Z " + levels[n % 6] + " [hilo-"
            + QByteArray::number(n % 16) + "] GET " + paths[n % 5] + " → " + QByteArray::number(200 + n % 3 * 100)
            + " en " + QByteArray::number(n * 7 % 900) + " ms usuario=" + QByteArray::number(n * 31 % 5000) + '\n';
        if (n % 97 == 0)
            log += "    at com.ejemplo.servicio.Pedidos.procesar(Pedidos.java:" + QByteArray::number(n % 400)
                + ") — reintento programado\n";
    }
    // Cuts to the exact size, so the last line may end anywhere, even inside a multi-byte
    // character.
    log.truncate(bytes);
    return log;
}

double msBetween(qint64 start, qint64 end)
{
    return (end - start) / 1e6;
}

// The nearest-rank percentile.
double percentile(QList<double> values, double fraction)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // For 50 values and 0.95 the rank is ceil(47.5) = 48, hence index 47; the clamp keeps a
    // fraction of 0 on the first value.
    const auto rank = qsizetype(std::ceil(fraction * values.size()));
    return values[std::clamp<qsizetype>(rank - 1, 0, values.size() - 1)];
}

void printFrames(const char *what, const QList<double> &intervals)
{
    // Without this return, max_element would give the end iterator of an empty list, which must
    // not be dereferenced.
    if (intervals.isEmpty()) {
        std::printf("%s: no frames\n", what);
        return;
    }
    std::printf("%s: %lld frames, median %.1f ms, 95th percentile %.1f ms, max %.1f ms, over 16.7 ms: %lld\n", what,
                static_cast<long long>(intervals.size()), bench::median(intervals), percentile(intervals, 0.95),
                *std::max_element(intervals.begin(), intervals.end()),
                static_cast<long long>(std::count_if(intervals.begin(), intervals.end(),
                                                     [](double value) { return value > 16.7; })));
}

struct Setup
{
    FilesConfig config;
    QString folder;
    QString name;
    // A reference to the clock of main(), which the FrameWatch is given as well: clicks, loads and
    // swapped frames can be subtracted from each other only because they share one start.
    const QElapsedTimer &clock;
};

// The read alone, over a connection opened beforehand, as the viewer's read runs on the browser's connection.
QCoro::Task<double> timeRead(FilesConfig config, QString path, QElapsedTimer *clock)
{
    SftpBrowserService service(config);
    co_await service.list(QStringLiteral("/"));
    const qint64 start = clock->nsecsElapsed();
    const QByteArray bytes = co_await service.readBytes(path, TextViewerScreen::sizeLimit);
    // Taken before close(), so that closing the connection doesn't count.
    const double ms = msBetween(start, clock->nsecsElapsed());
    co_await service.close();
    // A read of any other length yields -1 in place of a time.
    co_return bytes.size() == logBytes ? ms : -1;
}

// Searches the page shown at the time of the call, so callers look items up again after a page
// change instead of keeping pointers.
QQuickItem *pageItem(QQuickWindow *window, const QString &name)
{
    return bench::findItem(bench::currentPage(window), name);
}

TextViewerScreen *shownViewer(QQuickWindow *window)
{
    QQuickItem *page = bench::currentPage(window);
    // The cast gives null while the page shown has some other kind of screen, which is the case
    // before the viewer opens.
    return page ? qobject_cast<TextViewerScreen *>(page->property("screen").value<QObject *>()) : nullptr;
}

struct Opening
{
    double firstPaintMs = 0; // click → first frame with text
    double loadedToPaintMs = 0; // the text decoded and in rows → first frame with text
};

// Clicks the log's row and waits for its text; returns nothing when the row is missing, when no
// text is painted within 60 s, or when the load was never observed. The folder page must be
// showing.
std::optional<Opening> openLog(QQuickWindow *window, FrameWatch &frames, const Setup &setup)
{
    QQuickItem *row = pageItem(window, QStringLiteral("entry:") + setup.name);
    if (!row)
        return std::nullopt;
    std::optional<qint64> loadedAt;
    // The condition doubles as a probe: the first evaluation that finds the viewer loaded stores
    // the time, so loadedAt is as fine as the evaluations are frequent. The mark is set before the
    // click, so that no early frame is missed.
    frames.setMarks({[window, &loadedAt, &setup] {
        const TextViewerScreen *viewer = shownViewer(window);
        if (viewer && viewer->status() == ViewerScreen::Status::Loaded && !loadedAt)
            loadedAt = setup.clock.nsecsElapsed();
        const QQuickItem *first = pageItem(window, QStringLiteral("textRow:0"));
        return first && first->isVisible() && first->height() > 0;
    }});
    // Read before the click is sent, so that its handling is part of the measured time.
    const qint64 click = setup.clock.nsecsElapsed();
    QTest::mouseClick(window, Qt::LeftButton, {}, row->mapToScene(row->boundingRect().center()).toPoint());
    const std::optional<qint64> painted = frames.waitForMark(0, 60s);
    if (!painted || !loadedAt)
        return std::nullopt;
    return Opening{msBetween(click, *painted), msBetween(*loadedAt, *painted)};
}

// Steps the list by `step(list)` pixels each time a frame was swapped, until its end or `limit` frames; the
// intervals between swapped frames. Empty when a step brought no frame within 5 s.
QList<double> scroll(FrameWatch &frames, QQuickItem *list, qreal step, int limit)
{
    QList<double> intervals;
    qint64 previous = -1;
    QEventLoop loop;
    QTimer stalled;
    stalled.setSingleShot(true);
    // Clearing the list makes a stalled scroll show up as "no frames" rather than as good figures
    // from its first part.
    QObject::connect(&stalled, &QTimer::timeout, &loop, [&] {
        intervals.clear();
        loop.quit();
    });
    QObject::connect(&frames, &FrameWatch::frameSwapped, &loop, [&](qint64 swap) {
        // The first swap only sets the starting point, so n intervals take n + 1 frames.
        if (previous >= 0)
            intervals.append(msBetween(previous, swap));
        previous = swap;
        if (list->property("atYEnd").toBool() || intervals.size() >= limit) {
            loop.quit();
            return;
        }
        // The largest contentY, worked out anew for each frame because a list view estimates its
        // content height and may move its origin as rows are created. With origin 0, height 10000,
        // no margin and a list of 800 the end is 9200, so a step of 400 from 9000 stops at 9200.
        const qreal end = list->property("originY").toReal() + list->property("contentHeight").toReal()
            + list->property("bottomMargin").toReal() - list->height();
        list->setProperty("contentY", std::min(end, list->property("contentY").toReal() + step));
        stalled.start(5s);
    });
    // A still scene paints no frames, so this one-pixel move brings the first swap; from then on
    // each swap triggers the next step.
    list->setProperty("contentY", list->property("contentY").toReal() + 1);
    stalled.start(5s);
    loop.exec();
    return intervals;
}

// Measures the openings first and the scrolling last, on the viewer that the final round leaves
// open.
void benchmarkInWindow(const Setup &setup)
{
    RootState root;
    QQmlApplicationEngine engine;
    QQuickWindow *window = bench::loadMainWindow(engine, root);
    if (!window) {
        std::printf("the app's window did not load\n");
        return;
    }
    FrameWatch frames(window, setup.clock);
    // The start folder loads asynchronously, so the log's row has to appear before it can be
    // clicked.
    frames.setMarks({[window, &setup] { return pageItem(window, QStringLiteral("entry:") + setup.name) != nullptr; }});
    if (!frames.waitForMark(0, 60s)) {
        std::printf("the folder with the log did not show\n");
        return;
    }
    QList<double> firstPaint, loadedToPaint;
    for (int round = 0; round < rounds; ++round) {
        const std::optional<Opening> opening = openLog(window, frames, setup);
        if (!opening) {
            std::printf("the log's text was not painted\n");
            return;
        }
        firstPaint.append(opening->firstPaintMs);
        loadedToPaint.append(opening->loadedToPaintMs);
        // Goes back to the folder between rounds only; after the last one the viewer stays open
        // for scrolling.
        if (round + 1 < rounds) {
            QTest::keyClick(window, Qt::Key_Escape);
            frames.setMarks({[window, &setup] { return pageItem(window, QStringLiteral("entry:") + setup.name); }});
            // The result is not needed: if the row did not come back, the next openLog finds none
            // and returns nothing.
            frames.waitForMark(0, 10s);
        }
    }
    std::printf("click on the row -> first text painted: median %.0f ms (%d rounds)\n", bench::median(firstPaint),
                rounds);
    std::printf("text decoded and in rows -> first text painted: median %.1f ms\n", bench::median(loadedToPaint));

    QQuickItem *list = pageItem(window, QStringLiteral("textRows"));
    std::printf("%s render loop; list %.0f px high, %lld rows\n", frames.rendersOnOwnThread() ? "threaded" : "basic",
                list->height(), static_cast<long long>(list->property("count").toInt()));
    printFrames("half a page per frame", scroll(frames, list, list->height() / 2, halfPageFrames));
    // The distance left after the first scroll. Spread over 600 frames, 960000 px make steps of
    // 1600 px; a shorter rest still moves at least one list height per frame.
    const qreal rest = list->property("contentHeight").toReal() - list->property("contentY").toReal();
    printFrames("fast drag to the end", scroll(frames, list, std::max(list->height(), rest / fastDragFrames),
                                               fastDragFrames * 4));
    std::printf("reached the end: %s\n", list->property("atYEnd").toBool() ? "yes" : "no");
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer clock;
    clock.start();
    bench::WindowBench bench(argc, argv);
    if (!bench.start())
        return 1;
    const QByteArray log = makeLog(logBytes);
    const QString path = bench.files().makeFileIn(QStringLiteral("registros"), QStringLiteral("servidor.log"), log);
    const QString folder = QFileInfo(path).path();
    const FilesConfig config = bench.configFor(folder);
    const Setup setup{config, folder, QStringLiteral("servidor.log"), clock};
    std::printf("== the text viewer on a %s log of %lld lines\n", qPrintable(bench::mebibytes(log.size())),
                static_cast<long long>(log.count('\n')));
    const int read = bench::runReportingFailure([&] {
        // Must come before benchmarkInWindow, which hands RootState no folder or login and yet
        // waits for the log's row.
        bench::rememberAsApp(config);
        QList<double> reads;
        for (int round = 0; round < rounds; ++round)
            reads.append(testing::await(timeRead(config, path, &clock)));
        std::printf("readBytes alone: median %.0f ms\n", bench::median(reads));
        return 0;
    });
    // A failed read ends the program here, before the decoding and window parts.
    if (read != 0)
        return read;
    QList<double> decodes;
    for (int round = 0; round < rounds; ++round) {
        const qint64 start = clock.nsecsElapsed();
        const DecodedText decoded = decodeText(log);
        // The time is taken before the row count is printed, so output stays out of it.
        decodes.append(msBetween(start, clock.nsecsElapsed()));
        if (round == 0)
            std::printf("%lld rows\n", static_cast<long long>(decoded.rows.size()));
    }
    std::printf("decoding and cutting into rows alone (off the GUI thread in the app): median %.0f ms\n",
                bench::median(decodes));
    benchmarkInWindow(setup);
    return 0;
}
