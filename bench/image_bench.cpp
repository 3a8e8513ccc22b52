// The picture viewer with a picture of nearly 50 MiB (random noise, which no format compresses), against a
// throwaway OpenSSH server on 127.0.0.1, in the app's real window under Xvfb: the decode alone, the read alone,
// and in the window the time from the click on the file's row to the first frame that paints the picture, with
// the longest gap between two frames meanwhile (the spinner turns all along, so every gap is a frame the window
// could not paint). Run through `bench/run.sh image`.
#include "app_window.h"
#include "bench_files.h"
#include "bench_measure.h"
#include "frame_watch.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"
#include "app/root/root.h"
#include "app/viewers/image/image_viewer_screen.h"
#include "app/viewers/image/picture_decoder.h"
#include "securestore/secure_store.h"
#include "test_servers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

// Shared by the decode, read and window measurements, so each median is over the same number of
// runs.
constexpr int rounds = 3;

// The file name also serves to find the row in the app's list, and its extension tells convert
// which format to write.
struct Sample
{
    QString name;
    QStringList convertArguments; // ImageMagick's, before the output file
};

// Noise at 3 bytes a pixel: 4096 × 4096 makes a PNG of about 48 MiB; a JPEG of noise at quality 100 takes about
// 3.3 bytes a pixel.
const QList<Sample> samples{
    {QStringLiteral("ruido.png"), {QStringLiteral("-size"), QStringLiteral("4096x4096"), QStringLiteral("xc:"),
                                  QStringLiteral("+noise"), QStringLiteral("Random"), QStringLiteral("-depth"),
                                  QStringLiteral("8")}},
    {QStringLiteral("ruido.jpg"), {QStringLiteral("-size"), QStringLiteral("3900x3900"), QStringLiteral("xc:"),
                                  QStringLiteral("+noise"), QStringLiteral("Random"), QStringLiteral("-quality"),
                                  QStringLiteral("100")}},
};

// QProcess::execute() returns a negative value when the program cannot start or crashes, so a
// missing convert counts as a failure here too.
bool makeSample(const Sample &sample, const QString &path)
{
    const int status = QProcess::execute(QStringLiteral("convert"), sample.convertArguments + QStringList{path});
    return status == 0 && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
}

// Decodes on the calling thread from bytes already in memory, so neither disk, network nor window
// is in the time.
void benchmarkDecode(const QByteArray &bytes)
{
    QList<double> times;
    QElapsedTimer clock;
    QSize size;
    for (int round = 0; round < rounds; ++round) {
        clock.start();
        const QImage picture = decodePicture(bytes);
        times.append(clock.nsecsElapsed() / 1e6);
        size = picture.size();
    }
    std::printf("decode alone (worker thread's work): %d x %d from %s, median %.0f ms of %d\n", size.width(),
                size.height(), qPrintable(bench::mebibytes(bytes.size())), bench::median(times), rounds);
}

// The bytes are dropped and only the time is kept. The caller's service is used for every round,
// so this does not measure a new service each time.
void benchmarkRead(SftpBrowserService &service, const QString &path)
{
    QList<double> times;
    QElapsedTimer clock;
    for (int round = 0; round < rounds; ++round) {
        clock.start();
        testing::await(service.readBytes(path, ImageViewerScreen::maxFileSize));
        times.append(clock.nsecsElapsed() / 1e6);
    }
    std::printf("read alone through the service: median %.0f ms\n", bench::median(times));
}

struct Opening
{
    double paintedMs = 0; // click → first frame with the picture
    double longestGapMs = 0; // between two frames from the click to that one
    double lastGapMs = 0; // the gap before the frame that first paints the picture (its upload)
};

// Null when there is no current page, or when the page's "screen" is not an image viewer; callers
// use that to tell whether the viewer is showing.
ImageViewerScreen *shownViewer(QQuickWindow *window)
{
    QQuickItem *page = bench::currentPage(window);
    return page ? qobject_cast<ImageViewerScreen *>(page->property("screen").value<QObject *>()) : nullptr;
}

// Clicks the row and waits for the mark, then works out the gaps from the swap times collected
// meanwhile. Nothing is returned if the row is not built or the picture is not painted within 60
// seconds.
std::optional<Opening> openPicture(QQuickWindow *window, FrameWatch &frames, const QElapsedTimer &clock,
                                   const QString &name)
{
    const QQuickItem *row = bench::builtRow(bench::entryList(bench::currentPage(window)), name);
    if (!row)
        return std::nullopt;
    QList<qint64> swaps;
    // The context object of the connection below. Its end on return disconnects the lambda, which
    // writes to the local swaps by reference; being declared after swaps, it is also destroyed
    // first.
    QObject connections;
    QObject::connect(&frames, &FrameWatch::frameSwapped, &connections, [&swaps](qint64 at) { swaps.append(at); });
    // Set before the click, so that no frame after it goes unchecked. Loaded alone is not enough:
    // the picture item must also exist and be visible when the scene is handed over.
    frames.setMarks({[window] {
        const ImageViewerScreen *viewer = shownViewer(window);
        const QQuickItem *picture = bench::findItem(bench::currentPage(window), QStringLiteral("picture"));
        return viewer && viewer->status() == ViewerScreen::Status::Loaded && picture && picture->isVisible();
    }});
    // Read before the click is sent, so that work done while the click is being handled counts as
    // well.
    const qint64 start = clock.nsecsElapsed();
    QTest::mouseClick(window, Qt::LeftButton, {}, row->mapToScene(row->boundingRect().center()).toPoint());
    const std::optional<qint64> painted = frames.waitForMark(0, 60s);
    if (!painted)
        return std::nullopt;
    Opening opening{(*painted - start) / 1e6, 0, 0};
    // The first gap runs from the click. With swaps 16, 33 and 180 ms after it and the picture in
    // the last, the gaps are 16, 17 and 147 ms, so both the last and the longest are 147.
    qint64 previous = start;
    for (qint64 at : swaps) {
        // Frames swapped after the painted one may have been delivered too; the painted one itself
        // has an equal time and is still counted.
        if (at > *painted)
            break;
        opening.lastGapMs = (at - previous) / 1e6;
        opening.longestGapMs = std::max(opening.longestGapMs, opening.lastGapMs);
        previous = at;
    }
    return opening;
}

// Leaves the viewer and waits up to 10 seconds for its destruction, so that the next round does
// not find the old one still loaded. The QPointer turns null when the viewer is destroyed, which
// is what the result reports.
bool goBack(QQuickWindow *window)
{
    QPointer<ImageViewerScreen> viewer = shownViewer(window);
    QMetaObject::invokeMethod(bench::currentPage(window), "goBack");
    QEventLoop loop;
    if (viewer)
        QObject::connect(viewer, &QObject::destroyed, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so a timeout still pending when this function returns is
    // cancelled with it.
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    if (viewer)
        loop.exec();
    return !viewer;
}

// Loads the app's window anew for each sample, then opens the picture and goes back, round after
// round. The first failure ends this sample's measurement without printing medians.
void benchmarkInWindow(const QString &name, const QElapsedTimer &clock)
{
    // Declared before the engine so that it outlives it, as the window is loaded with this state.
    RootState root;
    QQmlApplicationEngine engine;
    QQuickWindow *window = bench::loadMainWindow(engine, root);
    if (!window) {
        std::printf("the app's window did not load\n");
        return;
    }
    FrameWatch frames(window, clock);
    // openPicture() gives up at once when the row is not built, so the rows have to be on screen
    // before the first round.
    frames.setMarks({[window, name] {
        return bench::builtRow(bench::entryList(bench::currentPage(window)), name) != nullptr;
    }});
    if (!frames.waitForMark(0, 60s)) {
        std::printf("the folder's rows did not show\n");
        return;
    }
    QList<double> painted, longest, last;
    for (int round = 1; round <= rounds; ++round) {
        const std::optional<Opening> opening = openPicture(window, frames, clock, name);
        if (!opening) {
            std::printf("the picture was not painted within 60 s\n");
            return;
        }
        std::printf("round %d: picture painted %.0f ms after the click; longest frame gap %.1f ms; the frame "
                    "that first paints it came %.1f ms after the one before (%s)\n",
                    round, opening->paintedMs, opening->longestGapMs, opening->lastGapMs,
                    frames.rendersOnOwnThread() ? "threaded render loop" : "basic render loop");
        painted.append(opening->paintedMs);
        longest.append(opening->longestGapMs);
        last.append(opening->lastGapMs);
        if (!goBack(window)) {
            std::printf("going back did not dispose of the viewer\n");
            return;
        }
    }
    std::printf("median in the window: painted %.0f ms, longest frame gap %.1f ms, gap before the first "
                "picture frame %.1f ms\n", bench::median(painted), bench::median(longest), bench::median(last));
}

} // namespace

// Makes all the samples first, then takes each through decode, read and window in turn. A failed
// start or sample ends the run with status 1 before anything is measured.
int main(int argc, char *argv[])
{
    // Started once and not restarted: FrameWatch holds a reference to it, and click and swap times
    // are compared on it.
    QElapsedTimer clock;
    clock.start();
    bench::WindowBench bench(argc, argv);
    if (!bench.start())
        return 1;
    const QString folder = bench.files().path();
    for (const Sample &sample : samples) {
        if (!makeSample(sample, folder + u'/' + sample.name)) {
            std::fprintf(stderr, "ImageMagick's convert did not make %s\n", qPrintable(sample.name));
            return 1;
        }
    }
    const FilesConfig config = bench.configFor(folder);
    return bench::runReportingFailure([&] {
        bench::rememberAsApp(config);
        SftpBrowserService service(config);
        for (const Sample &sample : samples) {
            const QString path = folder + u'/' + sample.name;
            // Read straight from the local folder, so that the decode measurement does not depend
            // on the service.
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            // Only reports whether the sample fits; a larger one is still measured. The 4096 ×
            // 4096 PNG holds 50331648 bytes of pixels, which leaves about 2 MB for the format's
            // overhead. The limit in the text is written out, while the comparison uses
            // maxFileSize, so the two must be changed together.
            std::printf("== %s: %lld bytes (%s the 52428800-byte limit)\n", qPrintable(sample.name),
                        qint64(bytes.size()), bytes.size() <= ImageViewerScreen::maxFileSize ? "within" : "ABOVE");
            benchmarkDecode(bytes);
            benchmarkRead(service, path);
            benchmarkInWindow(sample.name, clock);
        }
        // Closed once, after the last sample, because the read measurements of all samples share
        // this service.
        testing::await(service.close());
        return 0;
    });
}
