#include "await_task.h"
#include "browser_fixture.h"

#include "app/remote/http/audio_range_server.h"
#include "app/remote/sftp_audio_source.h"
#include "app/remote/sftp_browser_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPointer>
#include <QQuickWindow>
#include <QThread>
#include <QTcpSocket>
#include <QtTest>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

// Quitting the app while its network work runs: the real app, in a process of its own, with its window closed as
// a user closes it; the process must end cleanly, sanitizers included.

namespace {

const QString busyAppArgument = u"--quit-while-busy"_s;

// What the busy app needs to know, handed over through its environment.
const char *const hostVariable = "ORVIK_QUIT_TEST_HOST";
const char *const portVariable = "ORVIK_QUIT_TEST_PORT";
const char *const passwordVariable = "ORVIK_QUIT_TEST_PASSWORD";
const char *const folderVariable = "ORVIK_QUIT_TEST_FOLDER";

QCoro::Task<void> disposeUnawaited(std::shared_ptr<SftpAudioSource> source)
{
    try {
        co_await source->dispose();
    } catch (...) {
        // on a connection already gone: nobody waits for it
    }
}

// An audio file as the player streams it: the source published on the range server and a client that asked for its
// bytes. Let go as the player's screen lets go of it when it closes: withdrawn, and closed without waiting.
class HeldAudioStream
{
public:
    HeldAudioStream(SftpBrowserService &service, const QString &path)
        : m_source(testing::await(service.openAudio(path)))
    {
        const QUrl address = testing::await(AudioRangeServer::publish(m_source));
        m_player.connectToHost(address.host(), quint16(address.port()));
        m_player.write("GET " + address.path().toLatin1() + " HTTP/1.1\r\nHost: " + address.authority().toLatin1()
                       + "\r\n\r\n");
    }

    ~HeldAudioStream()
    {
        AudioRangeServer::withdraw(*m_source);
        disposeUnawaited(m_source);
    }

private:
    std::shared_ptr<SftpAudioSource> m_source;
    QTcpSocket m_player;
};

// The app over the server, its browser on a folder whose listing, whose sub-folder's walk, whose file's read and
// whose song's stream all wait for the server. Closes its window when told on its standard input, then ends as the
// app ends.
int runBusyApp(int argc, char *argv[])
{
    QApplication application(argc, argv);
    setUpAppStyle();
    useFreshCacheFolder();
    const QString folder = qEnvironmentVariable(folderVariable);
    const QString host = qEnvironmentVariable(hostVariable);
    const FilesConfig config(host, qEnvironmentVariableIntValue(portVariable), u"orviktest"_s,
                             qEnvironmentVariable(passwordVariable), folder);
    // Cached rows show at once, so the sub-folder's walk starts while the fresh listing waits.
    seedListing(host + u':' + folder, {{u"sub"_s, true, 0}, {u"notes.txt"_s, false, 4}});
    std::unique_ptr<AppHarness> app = openApp(config);
    if (!app->waitForRoute(RootState::Route::Browsing))
        return 2;
    app->root().service()->readBytes(folder + u"/notes.txt"_s, 4);
    const HeldAudioStream song(*app->root().service(), folder + u"/song.mp3"_s);

    // Read on a thread of its own: Windows cannot watch a pipe with a socket notifier.
    const QPointer<QQuickWindow> window = app->window();
    const std::unique_ptr<QThread> quitOrder(QThread::create([window] {
        char line[64];
        if (std::fgets(line, sizeof line, stdin))
            QMetaObject::invokeMethod(window.data(), &QWindow::close, Qt::QueuedConnection);
    }));
    quitOrder->start();
    const int status = application.exec();
    quitOrder->wait(); // ended by the line, or by the end of the input when the test lets go of the process
    return status;
}

} // namespace

class ShutdownTest : public QObject
{
    Q_OBJECT

private slots:
    void quitWhileListingWalkReadAndAudioWait();
};

void ShutdownTest::quitWhileListingWalkReadAndAudioWait()
{
    RemoteTree tree;
    tree.folder(u"sub"_s);
    tree.file(u"sub/a"_s, 10);
    tree.file(u"notes.txt"_s, QByteArrayLiteral("hola"));
    tree.file(u"song.mp3"_s, 100000);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    for (const auto &[kind, path] : {std::pair(u"opendir"_s, tree.path()), std::pair(u"opendir"_s, tree.path(u"sub"_s)),
                                     std::pair(u"open"_s, tree.path(u"notes.txt"_s)),
                                     std::pair(u"read"_s, tree.path(u"song.mp3"_s))})
        QVERIFY(server.addFault({kind, path, u"hold"_s, heldPastEveryAttempt, 0}));

    QProcess busyApp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(hostVariable), server.host());
    environment.insert(QString::fromLatin1(portVariable), QString::number(server.port()));
    environment.insert(QString::fromLatin1(passwordVariable), server.password());
    environment.insert(QString::fromLatin1(folderVariable), tree.path());
    busyApp.setProcessEnvironment(environment);
    busyApp.start(QCoreApplication::applicationFilePath(), {busyAppArgument});
    QVERIFY(busyApp.waitForStarted());
    // The listing and the walk list folders, the read opens the file, the stream reads the song: all four wait for
    // the server now.
    QVERIFY(server.waitForRequests(u"opendir"_s, 2));
    QVERIFY(server.waitForRequests(u"open"_s, 2));
    QVERIFY(server.waitForRequests(u"read"_s, 1));

    QElapsedTimer quitting;
    quitting.start();
    busyApp.write("quit\n");
    QVERIFY(busyApp.waitForFinished(120000));
    qInfo("the app ended %lld ms after its window was closed", quitting.elapsed());
    const QString errors = QString::fromUtf8(busyApp.readAllStandardError());
    QVERIFY2(busyApp.exitStatus() == QProcess::NormalExit && busyApp.exitCode() == 0, qPrintable(errors));
    for (const QString &fault : {u"Sanitizer"_s, u"runtime error"_s, u"QSocketNotifier"_s, u"QObject"_s})
        QVERIFY2(!errors.contains(fault), qPrintable(errors));
}

int main(int argc, char *argv[])
{
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == busyAppArgument)
        return runBusyApp(argc, argv);
    QApplication application(argc, argv);
    setUpAppStyle();
    ShutdownTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "shutdown_test.moc"
