#include "sftp_wire.h"
#include "test_servers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <optional>
#include <utility>

// The test servers checked with OpenSSH's own client as the peer, so that a fault here is the fixture's.

namespace {

using Kind = TestSshServer::Kind;

constexpr int clientTimeoutMs = 60000;
constexpr int replyTimeoutMs = 30000;

enum : quint8 { fxpInit = 1, fxpVersion = 2, fxpOpendir = 11, fxpReaddir = 12, fxpStat = 17 };
enum : quint8 { fxpHandle = 102, fxpName = 104, fxpAttrs = 105 };
constexpr quint32 attrSize = 0x1, attrUidGid = 0x2, attrPermissions = 0x4, attrAcModTime = 0x8;
constexpr quint32 attrExtended = 0x80000000;

// What a shell prints for it, and what nothing else does: an error message that quotes it shows "$((6*7))".
const QString shellCommand = QStringLiteral("echo ran:$((6*7))");
const QString shellRan = QStringLiteral("ran:42");

bool testUserExists()
{
    HostProcess id;
    id.start(QStringLiteral("id"), {QStringLiteral("orviktest")});
    return id.waitForFinished() && id.exitStatus() == QProcess::NormalExit && id.exitCode() == 0;
}

QString loginShellOf(const QString &user)
{
    HostProcess getent;
    getent.start(QStringLiteral("getent"), {QStringLiteral("passwd"), user});
    getent.waitForFinished();
    return QString::fromUtf8(getent.readAllStandardOutput().trimmed()).section(QLatin1Char(':'), 6);
}

// The shells that su, chsh and the like take for real ones.
QStringList listedShells()
{
    QFile shells(QStringLiteral("/etc/shells"));
    if (!shells.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(shells.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool somethingListensOnLocalPort(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(5000);
}

QStringList commonClientOptions()
{
    return {QStringLiteral("-o"), QStringLiteral("BatchMode=no"), QStringLiteral("-o"),
            QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"),
            QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR")};
}

QString account(const TestSshServer &server)
{
    return server.username() + QLatin1Char('@') + server.host();
}

// A temporary folder with two small files, open to the OpenSSH test user as well.
class ServedFolder
{
public:
    ServedFolder()
    {
        setLinuxPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        write(QStringLiteral("alpha.txt"), "alpha");
        write(QStringLiteral("beta.md"), "beta beta");
    }

    // As the servers see them (under Wine, without its Z: drive).
    QString path() const { return linuxSidePath(m_dir.path()); }
    QString filePath(const QString &name) const { return linuxSidePath(m_dir.filePath(name)); }

    QString writeBatch(const QString &commands) const
    {
        const QString batch = m_dir.filePath(QStringLiteral("batch"));
        write(QStringLiteral("batch"), commands.toUtf8());
        return batch;
    }

private:
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    QTemporaryDir m_dir;
};

struct ClientRun
{
    int exitCode = -1;
    QString output;
};

// Runs an OpenSSH client to its end; its stdout and stderr together.
ClientRun runClient(const QString &program, const QStringList &arguments, const QString &password)
{
    HostProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    startWithPassword(client, password, program, arguments);
    if (!client.waitForFinished(clientTimeoutMs)) {
        client.kill();
        client.waitForFinished();
        return {-1, QStringLiteral("timed out: ") + QString::fromUtf8(client.readAll())};
    }
    const int exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    return {exitCode, QString::fromUtf8(client.readAll())};
}

// Runs OpenSSH's sftp tool in batch mode.
ClientRun runSftpBatch(const TestSshServer &server, const QString &batch, const QStringList &extraOptions,
                       const QString &password)
{
    // ssh keeps the first value it is given for an option, so the test's own options go first.
    return runClient(QStringLiteral("sftp"),
                     extraOptions + commonClientOptions()
                         + QStringList{QStringLiteral("-P"), QString::number(server.port()), QStringLiteral("-b"),
                                       batch, account(server)},
                     password);
}

// Logs in as the test user with a password, the way someone who learnt it would, and asks for a shell command.
// At LogLevel VERBOSE ssh prints "Authenticated to" as soon as the server lets the user in, whatever the session
// does next, so a login that a nologin shell ends at once still shows.
ClientRun runShellCommandAs(quint16 port, const QString &password)
{
    const QStringList options{QStringLiteral("-n"), QStringLiteral("-T"), QStringLiteral("-o"),
                              QStringLiteral("LogLevel=VERBOSE"), QStringLiteral("-o"),
                              QStringLiteral("PreferredAuthentications=password,keyboard-interactive"),
                              QStringLiteral("-o"), QStringLiteral("NumberOfPasswordPrompts=1"), QStringLiteral("-o"),
                              QStringLiteral("ConnectTimeout=20")};
    return runClient(QStringLiteral("ssh"),
                     options + commonClientOptions()
                         + QStringList{QStringLiteral("-p"), QString::number(port),
                                       QStringLiteral("orviktest@127.0.0.1"), shellCommand},
                     password);
}

QByteArray request(quint8 type, quint32 id, const QByteArray &pathOrHandle)
{
    return char(type) + SftpWire::u32(id) + SftpWire::str(pathOrHandle);
}

quint8 typeOf(const QByteArray &packet)
{
    return packet.isEmpty() ? 0 : quint8(packet.at(0));
}

quint32 idOf(const QByteArray &packet)
{
    return SftpWire::u32At(packet, 1);
}

QByteArray stringAt(const QByteArray &packet, qsizetype pos)
{
    return packet.mid(pos + 4, SftpWire::u32At(packet, pos));
}

qsizetype afterString(const QByteArray &packet, qsizetype pos)
{
    return pos + 4 + SftpWire::u32At(packet, pos);
}

qsizetype afterAttrs(const QByteArray &packet, qsizetype pos)
{
    const quint32 flags = SftpWire::u32At(packet, pos);
    pos += 4 + (flags & attrSize ? 8 : 0) + (flags & attrUidGid ? 8 : 0) + (flags & attrPermissions ? 4 : 0)
        + (flags & attrAcModTime ? 8 : 0);
    if (flags & attrExtended) {
        const quint32 pairs = SftpWire::u32At(packet, pos);
        pos += 4;
        for (quint32 i = 0; i < 2 * pairs && pos < packet.size(); ++i)
            pos = afterString(packet, pos);
    }
    return pos;
}

// Name and attribute flags of every entry of a NAME reply.
QList<std::pair<QByteArray, quint32>> nameEntries(const QByteArray &packet)
{
    QList<std::pair<QByteArray, quint32>> entries;
    qsizetype pos = 9;
    for (quint32 i = 0, count = SftpWire::u32At(packet, 5); i < count && pos < packet.size(); ++i) {
        const qsizetype attrs = afterString(packet, afterString(packet, pos));
        entries.append({stringAt(packet, pos), SftpWire::u32At(packet, attrs)});
        pos = afterAttrs(packet, attrs);
    }
    return entries;
}

// SFTP spoken by hand through OpenSSH's client (`ssh -s ... sftp`): these checks need several requests in flight
// on one connection and the exact reply packets, which the sftp tool hides.
class RawSftpSession
{
public:
    explicit RawSftpSession(const TestSshServer &server)
    {
        m_ssh.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startWithPassword(m_ssh, server.password(), QStringLiteral("ssh"),
                          QStringList{QStringLiteral("-T")} + commonClientOptions()
                              + QStringList{QStringLiteral("-p"), QString::number(server.port()), QStringLiteral("-s"),
                                            account(server), QStringLiteral("sftp")});
    }

    ~RawSftpSession()
    {
        m_ssh.closeWriteChannel();
        if (!m_ssh.waitForFinished(5000)) {
            m_ssh.kill();
            m_ssh.waitForFinished();
        }
    }

    // INIT and VERSION: once this succeeds, the connection is authenticated and the subsystem runs.
    bool handshake()
    {
        send(char(fxpInit) + SftpWire::u32(3));
        const auto version = next();
        return version && typeOf(*version) == fxpVersion;
    }

    void send(const QByteArray &packet)
    {
        m_ssh.write(SftpWire::u32(quint32(packet.size())) + packet);
        m_ssh.waitForBytesWritten(replyTimeoutMs);
    }

    // The next whole packet without its length, or none when the connection ended first.
    std::optional<QByteArray> next()
    {
        const QDeadlineTimer deadline(replyTimeoutMs);
        for (;;) {
            m_received += m_ssh.readAllStandardOutput();
            const qsizetype end = 4 + qsizetype(SftpWire::u32At(m_received, 0));
            if (m_received.size() >= 4 && m_received.size() >= end) {
                const QByteArray packet = m_received.mid(4, end - 4);
                m_received.remove(0, end);
                return packet;
            }
            if (m_ssh.state() != QProcess::Running || deadline.hasExpired())
                return std::nullopt;
            m_ssh.waitForReadyRead(int(deadline.remainingTime()));
        }
    }

    bool waitForEnd() { return m_ssh.state() == QProcess::NotRunning || m_ssh.waitForFinished(replyTimeoutMs); }

private:
    HostProcess m_ssh;
    QByteArray m_received;
};

TestSshServer::Options asyncSshOn(const ServedFolder &folder)
{
    TestSshServer::Options options;
    options.root = folder.path();
    return options;
}

} // namespace

class TestServersTest : public QObject
{
    Q_OBJECT

private slots:
    void listsFolder_data();
    void listsFolder();
    void refusedFolderGivesPermissionDeniedOnce();
    void heldReplyComesAfterLaterReplies();
    void nosizeStripsSizeFromAttrsAndNames();
    void dropFaultCutsConnectionAtRequest();
    void dropAllEndsConnections_data();
    void dropAllEndsConnections();
    void newHostKeyReachesNewConnections();
    void testUserHasNoShell();
    void testUserGetsInOnlyToTestSshd_data();
    void testUserGetsInOnlyToTestSshd();
};

void TestServersTest::listsFolder_data()
{
    QTest::addColumn<bool>("openSsh");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("kbdIntOnly");
    QTest::addColumn<QStringList>("clientOptions");
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<bool>("listed");

    const QStringList none;
    const auto option = [](const char *setting) { return QStringList{QStringLiteral("-o"), QLatin1String(setting)}; };
    const QString plain = QStringLiteral("default");
    QTest::newRow("asyncssh") << false << plain << false << none << true << true;
    QTest::newRow("asyncssh, wrong password") << false << plain << false << none << false << false;
    QTest::newRow("asyncssh offers no keyboard-interactive")
        << false << plain << false << option("PreferredAuthentications=keyboard-interactive") << true << false;
    QTest::newRow("asyncssh kbdint-only") << false << plain << true << none << true << true;
    QTest::newRow("asyncssh kbdint-only offers no password")
        << false << plain << true << option("PreferredAuthentications=password") << true << false;
    QTest::newRow("openssh") << true << plain << false << none << true << true;
    QTest::newRow("openssh, wrong password") << true << plain << false << none << false << false;
    QTest::newRow("openssh modern") << true << QStringLiteral("modern") << false << none << true << true;
    QTest::newRow("openssh modern refuses aes128-ctr")
        << true << QStringLiteral("modern") << false << option("Ciphers=aes128-ctr") << true << false;
    QTest::newRow("openssh rsa") << true << QStringLiteral("rsa") << false << none << true << true;
    QTest::newRow("openssh rsa has no ed25519 key")
        << true << QStringLiteral("rsa") << false << option("HostKeyAlgorithms=ssh-ed25519") << true << false;
    QTest::newRow("openssh ed25519") << true << QStringLiteral("ed25519") << false << none << true << true;
    QTest::newRow("openssh ed25519 has no rsa key") << true << QStringLiteral("ed25519") << false
                                                    << option("HostKeyAlgorithms=rsa-sha2-512,rsa-sha2-256") << true
                                                    << false;
}

void TestServersTest::listsFolder()
{
    QFETCH(bool, openSsh);
    QFETCH(QString, variant);
    QFETCH(bool, kbdIntOnly);
    QFETCH(QStringList, clientOptions);
    QFETCH(bool, rightPassword);
    QFETCH(bool, listed);
    if (openSsh && !testUserExists())
        QSKIP("no user orviktest: run tests/support/create-test-user.sh as root first");

    ServedFolder folder;
    TestSshServer server;
    TestSshServer::Options options = asyncSshOn(folder);
    options.kind = openSsh ? Kind::OpenSsh : Kind::AsyncSsh;
    options.variant = variant;
    options.kbdIntOnly = kbdIntOnly;
    QVERIFY2(server.start(options), qPrintable(server.lastError()));

    const QString password = rightPassword ? server.password() : QStringLiteral("not-the-password");
    const ClientRun run = runSftpBatch(server, folder.writeBatch(QStringLiteral("ls ") + folder.path() + '\n'),
                                       clientOptions, password);
    if (listed) {
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QVERIFY2(run.output.contains(QLatin1String("alpha.txt")) && run.output.contains(QLatin1String("beta.md")),
                 qPrintable(run.output));
    } else {
        QVERIFY2(run.exitCode != 0, qPrintable(run.output));
        QVERIFY2(!run.output.contains(QLatin1String("alpha.txt")), qPrintable(run.output));
    }
}

void TestServersTest::refusedFolderGivesPermissionDeniedOnce()
{
    ServedFolder folder;
    TestSshServer server;
    QVERIFY2(server.start(asyncSshOn(folder)), qPrintable(server.lastError()));
    QVERIFY2(server.addFault({QStringLiteral("opendir"), folder.path(), QStringLiteral("refuse")}),
             qPrintable(server.lastError()));

    // "-" lets the batch go on after the refused listing; the second one finds the fault used up.
    const QString listing = QStringLiteral("ls ") + folder.path() + '\n';
    const ClientRun run = runSftpBatch(server, folder.writeBatch('-' + listing + listing), {}, server.password());

    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("Permission denied")), qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("alpha.txt")), qPrintable(run.output));
}

void TestServersTest::heldReplyComesAfterLaterReplies()
{
    ServedFolder folder;
    TestSshServer server;
    QVERIFY2(server.start(asyncSshOn(folder)), qPrintable(server.lastError()));
    const QString held = folder.filePath(QStringLiteral("alpha.txt"));
    QVERIFY2(server.addFault({QStringLiteral("stat"), held, QStringLiteral("hold"), 2}), qPrintable(server.lastError()));
    RawSftpSession session(server);
    QVERIFY(session.handshake());

    session.send(request(fxpStat, 1, held.toUtf8()));
    session.send(request(fxpStat, 2, folder.filePath(QStringLiteral("beta.md")).toUtf8()));
    const auto first = session.next();
    const auto second = session.next();

    QVERIFY(first && second);
    QCOMPARE(typeOf(*first), fxpAttrs);
    QCOMPARE(idOf(*first), 2u);
    QCOMPARE(typeOf(*second), fxpAttrs);
    QCOMPARE(idOf(*second), 1u);
}

void TestServersTest::nosizeStripsSizeFromAttrsAndNames()
{
    ServedFolder folder;
    TestSshServer server;
    QVERIFY2(server.start(asyncSshOn(folder)), qPrintable(server.lastError()));
    const QString file = folder.filePath(QStringLiteral("alpha.txt"));
    QVERIFY(server.addFault({QStringLiteral("stat"), file, QStringLiteral("nosize")}));
    QVERIFY(server.addFault({QStringLiteral("readdir"), folder.path(), QStringLiteral("nosize"), 0, 0}));
    RawSftpSession session(server);
    QVERIFY(session.handshake());

    session.send(request(fxpStat, 1, file.toUtf8()));
    const auto stripped = session.next();
    session.send(request(fxpStat, 2, file.toUtf8()));
    const auto whole = session.next();
    session.send(request(fxpOpendir, 3, folder.path().toUtf8()));
    const auto handle = session.next();
    QVERIFY(stripped && whole && handle);
    QCOMPARE(typeOf(*handle), fxpHandle);
    session.send(request(fxpReaddir, 4, stringAt(*handle, 5)));
    const auto names = session.next();

    QCOMPARE(typeOf(*stripped), fxpAttrs);
    QCOMPARE(SftpWire::u32At(*stripped, 5) & attrSize, 0u);
    QCOMPARE(SftpWire::u32At(*whole, 5) & attrSize, attrSize);
    QVERIFY(names);
    QCOMPARE(typeOf(*names), fxpName);
    const auto entries = nameEntries(*names);
    QStringList entryNames;
    for (const auto &[name, flags] : entries) {
        entryNames << QString::fromUtf8(name);
        QVERIFY2(!(flags & attrSize), name.constData());
        QVERIFY2(flags & attrPermissions, name.constData());
    }
    entryNames.sort();
    QCOMPARE(entryNames, (QStringList{".", "..", "alpha.txt", "beta.md"}));
}

void TestServersTest::dropFaultCutsConnectionAtRequest()
{
    ServedFolder folder;
    TestSshServer server;
    QVERIFY2(server.start(asyncSshOn(folder)), qPrintable(server.lastError()));
    const QString file = folder.filePath(QStringLiteral("alpha.txt"));
    QVERIFY(server.addFault({QStringLiteral("stat"), file, QStringLiteral("drop")}));
    RawSftpSession session(server);
    QVERIFY(session.handshake());

    session.send(request(fxpStat, 1, file.toUtf8()));

    QVERIFY(!session.next());
    QVERIFY(session.waitForEnd());
}

void TestServersTest::dropAllEndsConnections_data()
{
    QTest::addColumn<bool>("openSsh");
    QTest::newRow("asyncssh") << false;
    QTest::newRow("openssh") << true;
}

void TestServersTest::dropAllEndsConnections()
{
    QFETCH(bool, openSsh);
    if (openSsh && !testUserExists())
        QSKIP("no user orviktest: run tests/support/create-test-user.sh as root first");
    ServedFolder folder;
    TestSshServer server;
    TestSshServer::Options options = asyncSshOn(folder);
    options.kind = openSsh ? Kind::OpenSsh : Kind::AsyncSsh;
    QVERIFY2(server.start(options), qPrintable(server.lastError()));
    RawSftpSession session(server);
    QVERIFY(session.handshake());
    QCOMPARE(server.acceptedConnections(), 1);

    QVERIFY2(server.dropAll(), qPrintable(server.lastError()));

    QVERIFY(session.waitForEnd());
    QVERIFY(!session.next());
}

void TestServersTest::newHostKeyReachesNewConnections()
{
    ServedFolder folder;
    TestSshServer server;
    QVERIFY2(server.start(asyncSshOn(folder)), qPrintable(server.lastError()));
    const QString before = server.hostKeyFingerprint();
    const QString batch = folder.writeBatch(QStringLiteral("ls ") + folder.path() + '\n');
    const QStringList remembering{QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
                                  QStringLiteral("-o"),
                                  QStringLiteral("UserKnownHostsFile=") + folder.filePath(QStringLiteral("known"))};
    const ClientRun first = runSftpBatch(server, batch, remembering, server.password());
    QVERIFY2(first.exitCode == 0, qPrintable(first.output));

    QVERIFY2(server.newHostKey(), qPrintable(server.lastError()));
    const ClientRun second = runSftpBatch(server, batch, remembering, server.password());

    QVERIFY(before.startsWith(QLatin1String("SHA256:")));
    QVERIFY(server.hostKeyFingerprint().startsWith(QLatin1String("SHA256:")));
    QVERIFY(server.hostKeyFingerprint() != before);
    QVERIFY2(second.exitCode != 0, qPrintable(second.output));
    QVERIFY2(second.output.contains(QLatin1String("REMOTE HOST IDENTIFICATION HAS CHANGED")), qPrintable(second.output));
}

void TestServersTest::testUserHasNoShell()
{
    if (!testUserExists())
        QSKIP("no user orviktest: run tests/support/create-test-user.sh as root first");
    const QString shell = loginShellOf(QStringLiteral("orviktest"));
    HostProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(shell, {QStringLiteral("-c"), shellCommand});
    run.waitForFinished();

    QVERIFY2(!shell.isEmpty(), "an empty shell field stands for /bin/sh");
    QVERIFY2(!listedShells().contains(shell), qPrintable(shell));
    QVERIFY2(!QString::fromUtf8(run.readAll()).contains(shellRan), qPrintable(shell));
}

void TestServersTest::testUserGetsInOnlyToTestSshd_data()
{
    QTest::addColumn<bool>("systemSshd");
    QTest::addColumn<bool>("authenticated");
    QTest::newRow("test sshd, SFTP only") << false << true;
    QTest::newRow("system sshd on port 22") << true << false;
}

// The OpenSSH test server gives the current password; the machine's own sshd must not take it.
void TestServersTest::testUserGetsInOnlyToTestSshd()
{
    QFETCH(bool, systemSshd);
    QFETCH(bool, authenticated);
    if (!testUserExists())
        QSKIP("no user orviktest: run tests/support/create-test-user.sh as root first");
    if (systemSshd && !somethingListensOnLocalPort(22))
        QSKIP("nothing listens on 127.0.0.1:22");
    TestSshServer server;
    TestSshServer::Options options;
    options.kind = Kind::OpenSsh;
    QVERIFY2(server.start(options), qPrintable(server.lastError()));

    const ClientRun run = runShellCommandAs(systemSshd ? 22 : server.port(), server.password());

    QVERIFY2(run.output.contains(QLatin1String("Authenticated to")) == authenticated, qPrintable(run.output));
    QVERIFY2(!run.output.contains(shellRan), qPrintable(run.output));
}

QTEST_GUILESS_MAIN(TestServersTest)
#include "test_servers_test.moc"
