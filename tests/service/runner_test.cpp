/*
 * Runs operations of an SftpBrowserService against a test server started for the case, then checks
 * how each ended and how many connections the server has accepted. The count matters as much as
 * the result, because a silently replaced connection gives the caller the same listing as a kept
 * one. It adds up over the whole test, so a step that reconnects raises it by one and a step that
 * reuses the connection leaves it alone. Faults, cuts and changed host keys are used with the
 * AsyncSsh kind, while the plainer cases run against both kinds.
 */
#include "failure_text.h"
#include "app/remote/host_key_trust.h"
#include "service_fixture.h"
#include "test_store.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <vector>

// Connecting, the time limit with its one reconnect, and the start folder, against real SSH servers.

namespace {

// Expected in two situations: a rejected password, and a connection cut during authentication.
const QString credentialsMessage = QStringLiteral("Usuario o contraseña incorrectos");

} // namespace

// Qt Test runs the private slots in order of declaration and calls a slot again for each row its
// _data partner adds. The class has no fields, so a test builds what it needs from locals and
// leaves nothing in the object for the next.
class RunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void wrongPasswordFailsAndNextOperationTriesAgain_data();
    void wrongPasswordFailsAndNextOperationTriesAgain();
    void nothingListeningNamesHostAndPort();
    void statusErrorKeepsConnection_data();
    void statusErrorKeepsConnection();
    void slowReplyIsRetriedOnNewConnection_data();
    void slowReplyIsRetriedOnNewConnection();
    void droppedConnectionIsReplacedByNextOperation_data();
    void droppedConnectionIsReplacedByNextOperation();
    void connectionLostWhileStarting_data();
    void connectionLostWhileStarting();
    void hostKeyIsTrustedOnFirstUse_data();
    void hostKeyIsTrustedOnFirstUse();
    void closeBeforeConnectingDoesNothing_data();
    void closeBeforeConnectingDoesNothing();
    void overlappingFirstOperationsShareOneConnection_data();
    void overlappingFirstOperationsShareOneConnection();
    void startPath_data();
    void startPath();
};

void RunnerTest::wrongPasswordFailsAndNextOperationTriesAgain_data()
{
    bothKinds();
}

void RunnerTest::wrongPasswordFailsAndNextOperationTriesAgain()
{
    QFETCH(ServerKind, kind);
    SKIP_UNLESS_RUNS_HERE(kind);
    // Locals are destroyed in reverse order, so the service goes before the server it is connected
    // to, and the server before the folder it serves. Keep this order of declaration.
    RemoteTree tree;
    TestSshServer server;
    QVERIFY2(startServer(server, kind), qPrintable(server.lastError()));
    // The last argument of configFor replaces the server's own password; without it the login
    // would succeed.
    SftpBrowserService service(configFor(server, QString(), QStringLiteral("not the password")), freshStore());

    QCOMPARE(failureText(service.list(tree.path())), credentialsMessage);
    QCOMPARE(server.acceptedConnections(), 1);
    QCOMPARE(failureText(service.list(tree.path())), credentialsMessage);
    // Going from 1 to 2 shows that a refused login is neither retried within one operation nor
    // remembered as final: the second list call makes its own attempt.
    QCOMPARE(server.acceptedConnections(), 2);
}

void RunnerTest::nothingListeningNamesHostAndPort()
{
    // Bound but never listening: connecting is refused, and no other program can take the port meanwhile.
    QTcpSocket placeholder;
    QVERIFY(placeholder.bind(QHostAddress::LocalHost, 0));
    // Binding to port 0 lets the system pick a free port, so the number is known only after bind.
    const quint16 port = placeholder.localPort();
    const FilesConfig config(QStringLiteral("127.0.0.1"), port, QStringLiteral("orviktest"), QStringLiteral("x"),
                             QString());
    SftpBrowserService service(config, freshStore());

    const QString text = failureText(service.list(QStringLiteral("/")));
#ifdef Q_OS_WIN
    // The system's own words, which differ between Windows versions (and Wine), without their full stop.
    const QRegularExpression expected(
        QStringLiteral("^No se pudo conectar a 127\\.0\\.0\\.1:%1 \\(.*[^.]\\)$").arg(port));
    QVERIFY2(expected.match(text).hasMatch(), qPrintable(text));
#else
    QCOMPARE(text, QStringLiteral("No se pudo conectar a 127.0.0.1:%1 (Connection refused)").arg(port));
#endif
}

void RunnerTest::statusErrorKeepsConnection_data()
{
    bothKinds();
}

void RunnerTest::statusErrorKeepsConnection()
{
    QFETCH(ServerKind, kind);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    tree.file(QStringLiteral("present"), QByteArrayLiteral("here"));
    TestSshServer server;
    QVERIFY2(startServer(server, kind), qPrintable(server.lastError()));
    const auto service = serviceFor(server);
    const QString missing = tree.path(QStringLiteral("missing"));

    QCOMPARE(failureText(service->list(missing)), QStringLiteral("No se pudo abrir la carpeta: No such file"));
    // list words its error for the user, while this one shows the SFTP status itself; 2 is the
    // protocol's code for a missing file.
    QCOMPARE(failureText(service->readBytes(missing, 100)), QStringLiteral("status 2: No such file"));
    QCOMPARE(testing::await(service->readBytes(tree.path(QStringLiteral("present")), 100)), QByteArrayLiteral("here"));
    // Two failures and one success over one connection. Had an error closed it, the read above
    // could still succeed on a new one, and just this count would show it.
    QCOMPARE(server.acceptedConnections(), 1);
}

// One held reply uses up the first attempt and the retry succeeds; two use up both attempts, so
// the caller sees the timeout.
void RunnerTest::slowReplyIsRetriedOnNewConnection_data()
{
    QTest::addColumn<int>("slowReplies");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("slow once") << 1 << QStringLiteral("success");
    QTest::newRow("slow twice") << 2 << QStringLiteral("timeout");
}

void RunnerTest::slowReplyIsRetriedOnNewConnection()
{
    QFETCH(int, slowReplies);
    QFETCH(QString, outcome);
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    tree.file(QStringLiteral("a"), 3);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    // The last value is how many opendir requests for this folder are held. Later ones are
    // answered, which the final listing of the test relies on.
    QVERIFY(server.addFault(
        {QStringLiteral("opendir"), tree.path(), QStringLiteral("hold"), heldPastEveryAttempt, slowReplies}));
    const auto service = serviceFor(server);
    // Set before the first operation, so that a held reply runs into the short limit.
    service->setTimeLimit(shortTimeLimit);

    QCOMPARE(failureText(service->list(tree.path())), outcome);
    // Both rows give 2: the retry opens the second connection, and when that one is slow as well
    // no third is opened.
    QCOMPARE(server.acceptedConnections(), 2);
    // The connection of the second attempt stays and serves the next operation.
    QCOMPARE(testing::await(service->list(tree.path())), (QList<BrowserEntry>{{QStringLiteral("a"), false, 3}}));
    QCOMPARE(server.acceptedConnections(), 2);
}

void RunnerTest::droppedConnectionIsReplacedByNextOperation_data()
{
    bothKinds();
}

void RunnerTest::droppedConnectionIsReplacedByNextOperation()
{
    QFETCH(ServerKind, kind);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    tree.file(QStringLiteral("a"), 5);
    TestSshServer server;
    QVERIFY2(startServer(server, kind), qPrintable(server.lastError()));
    const auto service = serviceFor(server);
    const QList<BrowserEntry> expected{{QStringLiteral("a"), false, 5}};

    QCOMPARE(testing::await(service->list(tree.path())), expected);
    QVERIFY(server.dropAll());
    // The caller sees no error from the drop: this one call notices the dead connection, opens the
    // second and returns the listing.
    QCOMPARE(testing::await(service->list(tree.path())), expected);
    QCOMPARE(server.acceptedConnections(), 2);
}

// Four stages, each with and without an earlier drop, make eight rows.
void RunnerTest::connectionLostWhileStarting_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("afterDrop");
    QTest::addColumn<QString>("outcomeStart");
    const QString connectionError = QStringLiteral("Error de conexión: ");
    for (const char *stage : {"kex", "auth", "channel", "subsystem"}) {
        // The view compares the characters; comparing the two const char pointers with == would
        // compare addresses.
        const QString start = QByteArrayView(stage) == "auth" ? credentialsMessage : connectionError;
        QTest::addRow("%s, first connection", stage) << QString::fromLatin1(stage) << false << start;
        QTest::addRow("%s, reconnect after a drop", stage) << QString::fromLatin1(stage) << true << start;
    }
}

// The server cuts the TCP connection at one stage of its start. A first connection that is cut is not retried;
// after a drop, the runner's one reconnect is the one cut. Either way the caller gets the connection error at
// once, not the handshake's limit (a connection that ends during authentication counts as refused credentials),
// and nothing is left waiting: the next operation connects afresh and succeeds.
void RunnerTest::connectionLostWhileStarting()
{
    QFETCH(QString, stage);
    QFETCH(bool, afterDrop);
    QFETCH(QString, outcomeStart);
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    tree.file(QStringLiteral("a"), 5);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    const auto service = serviceFor(server);
    const QList<BrowserEntry> expected{{QStringLiteral("a"), false, 5}};
    // A listing has to succeed first, so that the service has a connection to lose. Arming the cut
    // before this would hit that first connection instead of the reconnect.
    if (afterDrop) {
        QCOMPARE(testing::await(service->list(tree.path())), expected);
        QVERIFY(server.dropAll());
    }
    QVERIFY2(server.cutAt(stage), qPrintable(server.lastError()));

    const QString outcome = failureText(service->list(tree.path()));
    // Only the beginning is compared, which leaves the detail after the colon free.
    QVERIFY2(outcome.startsWith(outcomeStart), qPrintable(outcome));
    QVERIFY2(!outcome.contains(QStringLiteral("no completó")), qPrintable(outcome));
    // After a drop there is the connection that served the first listing plus the one cut, so 2;
    // otherwise just the one cut. The listing further down then adds one, giving 3 or 2.
    const int connections = afterDrop ? 2 : 1;
    QCOMPARE(server.acceptedConnections(), connections);

    QCOMPARE(testing::await(service->list(tree.path())), expected);
    QCOMPARE(server.acceptedConnections(), connections + 1);
}

void RunnerTest::hostKeyIsTrustedOnFirstUse_data()
{
    QTest::addColumn<bool>("keyChanges");
    QTest::newRow("same key") << false;
    QTest::newRow("new key") << true;
}

void RunnerTest::hostKeyIsTrustedOnFirstUse()
{
    QFETCH(bool, keyChanges);
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    // Both services below must share this one store, which is why the test does not use
    // serviceFor, as that calls freshStore itself.
    SecureStore &store = freshStore();
    const QString key = hostKeyStoreKey(server.host(), server.port());
    const QString firstFingerprint = server.hostKeyFingerprint();
    QVERIFY(!firstFingerprint.isEmpty());
    // Nothing is remembered for this host and port yet, so the fingerprint found after the first
    // listing was written by that connection.
    QCOMPARE(testing::await(store.read(key)), std::nullopt);
    SftpBrowserService first(configFor(server), store);
    QCOMPARE(failureText(first.list(tree.path())), QStringLiteral("success"));
    QCOMPARE(testing::await(store.read(key)), std::optional(firstFingerprint));
    if (keyChanges) {
        QVERIFY(server.newHostKey());
        // Without a different fingerprint the refusal expected below would prove nothing.
        QVERIFY(server.hostKeyFingerprint() != firstFingerprint);
    }

    // A new service has no connection of its own yet, so it must connect and have the server's key
    // checked against the store.
    SftpBrowserService later(configFor(server), store);
    // The second round shows that one refusal does not make the changed key acceptable on the next
    // try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString outcome = failureText(later.list(tree.path()));
        if (keyChanges) {
            QVERIFY2(outcome.startsWith(QStringLiteral("Error de conexión: ")), qPrintable(outcome));
            QVERIFY(outcome != credentialsMessage);
        } else {
            QCOMPARE(outcome, QStringLiteral("success"));
        }
    }
    // A refused key never replaces the remembered one.
    QCOMPARE(testing::await(store.read(key)), std::optional(firstFingerprint));
}

void RunnerTest::closeBeforeConnectingDoesNothing_data()
{
    bothKinds();
}

// Closing an unused service must not open a connection just to close it, hence 0, and must leave
// the service usable, hence 1 after the listing.
void RunnerTest::closeBeforeConnectingDoesNothing()
{
    QFETCH(ServerKind, kind);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    TestSshServer server;
    QVERIFY2(startServer(server, kind), qPrintable(server.lastError()));
    const auto service = serviceFor(server);

    testing::await(service->close());
    QCOMPARE(server.acceptedConnections(), 0);
    QCOMPARE(failureText(service->list(tree.path())), QStringLiteral("success"));
    QCOMPARE(server.acceptedConnections(), 1);
}

void RunnerTest::overlappingFirstOperationsShareOneConnection_data()
{
    bothKinds();
}

void RunnerTest::overlappingFirstOperationsShareOneConnection()
{
    QFETCH(ServerKind, kind);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    tree.folder(QStringLiteral("sub"));
    tree.file(QStringLiteral("sub/f"), 7);
    tree.file(QStringLiteral("g"), 11);
    TestSshServer server;
    QVERIFY2(startServer(server, kind), qPrintable(server.lastError()));
    const auto service = serviceFor(server);

    // Tasks start at once, so all of them are waiting for the first connection before any is awaited.
    std::vector<QCoro::Task<QList<BrowserEntry>>> listings;
    for (int i = 0; i < 4; ++i)
        listings.push_back(service->list(tree.path()));
    // A different kind of operation joins the four listings, so sharing is not limited to calls of
    // the same method.
    QCoro::Task<FolderSize> total = service->folderSize(tree.path());

    for (QCoro::Task<QList<BrowserEntry>> &listing : listings) {
        const QList<BrowserEntry> entries = testing::await(std::move(listing));
        // The folder comes first although "g" sorts before "sub", so this also checks that folders
        // are listed ahead of files.
        QCOMPARE(namesOf(entries), (QStringList{QStringLiteral("sub"), QStringLiteral("g")}));
    }
    // 7 bytes in sub/f plus 11 in g make 18, so the total includes subfolders.
    QCOMPARE(testing::await(std::move(total)), (FolderSize{18, false}));
    QCOMPARE(server.acceptedConnections(), 1);
}

// The table adds its own columns instead of calling bothKinds, because both must exist before a
// row is filled. kindRow fills in the kind and the start folder is streamed after it.
void RunnerTest::startPath_data()
{
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<QString>("startDir");
    for (ServerKind kind : {ServerKind::AsyncSsh, ServerKind::OpenSsh}) {
        kindRow(kind, "configured, missing on the server") << QStringLiteral("/no/such/folder");
        // The blanks must come back unchanged: a configured folder is not trimmed.
        kindRow(kind, "configured with blanks") << QStringLiteral(" /srv/music ");
        kindRow(kind, "empty") << QString();
    }
}

void RunnerTest::startPath()
{
    QFETCH(ServerKind, kind);
    QFETCH(QString, startDir);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    TestSshServer server;
    QVERIFY2(startServer(server, kind, tree.path()), qPrintable(server.lastError()));
    const auto service = serviceFor(server, startDir);
    // asyncssh's sftp-server starts in the folder it is given, OpenSSH's in the user's home.
    const QString serverStart = kind == ServerKind::AsyncSsh ? tree.path() : testUserHome();

    QCOMPARE(testing::await(service->startPath()), startDir.isEmpty() ? serverStart : startDir);
    // A configured folder is returned without connecting, so even one missing on the server is
    // accepted here. Only an empty setting makes the service ask the server, which costs one
    // connection.
    QCOMPARE(server.acceptedConnections(), startDir.isEmpty() ? 1 : 0);
}

// Creates a QCoreApplication, enough for an event loop without a display. The .moc include after
// it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(RunnerTest)
#include "runner_test.moc"
