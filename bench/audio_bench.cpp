// The audio player in the app's real window under Xvfb, against a throwaway OpenSSH server on 127.0.0.1, reached
// directly and through a proxy that delays every byte by 10 ms each way: from pressing play to the first position
// the player reports, from a seek during playback to the first position past the seek (the sound resumed), and the
// longest gap between two frames, the window asking for one after each, while the bar is dragged through 20 seeks.
// Then, against the asyncssh server, which counts SFTP reads, what a whole play fetches against the file's size. Run
// through `bench/run.sh audio`.
#include "app_window.h"
#include "bench_files.h"
#include "bench_measure.h"
#include "bench_report.h"
#include "delay_proxy.h"
#include "frame_watch.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"
#include "app/root/root.h"
#include "app/viewers/audio/audio_player_screen.h"
#include "app/viewers/audio/player_environment.h"
#include "securestore/secure_store.h"
#include "test_servers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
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

constexpr int rounds = 5;
constexpr int rapidSeeks = 20;
const QString longTone = QStringLiteral("tono.wav");
const QString shortTone = QStringLiteral("corto.wav");

// A stereo 44.1 kHz sine tone of that many seconds, made by sox, readable by the server's user.
bool makeTone(const QString &path, int seconds)
{
    const int status = QProcess::execute(
        QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"),
                                path, QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                                QStringLiteral("440")});
    return status == 0 && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
}

// Runs the event loop until `done` holds, checking after each `signal`; false after `limit`.
template<typename Object, typename Signal, typename Condition>
bool waitFor(const Object *sender, Signal signal, Condition done, std::chrono::milliseconds limit = 30s)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

AudioPlayerScreen *shownPlayer(QQuickWindow *window)
{
    QQuickItem *page = bench::currentPage(window);
    return page ? qobject_cast<AudioPlayerScreen *>(page->property("screen").value<QObject *>()) : nullptr;
}

AudioPlayerScreen *openPlayer(QQuickWindow *window, const QString &name)
{
    const QQuickItem *row = bench::builtRow(bench::entryList(bench::currentPage(window)), name);
    if (!row)
        return nullptr;
    QTest::mouseClick(window, Qt::LeftButton, {}, row->mapToScene(row->boundingRect().center()).toPoint());
    AudioPlayerScreen *player = shownPlayer(window);
    const auto loaded = [player] { return player->status() == ViewerScreen::Status::Loaded; };
    const bool ready = player && waitFor(player, &ViewerScreen::statusChanged, loaded)
                       && waitFor(player, &AudioPlayerScreen::progressChanged, [player] { return player->seekMaximum() > 1; });
    return ready ? player : nullptr;
}

bool goBack(QQuickWindow *window)
{
    QPointer<AudioPlayerScreen> player = shownPlayer(window);
    QMetaObject::invokeMethod(bench::currentPage(window), "goBack");
    if (player)
        waitFor(player.data(), &QObject::destroyed, [&player] { return player.isNull(); }, 10s);
    return player.isNull();
}

struct Round
{
    double playMs = 0; // play → first position reported
    double seekMs = 0; // seek while playing → first position past it
    double dragGapMs = 0; // longest frame gap while 20 seeks follow one another, until the sound resumes
};

// Whether the player reports a position past `target`: the sound goes on from there.
bool resumedPast(AudioPlayerScreen *player, double target, std::chrono::milliseconds limit = 30s)
{
    return waitFor(player, &AudioPlayerScreen::progressChanged,
                   [player, target] { return player->playing() && player->seekValue() > target + 1; }, limit);
}

std::optional<double> dragGap(QQuickWindow *window, AudioPlayerScreen *player, FrameWatch &frames,
                             const QElapsedTimer &clock)
{
    QList<qint64> swaps;
    QObject connections;
    // Each frame asks for the next, as an animation would: a window with nothing new to show draws nothing, and
    // a gap must tell a held GUI thread, not an idle window waiting for the sound to resume.
    QObject::connect(&frames, &FrameWatch::frameSwapped, &connections, [&swaps, window](qint64 at) {
        swaps.append(at);
        window->update();
    });
    window->update();
    const double maximum = player->seekMaximum();
    const qint64 start = clock.nsecsElapsed();
    double target = 0;
    // One seek a frame, as a hand dragging the bar makes them.
    for (int i = 0; i < rapidSeeks; ++i) {
        target = maximum * (0.2 + 0.6 * i / rapidSeeks);
        player->seek(target);
        QTest::qWait(16);
    }
    if (!resumedPast(player, target))
        return std::nullopt;
    double longest = 0;
    qint64 previous = start;
    for (qint64 at : swaps) {
        longest = std::max(longest, (at - previous) / 1e6);
        previous = at;
    }
    return std::max(longest, (clock.nsecsElapsed() - previous) / 1e6);
}

std::optional<Round> measureRound(QQuickWindow *window, FrameWatch &frames, const QElapsedTimer &clock)
{
    AudioPlayerScreen *player = openPlayer(window, longTone);
    if (!player)
        return std::nullopt;
    Round round;
    QElapsedTimer timer;
    timer.start();
    player->togglePlayback();
    if (!waitFor(player, &AudioPlayerScreen::progressChanged, [player] { return player->seekValue() > 0; }))
        return std::nullopt;
    round.playMs = timer.nsecsElapsed() / 1e6;

    const double middle = player->seekMaximum() / 2;
    timer.start();
    player->seek(middle);
    if (!resumedPast(player, middle))
        return std::nullopt;
    round.seekMs = timer.nsecsElapsed() / 1e6;

    const std::optional<double> gap = dragGap(window, player, frames, clock);
    if (!gap)
        return std::nullopt;
    round.dragGapMs = *gap;
    return goBack(window) ? std::optional<Round>(round) : std::nullopt;
}

QList<bench::ReportRow> benchmarkLink(const QString &link, const QElapsedTimer &clock)
{
    RootState root;
    QQmlApplicationEngine engine;
    QQuickWindow *window = bench::loadMainWindow(engine, root);
    if (!window) {
        std::printf("the app's window did not load\n");
        return {};
    }
    FrameWatch frames(window, clock);
    frames.setMarks({[window] { return bench::builtRow(bench::entryList(bench::currentPage(window)), longTone); }});
    if (!frames.waitForMark(0, 60s)) {
        std::printf("the folder's rows did not show\n");
        return {};
    }
    QList<double> play, seek, gap;
    for (int i = 1; i <= rounds; ++i) {
        const std::optional<Round> round = measureRound(window, frames, clock);
        if (!round) {
            std::printf("%s round %d: the player did not play, seek or close within 30 s\n", qPrintable(link), i);
            return {};
        }
        std::printf("%s round %d: play → position %.0f ms; seek → playing past it %.0f ms; longest frame gap over "
                    "%d seeks %.1f ms\n", qPrintable(link), i, round->playMs, round->seekMs, rapidSeeks,
                    round->dragGapMs);
        play.append(round->playMs);
        seek.append(round->seekMs);
        gap.append(round->dragGapMs);
    }
    const auto row = [&link](const QString &measure, double value, double goal, const QString &unit) {
        return bench::ReportRow{link + u' ' + measure, QString::number(value, 'f', 0) + u' ' + unit, QString(),
                                value / goal, QStringLiteral("<= ") + QString::number(goal) + u' ' + unit, value <= goal};
    };
    return {row(QStringLiteral("play → sound"), bench::median(play), 300, QStringLiteral("ms")),
            row(QStringLiteral("seek → sound"), bench::median(seek), 300, QStringLiteral("ms")),
            row(QStringLiteral("frame gap, 20 seeks"), bench::median(gap), 50, QStringLiteral("ms"))};
}

// A whole play of the short tone against the asyncssh server, which counts the SFTP reads. Each read asks for at most
// the length OpenSSH's sftp-server allows (its limits extension, which the client adopts), so reads × that length
// bounds the bytes fetched from above.
QList<bench::ReportRow> benchmarkBytesFetched(const BenchFiles &files)
{
    TestSshServer server;
    if (!server.start({TestSshServer::Kind::AsyncSsh, files.path()})) {
        std::printf("the asyncssh server did not start: %s\n", qPrintable(server.lastError()));
        return {};
    }
    const FilesConfig config(server.host(), server.port(), server.username(), server.password(), files.path());
    testing::await(config.save(SecureStore::app()));
    RootState root;
    QQmlApplicationEngine engine;
    QQuickWindow *window = bench::loadMainWindow(engine, root);
    QElapsedTimer clock;
    clock.start();
    FrameWatch frames(window, clock);
    frames.setMarks({[window] { return bench::builtRow(bench::entryList(bench::currentPage(window)), shortTone); }});
    if (!window || !frames.waitForMark(0, 60s))
        return {};
    const int readsBefore = server.requestCount(QStringLiteral("read"));
    AudioPlayerScreen *player = openPlayer(window, shortTone);
    if (!player)
        return {};
    player->togglePlayback();
    const bool ended = waitFor(player, &AudioPlayerScreen::playingChanged, [player] { return player->playing(); })
                       && waitFor(player, &AudioPlayerScreen::playingChanged, [player] { return !player->playing(); }, 60s);
    goBack(window);
    if (!ended)
        return {};
    const qint64 size = QFileInfo(files.path() + u'/' + shortTone).size();
    constexpr qint64 largestRead = 256 * 1024 - 1024;
    const qint64 fetched = qint64(server.requestCount(QStringLiteral("read")) - readsBefore) * largestRead;
    std::printf("whole play of %s: %d reads, at most %s fetched for a file of %s\n", qPrintable(shortTone),
                server.requestCount(QStringLiteral("read")) - readsBefore, qPrintable(bench::mebibytes(fetched)),
                qPrintable(bench::mebibytes(size)));
    return {{QStringLiteral("bytes fetched, whole play"), bench::mebibytes(fetched), bench::mebibytes(size),
             double(fetched) / size, QStringLiteral("<= 1.2x"), fetched <= size * 1.2}};
}

} // namespace

int main(int argc, char *argv[])
{
    keepPlayerOffProxies();
    QElapsedTimer clock;
    clock.start();
    bench::WindowBench bench(argc, argv);
    if (!bench.start())
        return 1;
    BenchFiles &files = bench.files();
    const TestSshServer &server = bench.server();
    if (!makeTone(files.path() + u'/' + longTone, 20) || !makeTone(files.path() + u'/' + shortTone, 4)) {
        std::fprintf(stderr, "sox did not make the tones\n");
        return 1;
    }
    DelayProxy proxy;
    if (!proxy.start(server.port(), 10)) {
        std::fprintf(stderr, "the delay proxy did not start: %s\n", qPrintable(proxy.lastError()));
        return 1;
    }
    return bench::runReportingFailure([&] {
        QList<bench::ReportRow> rows;
        for (const auto &[link, port] : {std::pair{QStringLiteral("loopback"), server.port()},
                                         std::pair{QStringLiteral("10 ms proxy"), proxy.port()}}) {
            bench::rememberAsApp(bench.configFor(files.path(), port));
            rows += benchmarkLink(link, clock);
        }
        rows += benchmarkBytesFetched(files);
        bench::printTable(rows);
        return 0;
    });
}
