#include "browser_fixture.h"

#include "await_task.h"

#include "app/remote/http/audio_range_server.h"
#include "app/viewers/audio/audio_player_screen.h"
#include "app/viewers/audio/player_environment.h"
#include "async/thread_hop.h"
#include "host_process.h"
#include "wine.h"
#include "ssh/network_thread.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;

// The audio player in the real window, opened by clicking the file's row, playing from a real server through the
// app's own range server with a real player: play, pause, seeking, the end of the track, the keys, closing (which
// must close the remote file, also when it arrives after the screen has gone), and what a refused file or one with
// no sound shows.
class AudioPlayerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init()
    {
        useFreshCacheFolder();
        QTest::failOnWarning(QRegularExpression(u"^qrc:/"_s));
    }

    void fmt_data();
    void fmt();
    void playsPausesSeeksToEnd();
    void backwardSeeksKeepPlaying();
    void dragSeeksWhereBarIsLeft();
    void rapidSeeksStayWithinConnectionLimit();
    void keysAndTabReachControls();
    void closingDuringPlaybackClosesFile();
    void closingWhileOpeningClosesLateFile();
    void closingNeverWaitsForAStuckPlayer();
    void openFailureShowsReason_data();
    void openFailureShowsReason();

private:
    QByteArray m_tone;
};

namespace {

// A sine tone of that many seconds as a WAV file, made by sox: mono at 22.05 kHz, or CD quality.
QByteArray toneWav(int seconds, bool cdQuality = false)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"tone.wav"_s);
    HostProcess sox;
    sox.start(u"sox"_s, {u"-n"_s, u"-r"_s, cdQuality ? u"44100"_s : u"22050"_s, u"-c"_s, cdQuality ? u"2"_s : u"1"_s,
                         u"-b"_s, u"16"_s, path, u"synth"_s, QString::number(seconds), u"sine"_s, u"440"_s});
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small PNG picture: a file the player can decode that holds a picture and no sound.
QByteArray pictureOnly()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

AudioPlayerScreen *shownPlayer(AppHarness &app)
{
    QQuickItem *page = app.visibleItem(u"audioPlayerPage"_s);
    return page ? qobject_cast<AudioPlayerScreen *>(page->property("screen").value<QObject *>()) : nullptr;
}

bool settled(AudioPlayerScreen *player)
{
    return waitUntil(player, &ViewerScreen::statusChanged,
                     [player] { return player->status() != ViewerScreen::Status::Loading; });
}

// Clicks the file's row and waits for the player's load to settle; null when no player showed or it never settled.
AudioPlayerScreen *openPlayer(AppHarness &app, const QString &name)
{
    app.click(u"entry:"_s + name);
    AudioPlayerScreen *player = shownPlayer(app);
    return player && settled(player) ? player : nullptr;
}

template<typename Condition>
bool waitForProgress(AudioPlayerScreen *player, Condition done)
{
    return waitUntil(player, &AudioPlayerScreen::progressChanged, done);
}

// The same, once the player also knows the track's length; null when it did not come.
AudioPlayerScreen *openPlayerWithLength(AppHarness &app, const QString &name)
{
    AudioPlayerScreen *player = openPlayer(app, name);
    const bool known = player && waitForProgress(player, [player] { return player->seekMaximum() > 1; });
    return known ? player : nullptr;
}

bool waitForPlaying(AudioPlayerScreen *player, bool playing)
{
    return waitUntil(player, &AudioPlayerScreen::playingChanged, [=] { return player->playing() == playing; });
}

QString buttonIcon(AppHarness &app)
{
    QQuickItem *button = app.visibleItem(u"playPauseButton"_s);
    return button ? evaluateOn(button, u"icon.source.toString()"_s).toString() : QString();
}

bool withinWindow(AppHarness &app, const QString &objectName)
{
    QQuickItem *item = app.visibleItem(objectName);
    if (!item)
        return false;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRectF(0, 0, app.window()->width(), app.window()->height()).contains(box);
}

// Whether every file the server opened has been closed: each listing opens and closes one folder.
bool everyFileClosed(TestSshServer &server)
{
    const int closes = server.requestCount(u"close"_s) - server.requestCount(u"opendir"_s);
    return closes == server.requestCount(u"open"_s);
}

// Lists the folder again over the app's connection, which comes back only after every request sent before it.
bool roundTrip(AppHarness &app)
{
    BrowserScreen *browser = app.root().browserScreen();
    browser->pullToRefresh();
    return waitUntilIdle(browser);
}

// Waits until the page has gone from the window and its screen has been destroyed.
bool closePage(AppHarness &app, AudioPlayerScreen *player)
{
    const QPointer<AudioPlayerScreen> watched(player);
    QSignalSpy destroyed(player, &QObject::destroyed);
    app.pressKey(Qt::Key_Escape);
    return !watched || destroyed.wait(30000);
}

// One file on a fresh server, and the app's browser showing its folder.
struct ServedFile
{
    RemoteTree tree;
    TestSshServer server;
    std::unique_ptr<AppHarness> app;
};

// False, with the reason on the test's output, when the server or the browser did not come up.
bool serve(ServedFile &served, const QString &name, const QByteArray &bytes)
{
    served.tree.file(name, bytes);
    if (!startServer(served.server, ServerKind::AsyncSsh, served.tree.path())) {
        qWarning("%s", qPrintable(served.server.lastError()));
        return false;
    }
    served.app = openBrowser(configFor(served.server, served.tree.path()));
    return served.app != nullptr;
}

// Counts, on the test's thread, the connections the range server closed for being past its cap.
class RefusalCount
{
public:
    RefusalCount()
    {
        auto find = []() { return AudioRangeServer::instance(); };
        AudioRangeServer *server = testing::await(callOn(NetworkThread::instance().context(), std::move(find)));
        QObject::connect(server, &AudioRangeServer::connectionRefused, &m_receiver, [this] { ++m_count; },
                         Qt::QueuedConnection);
    }
    int count() const { return m_count; }

private:
    QObject m_receiver;
    int m_count = 0;
};

} // namespace

void AudioPlayerTest::initTestCase()
{
    keepPlayerOffProxies();
    m_tone = toneWav(3);
    QVERIFY(!m_tone.isEmpty());
}

void AudioPlayerTest::fmt_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << u"00:00"_s;
    QTest::newRow("under a second") << qint64(999) << u"00:00"_s;
    QTest::newRow("65 s") << qint64(65000) << u"01:05"_s;
    QTest::newRow("59:59") << qint64((59 * 60 + 59) * 1000) << u"59:59"_s;
    QTest::newRow("one hour: hours lead") << qint64(3600 * 1000) << u"1:00:00"_s;
    QTest::newRow("1 h 2 min 5 s") << qint64((3600 + 2 * 60 + 5) * 1000) << u"1:02:05"_s;
    QTest::newRow("100 min") << qint64(100 * 60 * 1000) << u"1:40:00"_s;
    QTest::newRow("ten hours") << qint64(10 * 3600 * 1000) << u"10:00:00"_s;
}

void AudioPlayerTest::fmt()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(AudioPlayerScreen::_fmt(milliseconds), text);
}

void AudioPlayerTest::playsPausesSeeksToEnd()
{
    SKIP_UNDER_WINE("its Media Foundation plays no http:// stream, which the player is given");
    ServedFile served;
    QVERIFY(serve(served, u"tone.wav"_s, m_tone));
    auto &[tree, server, app] = served;
    // The smallest window the app allows; layouts follow on the next frame.
    QSignalSpy framed(app->window(), &QQuickWindow::frameSwapped);
    app->window()->resize(320, 480);
    QVERIFY(framed.wait(30000));

    AudioPlayerScreen *player = openPlayer(*app, u"tone.wav"_s);
    QVERIFY(player);
    QCOMPARE(player->status(), ViewerScreen::Status::Loaded);
    QCOMPARE(app->text(u"viewerTitle"_s), u"tone.wav"_s);
    QVERIFY(waitForProgress(player, [player] { return player->durationText() == u"00:03"_s; }));
    QVERIFY(qAbs(player->seekMaximum() - 3000) < 50);
    QCOMPARE(player->positionText(), u"00:00"_s);
    QVERIFY(!player->playing());
    QVERIFY(buttonIcon(*app).endsWith(u"play-circle.svg"_s));
    for (const QString &control : {u"musicIcon"_s, u"seekBar"_s, u"positionText"_s, u"durationText"_s,
                                   u"playPauseButton"_s})
        QVERIFY2(withinWindow(*app, control), qPrintable(control));

    app->click(u"playPauseButton"_s);
    QVERIFY(waitForPlaying(player, true));
    QVERIFY(buttonIcon(*app).endsWith(u"pause-circle.svg"_s));
    QVERIFY(waitForProgress(player, [player] { return player->seekValue() > 200; }));

    app->click(u"playPauseButton"_s);
    QVERIFY(waitForPlaying(player, false));
    QVERIFY(buttonIcon(*app).endsWith(u"play-circle.svg"_s));

    // A tap on the middle of the bar seeks there.
    app->click(u"seekBar"_s);
    QVERIFY(waitForProgress(player, [player] { return qAbs(player->seekValue() - 1500) < 150; }));
    QCOMPARE(player->positionText(), u"00:01"_s);

    app->click(u"playPauseButton"_s);
    QVERIFY(waitForPlaying(player, true));
    QVERIFY(waitForPlaying(player, false));
    QVERIFY(buttonIcon(*app).endsWith(u"play-circle.svg"_s));
    QVERIFY2(player->seekValue() > 2500, qPrintable(QString::number(player->seekValue())));
    QVERIFY(player->seekValue() <= player->seekMaximum());
}

// A seek back during playback makes the player ask for earlier bytes again while the later ones are still being
// sent (the file is larger than the socket's queue): the sound must go on each time.
void AudioPlayerTest::backwardSeeksKeepPlaying()
{
    SKIP_UNDER_WINE("its Media Foundation plays no http:// stream, which the player is given");
    const QByteArray longTone = toneWav(20, true);
    QVERIFY(longTone.size() > 3 << 20);
    ServedFile served;
    QVERIFY(serve(served, u"tone.wav"_s, longTone));
    auto &[tree, server, app] = served;
    AudioPlayerScreen *player = openPlayer(*app, u"tone.wav"_s);
    QVERIFY(player);
    app->click(u"playPauseButton"_s);

    for (const double back : {100.0, 600.0, 0.0, 300.0, 50.0}) {
        QVERIFY(waitForProgress(player, [player] { return player->seekValue() > 1200; }));
        player->seek(back);
        QVERIFY2(waitForProgress(player, [=] { return player->playing() && player->seekValue() > back + 300; }),
                 qPrintable(u"stuck after seeking back to %1 ms"_s.arg(back)));
    }
}

// The bar follows the hand while the player catches up with the seeks; the last one is where playback stands.
void AudioPlayerTest::dragSeeksWhereBarIsLeft()
{
    SKIP_UNDER_WINE("its Media Foundation plays no http:// stream, which the player is given");
    ServedFile served;
    QVERIFY(serve(served, u"tone.wav"_s, m_tone));
    auto &[tree, server, app] = served;
    AudioPlayerScreen *player = openPlayerWithLength(*app, u"tone.wav"_s);
    QVERIFY(player);
    QQuickItem *bar = app->visibleItem(u"seekBar"_s);
    QVERIFY(bar);
    const auto pointAt = [bar](double fraction) {
        const double x = evaluateOn(bar, u"leftPadding + handle.width / 2 + %1 * (availableWidth - handle.width)"_s
                                             .arg(fraction)).toDouble();
        return bar->mapToScene(QPointF(x, bar->height() / 2)).toPoint();
    };

    QTest::mousePress(app->window(), Qt::LeftButton, {}, pointAt(0.1));
    for (const double fraction : {0.3, 0.5, 0.7, 0.9}) {
        // In steps, as a hand moves.
        for (double step = fraction - 0.15; step < fraction; step += 0.05)
            QTest::mouseMove(app->window(), pointAt(step));
        QTest::mouseMove(app->window(), pointAt(fraction));
        QVERIFY2(qAbs(bar->property("value").toDouble() - fraction * player->seekMaximum()) < 60,
                 qPrintable(u"%1 at %2"_s.arg(bar->property("value").toDouble()).arg(fraction)));
    }
    QTest::mouseRelease(app->window(), Qt::LeftButton, {}, pointAt(0.9));
    const double end = 0.9 * player->seekMaximum();
    QVERIFY(waitForProgress(player, [=] { return qAbs(player->seekValue() - end) < 60; }));
    QVERIFY(!player->playing());
}

// Each seek of the player opens a connection to the range server and drops the one before; a burst of them must
// stay within the server's cap, and playback goes on from the last.
void AudioPlayerTest::rapidSeeksStayWithinConnectionLimit()
{
    SKIP_UNDER_WINE("its Media Foundation plays no http:// stream, which the player is given");
    const QByteArray longTone = toneWav(20, true);
    ServedFile served;
    QVERIFY(serve(served, u"tone.wav"_s, longTone));
    auto &[tree, server, app] = served;
    AudioPlayerScreen *player = openPlayerWithLength(*app, u"tone.wav"_s);
    QVERIFY(player);
    RefusalCount refusals;
    app->click(u"playPauseButton"_s);
    QVERIFY(waitForProgress(player, [player] { return player->playing() && player->seekValue() > 200; }));

    for (int i = 0; i < 3 * AudioRangeServer::connectionLimit; ++i) {
        player->seek((i * 7919) % 18000);
        QCoreApplication::processEvents();
    }
    player->seek(5000);
    QVERIFY2(waitForProgress(player, [player] { return player->playing() && player->seekValue() > 5300; }),
             qPrintable(QString::number(player->seekValue())));
    roundTrip(*app);
    QCOMPARE(refusals.count(), 0);
}

void AudioPlayerTest::keysAndTabReachControls()
{
    SKIP_UNDER_WINE("its Media Foundation plays no http:// stream, which the player is given");
    ServedFile served;
    QVERIFY(serve(served, u"tone.wav"_s, m_tone));
    auto &[tree, server, app] = served;
    AudioPlayerScreen *player = openPlayerWithLength(*app, u"tone.wav"_s);
    QVERIFY(player);
    // The keyboard starts on play/pause, the screen's main control.
    QCOMPARE(app->window()->activeFocusItem()->objectName(), u"playPauseButton"_s);

    app->pressKey(Qt::Key_Right);
    QVERIFY(waitForProgress(player, [player] { return player->seekValue() == player->seekMaximum(); }));
    app->pressKey(Qt::Key_Left);
    QVERIFY(waitForProgress(player, [player] { return player->seekValue() == 0; }));
    app->pressKey(Qt::Key_Space);
    QVERIFY(waitForPlaying(player, true));
    app->pressKey(Qt::Key_Space);
    QVERIFY(waitForPlaying(player, false));

    // Tab goes round the page's controls, each with a name for a screen reader.
    QHash<QString, QString> reached;
    for (int i = 0; i < 4; ++i) {
        app->pressKey(Qt::Key_Tab);
        if (QQuickItem *focused = app->window()->activeFocusItem())
            reached.insert(focused->objectName(), evaluateOn(focused, u"Accessible.name"_s).toString());
    }
    QCOMPARE(reached.value(u"seekBar"_s), u"Posición"_s);
    QCOMPARE(reached.value(u"playPauseButton"_s), u"Reproducir"_s);
    QCOMPARE(reached.value(u"viewerBackButton"_s), u"Atrás"_s);

    // With the bar focused the arrows still move 5 seconds, not the bar's own tiny step.
    app->visibleItem(u"seekBar"_s)->forceActiveFocus();
    app->pressKey(Qt::Key_Right);
    QVERIFY(waitForProgress(player, [player] { return player->seekValue() == player->seekMaximum(); }));
}

void AudioPlayerTest::closingDuringPlaybackClosesFile()
{
    SKIP_UNDER_WINE("its Media Foundation plays no http:// stream, which the player is given");
    ServedFile served;
    QVERIFY(serve(served, u"tone.wav"_s, m_tone));
    auto &[tree, server, app] = served;
    AudioPlayerScreen *player = openPlayer(*app, u"tone.wav"_s);
    QVERIFY(player);
    app->click(u"playPauseButton"_s);
    QVERIFY(waitForProgress(player, [player] { return player->seekValue() > 200; }));
    QVERIFY(!everyFileClosed(server));

    QVERIFY(closePage(*app, player));
    QCOMPARE(stackDepth(*app), 1);
    QVERIFY(roundTrip(*app));
    QVERIFY(everyFileClosed(server));
}

// The file is opened only after the screen has gone: the source that arrives late is closed all the same.
void AudioPlayerTest::closingWhileOpeningClosesLateFile()
{
    ServedFile served;
    QVERIFY(serve(served, u"tone.wav"_s, m_tone));
    auto &[tree, server, app] = served;
    QVERIFY(server.addFault({u"open"_s, tree.path(u"tone.wav"_s), u"hold"_s, 1, 1}));

    app->click(u"entry:tone.wav"_s);
    AudioPlayerScreen *player = shownPlayer(*app);
    QVERIFY(player);
    QCOMPARE(player->status(), ViewerScreen::Status::Loading);
    QVERIFY(closePage(*app, player));

    // Each listing is a real round trip on the connection; the held open is answered a second later.
    QDeadlineTimer deadline(30000);
    while (!(server.requestCount(u"open"_s) == 1 && everyFileClosed(server)) && !deadline.hasExpired())
        QVERIFY(roundTrip(*app));
    QVERIFY(everyFileClosed(server));
    QCOMPARE(server.requestCount(u"open"_s), 1);
}

// A player stuck on its thread (a seek waits there until the pipeline has fetched from the new place, which may wait
// on a network that no longer answers) never holds the window: the screen closes while the player is still stuck,
// and the player lets go of the file once its thread is free again.
void AudioPlayerTest::closingNeverWaitsForAStuckPlayer()
{
    ServedFile served;
    QVERIFY(serve(served, u"tone.wav"_s, m_tone));
    auto &[tree, server, app] = served;
    AudioPlayerScreen *player = openPlayer(*app, u"tone.wav"_s);
    QVERIFY(player);
    const auto stuck = std::make_shared<QSemaphore>();
    player->_player.onPlayerThread([stuck](QMediaPlayer &) { stuck->acquire(); });
    // Frees the player's thread after a long while in any case, so that a close that waits for it ends too.
    const auto closed = std::make_shared<QSemaphore>();
    const auto freedLate = std::make_shared<std::atomic<bool>>(false);
    std::thread freer([stuck, closed, freedLate] {
        *freedLate = !closed->tryAcquire(1, 60000);
        stuck->release();
    });

    const bool pageClosed = closePage(*app, player);
    closed->release();
    freer.join();
    QVERIFY(pageClosed);
    QVERIFY2(!*freedLate, "closing the screen waited for the player's thread");
    QVERIFY(AudioPlayback::waitForClosedPlayers(std::chrono::seconds(30)));
    QVERIFY(roundTrip(*app));
    QVERIFY(everyFileClosed(server));
}

void AudioPlayerTest::openFailureShowsReason_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("refused by the server") << u"refuse"_s << QByteArray("RIFF") << u"^No se pudo abrir el audio: Permission denied$"_s;
    QTest::newRow("not audio") << QString() << QByteArray(4096, 'z') << u"^No se pudo abrir el audio: .+"_s;
    QTest::newRow("a picture, no audio track") << QString() << pictureOnly()
                                                 << u"^No se pudo abrir el audio: el archivo no contiene audio$"_s;
}

void AudioPlayerTest::openFailureShowsReason()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    if (fault.isEmpty()) // the player's own reason, which it gives once it has read the stream
        SKIP_UNDER_WINE("its Media Foundation plays no http:// stream, which the player is given");
    ServedFile served;
    QVERIFY(serve(served, u"song.wav"_s, content));
    auto &[tree, server, app] = served;
    if (!fault.isEmpty())
        QVERIFY(server.addFault({u"open"_s, tree.path(u"song.wav"_s), fault, 0, 1}));

    AudioPlayerScreen *player = openPlayer(*app, u"song.wav"_s);
    QVERIFY(player);
    QCOMPARE(player->status(), ViewerScreen::Status::Failed);
    QVERIFY2(QRegularExpression(message).match(app->text(u"viewerError"_s)).hasMatch(),
             qPrintable(app->text(u"viewerError"_s)));
    QVERIFY(!app->visibleItem(u"playPauseButton"_s));
    QVERIFY(!app->visibleItem(u"seekBar"_s));
}

int main(int argc, char *argv[])
{
    keepPlayerOffProxies();
    QApplication app(argc, argv);
    setUpAppStyle();
    AudioPlayerTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "audio_player_test.moc"
