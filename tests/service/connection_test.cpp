#include "failure_text.h"
#include "app/remote/host_key_trust.h"
#include "heap_in_use.h"
#include "random_bytes.h"
#include "service_fixture.h"
#include "silent_relay.h"
#include "test_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

// Connections as they are out there: IPv6 literals, servers that stall or talk while the connection starts, links
// that die without a word, noise on the channel's stderr, and walks that no longer need what they asked for.

using namespace std::chrono_literals;

namespace {

// Far more than any step takes on a loaded machine, far less than the transport's own.
constexpr auto startLimit = 3s;

SftpBrowserService::ConnectionTimes connectionTimes(std::chrono::milliseconds keepAliveInterval,
                                                    std::chrono::milliseconds probeAnswerLimit)
{
    return {std::chrono::seconds(30), keepAliveInterval, probeAnswerLimit};
}

} // namespace

class ConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void ipv6Literals_data();
    void ipv6Literals();
    void stallWhileStarting_data();
    void stallWhileStarting();
    void shellThatPrintsIsQuoted();
    void silentlyDeadLinkCostsOneReconnect_data();
    void silentlyDeadLinkCostsOneReconnect();
    void busySlowLinkSurvivesProbes();
    void stderrNoiseIsDropped();
    void walkGivesUpListingsItNoLongerNeeds();
};

void ConnectionTest::ipv6Literals_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("bare") << QStringLiteral("::1");
    QTest::newRow("in brackets") << QStringLiteral("[::1]");
}

// The host is used as typed: the host key is remembered under it.
void ConnectionTest::ipv6Literals()
{
    QFETCH(QString, host);
    RemoteTree tree;
    tree.file(QStringLiteral("a"), 5);
    TestSshServer server;
    TestSshServer::Options options;
    options.kind = ServerKind::OpenSsh;
    options.ipv6Only = true;
    QVERIFY2(server.start(options), qPrintable(server.lastError()));
    SecureStore &store = freshStore();
    SftpBrowserService service(FilesConfig(host, server.port(), server.username(), server.password(), QString()),
                               store);

    QCOMPARE(testing::await(service.list(tree.path())), (QList<BrowserEntry>{{QStringLiteral("a"), false, 5}}));
    QVERIFY(testing::await(store.read(hostKeyStoreKey(host, server.port()))).has_value());
}

void ConnectionTest::stallWhileStarting_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QString>("message");
    QTest::newRow("channel open unanswered")
        << QStringLiteral("hold-channel")
        << QStringLiteral("Error de conexión: el servidor no abrió el canal de la sesión en 3 segundos");
    QTest::newRow("subsystem request unanswered")
        << QStringLiteral("hold-subsystem")
        << QStringLiteral("Error de conexión: el servidor no arrancó el subsistema SFTP en 3 segundos");
    QTest::newRow("version unanswered")
        << QStringLiteral("hold-version")
        << QStringLiteral("Error de conexión: el servidor SFTP no respondió a la versión en 3 segundos");
}

// A server whose session hangs after the login (a home folder on a mount that does not answer, a forced command
// that never speaks) ends the attempt with a clear error, and the next operation connects afresh.
void ConnectionTest::stallWhileStarting()
{
    QFETCH(QString, behaviour);
    QFETCH(QString, message);
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    tree.file(QStringLiteral("a"), 5);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    QVERIFY2(server.misbehaveSessions(behaviour), qPrintable(server.lastError()));
    const auto service = serviceFor(server);
    service->setConnectionTimes({startLimit, 15s, 1500ms});

    QCOMPARE(failureText(service->list(tree.path())), message);
    QCOMPARE(failureText(service->list(tree.path())), QStringLiteral("success"));
    QCOMPARE(server.acceptedConnections(), 2);
}

// The account's shell prints a line instead of starting sftp-server: the user reads that line, colour codes and
// line end taken out, never the length of a packet that those bytes would make.
void ConnectionTest::shellThatPrintsIsQuoted()
{
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    QVERIFY2(server.misbehaveSessions(QStringLiteral("shell-line")), qPrintable(server.lastError()));
    QVERIFY(TestSshServer::shellLine().contains('\x1b'));
    const auto service = serviceFor(server);

    QCOMPARE(failureText(service->list(tree.path())),
             QStringLiteral("Error de conexión: el servidor no arrancó SFTP; la shell de la cuenta escribió en su "
                            "lugar: «This account is currently not available.»"));
}

void ConnectionTest::silentlyDeadLinkCostsOneReconnect_data()
{
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<bool>("probeFirst");
    QTest::addColumn<std::chrono::milliseconds>("keepAliveInterval");
    for (ServerKind kind : {ServerKind::AsyncSsh, ServerKind::OpenSsh}) {
        // The keep-alive of an idle connection finds the link dead.
        kindRow(kind, "keep-alive") << false << std::chrono::milliseconds(300);
        // No keep-alive would go out in the test's time: the probe before the work finds it (the browser's resume).
        kindRow(kind, "probe before the work") << true << std::chrono::milliseconds(std::chrono::hours(1));
    }
}

// A link that stops carrying anything without closing (a NAT router forgot its mapping, the computer slept) costs
// the next listing one reconnect. The runner's own limit is set far past the test's time, so only the transport
// counting itself dead can make it finish.
void ConnectionTest::silentlyDeadLinkCostsOneReconnect()
{
    QFETCH(ServerKind, kind);
    QFETCH(bool, probeFirst);
    QFETCH(std::chrono::milliseconds, keepAliveInterval);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    tree.file(QStringLiteral("a"), 5);
    TestSshServer server;
    QVERIFY2(startServer(server, kind), qPrintable(server.lastError()));
    SilentRelay relay(server.port());
    QVERIFY(relay.isListening());
    SftpBrowserService service(
        FilesConfig(server.host(), relay.port(), server.username(), server.password(), QString()), freshStore());
    service.setTimeLimit(std::chrono::hours(1));
    service.setConnectionTimes(connectionTimes(keepAliveInterval, 3s));
    const QList<BrowserEntry> expected{{QStringLiteral("a"), false, 5}};
    QCOMPARE(testing::await(service.list(tree.path())), expected);

    relay.goSilent();
    if (probeFirst)
        service.probeConnection();
    const auto outcome = testing::outcomeOf(service.list(tree.path()), std::chrono::minutes(1));
    QVERIFY2(outcome.finished(), "the listing waited on the dead link");
    QVERIFY(outcome.succeeded());
    QCOMPARE(*outcome.value, expected);
    QCOMPARE(relay.connections(), 2);
}

// A read on a slow link keeps megabytes queued ahead of a keep-alive's answer, far more than the answer limit lets
// through: the link keeps delivering, so it is alive, and the read ends on its one connection however often the
// window's return probes it.
void ConnectionTest::busySlowLinkSurvivesProbes()
{
    constexpr qint64 size = 2 << 20;
    constexpr qint64 bytesPerSecond = 256 * 1024;
    RemoteTree tree;
    const QByteArray content = randomBytes(size, 31);
    tree.file(QStringLiteral("lento.bin"), content);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::OpenSsh), qPrintable(server.lastError()));
    SilentRelay relay(server.port());
    QVERIFY(relay.isListening());
    relay.throttle(bytesPerSecond);
    SftpBrowserService service(
        FilesConfig(server.host(), relay.port(), server.username(), server.password(), QString()), freshStore());
    service.setTimeLimit(std::chrono::hours(1));
    constexpr auto answerLimit = 300ms;
    service.setConnectionTimes(connectionTimes(std::chrono::hours(1), answerLimit));
    // Behind the least window of reads in flight (1 MiB), the answer takes seconds, ten times the limit.
    int probes = 0;
    const SftpBrowserService::ReadProgress probeOnEveryChunk = [&service, &probes](qint64, qint64) {
        service.probeConnection();
        ++probes;
    };

    QCOMPARE(testing::await(service.readBytes(tree.path(QStringLiteral("lento.bin")), size, probeOnEveryChunk)),
             content);
    QVERIFY(probes > 2);
    QCOMPARE(relay.connections(), 1);
}

// A server writing megabytes to the channel's stderr before it serves SFTP: the bytes are dropped as they come, so
// the connection starts (they do not fill the channel's window) and memory stays where it was.
void ConnectionTest::stderrNoiseIsDropped()
{
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    constexpr qint64 noise = 32 << 20;
    RemoteTree tree;
    tree.file(QStringLiteral("a"), 5);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    QVERIFY2(server.misbehaveSessions(QStringLiteral("stderr"), 1, noise), qPrintable(server.lastError()));
    const auto service = serviceFor(server);
    const std::size_t before = heapInUse();

    QCOMPARE(failureText(service->list(tree.path())), QStringLiteral("success"));
    const std::size_t grown = heapInUse() > before ? heapInUse() - before : 0;
    QVERIFY2(grown < std::size_t(noise / 4), qPrintable(QStringLiteral("%1 bytes more in use").arg(grown)));
    QCOMPARE(server.acceptedConnections(), 1);
}

// A walk that stops at its entry limit gives up the listings it asked for ahead: the one the server never
// answers has its handle closed at once, and does not run out its time limit later, which would close the
// connection under the reads going on meanwhile.
void ConnectionTest::walkGivesUpListingsItNoLongerNeeds()
{
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    constexpr auto limit = 5s;
    RemoteTree tree;
    tree.folder(QStringLiteral("x"));
    tree.folder(QStringLiteral("y"));
    // The walk enters folders in the server's order, which is the file system's, as QDir reads it unsorted.
    const QStringList order = QDir(tree.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    QCOMPARE(order.size(), 2);
    // The first holds the limit's worth of files, so the walk stops inside it and never enters the second, whose
    // listing it asked for ahead and the server never answers.
    for (int i = 0; i < SftpBrowserService::walkEntryLimit; ++i)
        tree.file(order[0] + QStringLiteral("/f%1").arg(i), 1);
    tree.file(order[1] + QStringLiteral("/g"), 1);
    RemoteTree other;
    other.file(QStringLiteral("read.bin"), QByteArray("content"));
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    QVERIFY(server.addFault(
        {QStringLiteral("readdir"), tree.path(order[1]), QStringLiteral("hold"), heldPastEveryAttempt, 0}));
    const auto service = serviceFor(server);
    service->setTimeLimit(limit);

    QElapsedTimer sinceWalkStarted;
    sinceWalkStarted.start();
    QCOMPARE(testing::await(service->folderSize(tree.path())),
             (FolderSize{SftpBrowserService::walkEntryLimit - 1, true}));
    // Three folders closed: the start folder, the first, and the second without waiting for its listing.
    QVERIFY(server.waitForRequests(QStringLiteral("close"), 3));
    // Reads go on past the moment the second listing would have run out its time.
    while (sinceWalkStarted.elapsed() < 2 * std::chrono::milliseconds(limit).count())
        QCOMPARE(testing::await(service->readBytes(other.path(QStringLiteral("read.bin")), 100)), QByteArray("content"));
    QCOMPARE(server.acceptedConnections(), 1);
}

QTEST_GUILESS_MAIN(ConnectionTest)
#include "connection_test.moc"
