/*
 * Runs SshConnection, its SFTP channel and the TCP connector against live servers, and checks both
 * the working paths and the many ways a connection can end. The tests hand a coroutine to
 * testing::outcomeOf, then look at the value or the SshError it left. SFTP packets are built by
 * hand, so a failure points at the transport and not at an SFTP client. One default server,
 * started before the first test, is shared; tests that need other options, or a log or connection
 * count of their own, start another. Some tests cut the shared server's connections, and later
 * ones count on it still accepting new ones.
 */
#include "channel_reader.h"
#include "random_bytes.h"
#include "ssh/network_thread.h"
#include "sftp_by_hand.h"
#include "sftp_transfers_by_hand.h"
#include "ssh/ssh_connection.h"
#include "ssh/tcp_connector.h"
#include "await_task.h"
#include "test_servers.h"
#include "network_thread_test.h"

#include <QCoroFuture>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>
#include <QTest>

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;

// Test data columns carry their values through Qt's meta-type system. The optional is a type of
// its own there, so it is declared beside the Options it wraps.
Q_DECLARE_METATYPE(SshError::Kind)
Q_DECLARE_METATYPE(TestSshServer::Options)
Q_DECLARE_METATYPE(std::optional<TestSshServer::Options>)

namespace {

// Upper bound for a single signal wait. A wait returns as soon as the signal arrives, so only a
// failing run spends the whole 20 seconds.
constexpr int signalWaitMs = 20000;

// What the host-key check was shown. It is held by shared_ptr because the check writes it inside
// the connecting task and the test reads it after that task has ended.
struct OfferedKey
{
    QString type;
    QString fingerprint;
};

// A coroutine with parameters instead of a capturing coroutine lambda: parameters are copied into
// the coroutine frame, so offered lives as long as the task, while captures live only as long as
// the lambda object.
QCoro::Task<bool> noteAndAccept(std::shared_ptr<OfferedKey> offered, QString type, QString fingerprint)
{
    offered->type = type;
    offered->fingerprint = fingerprint;
    co_return true;
}

// Accepts every key and notes the last one offered.
HostKeyCheck acceptingCheck(std::shared_ptr<OfferedKey> offered = std::make_shared<OfferedKey>())
{
    // Not a coroutine itself: it only passes its capture on to noteAndAccept and returns that
    // task.
    return [offered](QString type, QString fingerprint) { return noteAndAccept(offered, type, fingerprint); };
}

// This lambda is a coroutine, which is fine here because it captures nothing that could go away
// before the task ends.
HostKeyCheck refusingCheck()
{
    return [](QString, QString) -> QCoro::Task<bool> { co_return false; };
}

// The endpoint for server, with port or password replaced when given. The overrides let a test aim
// at a dead port or log in wrongly while the other fields stay right.
SshEndpoint endpointOf(const TestSshServer &server, std::optional<quint16> port = {},
                       std::optional<QString> password = {})
{
    return SshEndpoint{server.host(), port.value_or(server.port()), server.username(),
                       password.value_or(server.password())};
}

TestSshServer::Options openSsh(const QString &variant = QStringLiteral("default"))
{
    TestSshServer::Options options;
    options.kind = TestSshServer::Kind::OpenSsh;
    options.variant = variant;
    return options;
}

// Password login is not on offer here, so the client has to answer the server's prompts to get in.
TestSshServer::Options keyboardInteractiveOnly()
{
    TestSshServer::Options options;
    options.kind = TestSshServer::Kind::AsyncSsh;
    options.kbdIntOnly = true;
    return options;
}

// A port on 127.0.0.1 that is bound but not listening, held for the life of this object: connecting is refused.
class RefusingPort
{
public:
    // Port 0 lets the system pick a free port. The socket stays bound and never listens, so no
    // other program can take the port and start answering on it during the test.
    RefusingPort() { m_socket.bind(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_socket.localPort(); }

private:
    QTcpSocket m_socket;
};

// Connects, opens the channel and returns the SFTP version. The connection belongs to this
// coroutine and ends with it, so the raw channel pointer must not leave it. An SshError from
// either co_await passes through to whoever awaits this task.
QCoro::Task<quint32> connectAndExchangeVersion(SshEndpoint endpoint, HostKeyCheck check)
{
    std::unique_ptr<SshConnection> connection = co_await SshConnection::connect(endpoint, check);
    ByteChannel *channel = co_await connection->openSftpChannel();
    const quint32 version = co_await SftpByHand::exchangeVersion(channel);
    co_return version;
}

// Sends content to a new remote file and reads it back through the same channel.
QCoro::Task<QByteArray> roundTrip(SshEndpoint endpoint, QByteArray path, QByteArray content,
                                  SftpByHand::TransferPlan plan)
{
    using namespace SftpByHand;
    // One handle serves both directions, hence ReadFlag beside the write flags: 0x02 | 0x08 | 0x10
    // | 0x01 = 0x1B. opened owns the connection and has to stay alive until the download is done.
    const OpenedFile opened = co_await openRemoteFile(endpoint, path, WriteFlag | CreateFlag | TruncateFlag | ReadFlag);
    // openRemoteFile used readers of its own, which are gone. A new one can take over here because
    // each of those requests had its reply awaited before the next was sent.
    ChannelReader reader(opened.channel);
    const bool uploaded = co_await upload(opened.channel, reader, opened.handle, content, plan);
    // A short text in place of the data: it cannot equal the content sent, so the caller's
    // comparison fails and the reason is readable.
    if (!uploaded)
        co_return QByteArray("upload failed");
    QByteArray downloaded;
    // No seek or reopen is needed between the two passes, as each READ names its own offset and
    // the download starts again from 0.
    co_await download(opened.channel, reader, opened.handle, plan, &downloaded);
    co_return downloaded;
}

} // namespace

// QTest runs the private slots as tests, initTestCase before the others, and calls a test once for
// each row its _data slot adds.
class TestSshTransport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exchangesSftpVersionOverChannel();
    void connectFailures_data();
    void connectFailures();
    void resetBeforeGoodbyeEndsCleanly();
    void silentServerEndsAtHandshakeLimit();
    void staggeredConnectPassesSilentAddress();
    void cutWhileStartingIsAnError_data();
    void cutWhileStartingIsAnError();
    void serverVariants_data();
    void serverVariants();
    void bulkDataBothWays_data();
    void bulkDataBothWays();
    void serverDropEndsChannel_data();
    void serverDropEndsChannel();
    void endWhileChannelOpens_data();
    void endWhileChannelOpens();
    void closeWhileDataArrives();
    void closeSendsDisconnect_data();
    void closeSendsDisconnect();
    void dropWhileReadingLeavesNoNotifierOnClosedSocket();
    void connectionRunsOnNetworkThread();

private:
    // Shared by the tests that need only a default server. dropAll cuts its connections, so no
    // test may expect a connection from an earlier test to be alive.
    TestSshServer m_server;
};

// When this fails, QTest runs none of the tests, so they can take a running m_server for granted.
void TestSshTransport::initTestCase()
{
    QVERIFY2(m_server.start(openSsh()), qPrintable(m_server.lastError()));
}

void TestSshTransport::exchangesSftpVersionOverChannel()
{
    const auto outcome = testing::outcomeOf(connectAndExchangeVersion(endpointOf(m_server), acceptingCheck()));
    // A task may not finish in time, may throw or may return a value. Checking in this order means
    // the value is dereferenced only once it is known to be there.
    QVERIFY(outcome.finished());
    QVERIFY(!outcome.error);
    // init() offers version 3, and exchangeVersion gives 0 when the reply is missing or of another
    // type, so 3 also proves that bytes went both ways.
    QCOMPARE(*outcome.value, 3u);
}

void TestSshTransport::connectFailures_data()
{
    // An unset optional means that no server is started and the connection goes to a RefusingPort.
    QTest::addColumn<std::optional<TestSshServer::Options>>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("acceptKey");
    QTest::addColumn<SshError::Kind>("kind");
    QTest::addColumn<QString>("messagePart");

    // The password can be read from a server object that was never started, so the rows need no
    // running server.
    const QString right = TestSshServer().password();
    const QString wrong = QStringLiteral("not-the-password");
    QTest::newRow("wrong password") << std::optional(openSsh()) << wrong << true << SshError::Kind::Authentication
                                    << "";
    QTest::newRow("wrong password, keyboard-interactive only")
        << std::optional(keyboardInteractiveOnly()) << wrong << true << SshError::Kind::Authentication << "";
    QTest::newRow("nothing listening") << std::optional<TestSshServer::Options>() << right << true
                                       << SshError::Kind::Socket << "Connection refused";
    // The password is right in this row, so the error can only come from the refused key.
    QTest::newRow("host key refused") << std::optional(openSsh()) << right << false << SshError::Kind::HostKeyRejected
                                      << "clave del servidor ha cambiado";
}

// A server that accepts the connection and never sends its banner: the handshake gives up at its limit.
void TestSshTransport::silentServerEndsAtHandshakeLimit()
{
    // The system completes the TCP connection for a listening socket by itself, and nothing here
    // ever writes to it. The client is therefore left waiting for the banner.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // The user and password do not matter: the handshake never gets as far as authentication.
    SshEndpoint endpoint{QStringLiteral("127.0.0.1"), silent.serverPort(), QStringLiteral("nadie"), QStringLiteral("x")};
    endpoint.handshakeLimit = std::chrono::milliseconds(1000);
    const auto outcome = testing::outcomeOf(SshConnection::connect(endpoint, acceptingCheck()));
    QVERIFY(outcome.finished());
    const std::optional<SshError> error = outcome.errorAs<SshError>();
    QVERIFY(error);
    // The TCP connection did succeed, so running out of time is reported as Other and not as
    // Socket.
    QCOMPARE(error->kind, SshError::Kind::Other);
    QVERIFY2(error->message.contains(QStringLiteral("no completó el inicio de la conexión")), qPrintable(error->message));
}

namespace {

#ifdef Q_OS_UNIX
// A listener on [::1]:port whose queue is already full: the system then drops every further SYN, so a connect
// there is never answered, like one to an address whose route silently drops packets.
class SilentAddress
{
public:
    explicit SilentAddress(quint16 port)
    {
        m_listener = ::socket(AF_INET6, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_listener, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(port);
        // listen runs only if bind succeeded. The bind fails when another program holds this port
        // on ::1; m_listening then stays false and the caller tries another port.
        m_listening = ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
            && ::listen(m_listener, 0) == 0;
        // On Linux a backlog of 0 still holds one connection. m_filler takes that place and
        // nothing ever accepts it, so the queue stays full for as long as this object lives.
        if (m_listening) {
            m_filler.connectToHost(QHostAddress::LocalHostIPv6, port);
            m_listening = m_filler.waitForConnected(10000);
        }
    }
    // The descriptor is owned here. The QTcpSocket member makes the class non-copyable, so no copy
    // can close it again.
    ~SilentAddress() { ::close(m_listener); }
    bool isListening() const { return m_listening; }

private:
    int m_listener = -1;
    bool m_listening = false;
    QTcpSocket m_filler;
};
#endif

} // namespace

// The first address never answers: the connector starts the second beside it after its stagger and keeps it,
// instead of waiting out the system's connect time-out (minutes) on the first.
void TestSshTransport::staggeredConnectPassesSilentAddress()
{
#ifdef Q_OS_UNIX
    QTcpServer reachable;
    std::unique_ptr<SilentAddress> silent;
    for (int tries = 0; tries < 20 && !(silent && silent->isListening()); ++tries) {
        reachable.close();
        QVERIFY(reachable.listen(QHostAddress::LocalHost));
        silent = std::make_unique<SilentAddress>(reachable.serverPort());
    }
    QVERIFY(silent->isListening());

    // The silent address comes first, so a connector that tried them strictly in turn would be
    // stuck on it.
    const QList<QHostAddress> addresses{QHostAddress::LocalHostIPv6, QHostAddress::LocalHost};
    // The 30 seconds are well short of a system connect time-out in minutes, so waiting out the
    // first address shows up as an unfinished task.
    const auto outcome = testing::outcomeOf(connectToAny(addresses, reachable.serverPort()), std::chrono::seconds(30));
    QVERIFY2(outcome.finished(), "the connector waited on the silent address");
    QVERIFY(outcome.succeeded());
    // The connector hands back a bare descriptor. The QTcpSocket takes it over, closes it at the
    // end, and can tell which of the two addresses won.
    QTcpSocket connected;
    QVERIFY(connected.setSocketDescriptor(*outcome.value));
    QCOMPARE(connected.peerAddress(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(connected.peerPort(), reachable.serverPort());
#else
    QSKIP("the silent address is made with a full listen queue, as Linux handles it");
#endif
}

// The stage strings are passed on to cutAt, which decides where the server cuts the connection.
void TestSshTransport::cutWhileStartingIsAnError_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<SshError::Kind>("kind");
    QTest::newRow("key exchange") << "kex" << SshError::Kind::Other;
    QTest::newRow("authentication") << "auth" << SshError::Kind::Authentication;
    QTest::newRow("channel open") << "channel" << SshError::Kind::Other;
    QTest::newRow("subsystem request") << "subsystem" << SshError::Kind::Other;
    QTest::newRow("goodbye at authentication, too many attempts") << "auth-goodbye" << SshError::Kind::TooManyAttempts;
    QTest::newRow("goodbye at authentication, login refused") << "auth-refused-goodbye"
                                                              << SshError::Kind::Authentication;
}

// The server closes the TCP connection at one stage of the start: connecting or opening the channel ends in an
// SshError, long before the handshake's limit. A connection that ends during authentication, with a goodbye or
// without, counts as refused credentials: some servers end it that way after refusing a password. A goodbye that
// says too many attempts failed is told apart.
void TestSshTransport::cutWhileStartingIsAnError()
{
    QFETCH(QString, stage);
    QFETCH(SshError::Kind, kind);

    TestSshServer cutting;
    QVERIFY2(cutting.start({}), qPrintable(cutting.lastError()));
    QVERIFY2(cutting.cutAt(stage), qPrintable(cutting.lastError()));
    SshEndpoint endpoint = endpointOf(cutting);
    // Far beyond the time this test may take, so an error that does arrive comes from the cut and
    // not from the handshake's limit.
    endpoint.handshakeLimit = std::chrono::minutes(10);
    const auto outcome = testing::outcomeOf(connectAndExchangeVersion(endpoint, acceptingCheck()));
    QVERIFY(outcome.finished());
    const std::optional<SshError> error = outcome.errorAs<SshError>();
    QVERIFY(error);
    QVERIFY2(error->kind == kind, qPrintable(error->message));
    QVERIFY2(!error->message.isEmpty(), "an error without a text");
    // A single accepted connection shows that the client reported the failure without trying again
    // on its own.
    QCOMPARE(cutting.acceptedConnections(), 1);
}

void TestSshTransport::connectFailures()
{
    QFETCH(std::optional<TestSshServer::Options>, server);
    QFETCH(QString, password);
    QFETCH(bool, acceptKey);
    QFETCH(SshError::Kind, kind);
    QFETCH(QString, messagePart);

    TestSshServer listening;
    if (server)
        QVERIFY2(listening.start(*server), qPrintable(listening.lastError()));
    RefusingPort refusing;
    // Without a server, listening was never started but still supplies host, user and password;
    // only the port comes from refusing. That way the row differs from a good endpoint in nothing
    // but the port.
    const SshEndpoint endpoint = endpointOf(listening, server ? listening.port() : refusing.port(), password);
    const auto outcome = testing::outcomeOf(SshConnection::connect(endpoint, acceptKey ? acceptingCheck() : refusingCheck()));
    QVERIFY(outcome.finished());
    const std::optional<SshError> error = outcome.errorAs<SshError>();
    QVERIFY(error);
    QCOMPARE(error->kind, kind);
    QVERIFY2(error->message.contains(messagePart), qPrintable(error->message));
}

namespace {

// The reset comes before the answer, so the socket is already dead when the connection acts on the
// refusal. The pointer is not owned: the server must outlive the connection attempt.
QCoro::Task<bool> resetThenRefuse(TestSshServer *server)
{
    server->resetAll();
    co_return false;
}

} // namespace

// The server resets the connection while the host-key check decides, and the check refuses the key: the goodbye
// then meets a reset socket, and libssh closes the descriptor itself while sending it. The connection must not
// close that number a second time (it may already be another socket's); a later connection works as usual.
void TestSshTransport::resetBeforeGoodbyeEndsCleanly()
{
    TestSshServer resetting;
    QVERIFY2(resetting.start({}), qPrintable(resetting.lastError()));
    TestSshServer *server = &resetting;
    const HostKeyCheck check = [server](QString, QString) { return resetThenRefuse(server); };

    const auto outcome = testing::outcomeOf(SshConnection::connect(endpointOf(resetting), check));
    QVERIFY(outcome.finished());
    const std::optional<SshError> error = outcome.errorAs<SshError>();
    QVERIFY(error);
    // The refusal decides the kind of error, even though the socket was reset before it was given.
    QCOMPARE(error->kind, SshError::Kind::HostKeyRejected);
    // The same server is used again with a check that accepts, which shows that the reset ended
    // the old connection without harming new ones.
    const auto again = testing::outcomeOf(connectAndExchangeVersion(endpointOf(resetting), acceptingCheck()));
    QVERIFY(again.succeeded());
}

void TestSshTransport::serverVariants_data()
{
    QTest::addColumn<TestSshServer::Options>("server");
    // The host key type expected from the server, also used to look up the fingerprint to compare
    // with.
    QTest::addColumn<QString>("keyType");

    QTest::newRow("modern ciphers only") << openSsh(QStringLiteral("modern")) << "ssh-ed25519";
    QTest::newRow("rsa host key only") << openSsh(QStringLiteral("rsa")) << "ssh-rsa";
    QTest::newRow("ed25519 host key only") << openSsh(QStringLiteral("ed25519")) << "ssh-ed25519";
    QTest::newRow("keyboard-interactive only") << keyboardInteractiveOnly() << "ssh-ed25519";
}

void TestSshTransport::serverVariants()
{
    QFETCH(TestSshServer::Options, server);
    QFETCH(QString, keyType);

    TestSshServer variant;
    QVERIFY2(variant.start(server), qPrintable(variant.lastError()));
    // Shared with the check, so what the check noted can still be read after the connection is
    // gone.
    auto offered = std::make_shared<OfferedKey>();
    const auto outcome = testing::outcomeOf(connectAndExchangeVersion(endpointOf(variant), acceptingCheck(offered)));
    QVERIFY(outcome.finished());
    QVERIFY(!outcome.error);
    QCOMPARE(*outcome.value, 3u);
    QCOMPARE(offered->type, keyType);
    // Compared with the server's own fingerprint for that key type, so the check must have been
    // shown the key the server really holds.
    QCOMPARE(offered->fingerprint, variant.hostKeyFingerprint(keyType));
}

void TestSshTransport::bulkDataBothWays_data()
{
    QTest::addColumn<qsizetype>("requestSize");
    QTest::addColumn<int>("inFlight");

    // With the 16 MiB of content this is 4096 requests, with up to 64 x 4 KiB = 256 KiB under way
    // at once.
    QTest::newRow("many small requests") << qsizetype(4096) << 64;
    // Here up to 16 x 255 KiB = 4080 KiB are under way. 16 MiB is 64 full requests and 64 KiB
    // more, so a 65th, shorter one is covered too.
    QTest::newRow("few large requests") << qsizetype(255 * 1024) << 16;
}

void TestSshTransport::bulkDataBothWays()
{
    QFETCH(qsizetype, requestSize);
    QFETCH(int, inFlight);

    QTemporaryDir folder;
    // The server's user must be able to write there.
    QVERIFY(setLinuxPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                     | QFileDevice::WriteOther | QFileDevice::ExeOther));
    // The file has two names: this one for the test's own reads, and linuxSidePath's form of it
    // for the server.
    const QString path = folder.filePath(QStringLiteral("bulk.bin"));
    const QByteArray content = randomBytes(16 << 20, 16);
    const SftpByHand::TransferPlan plan{content.size(), requestSize, inFlight};
    const auto outcome = testing::outcomeOf(roundTrip(endpointOf(m_server), linuxSidePath(path).toUtf8(), content, plan));
    QVERIFY(outcome.finished());
    QVERIFY(!outcome.error);
    // Reading the file directly checks the upload by itself; otherwise an error in both directions
    // could cancel out in the round trip.
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll() == content);
    QVERIFY(*outcome.value == content);
}

void TestSshTransport::serverDropEndsChannel_data()
{
    QTest::addColumn<bool>("writesPending");
    QTest::newRow("idle channel") << false;
    QTest::newRow("writes still queued") << true;
}

void TestSshTransport::serverDropEndsChannel()
{
    QFETCH(bool, writesPending);

    // /dev/null takes any amount of data, so the writes need no disk space and leave nothing
    // behind.
    const auto opened = testing::outcomeOf(SftpByHand::openRemoteFile(endpointOf(m_server), "/dev/null", SftpByHand::WriteFlag));
    QVERIFY(!opened.error);
    // The names refer into opened, which owns the connection. channel is a plain pointer and is
    // valid only while that connection exists.
    auto &[connection, channel, handle] = *opened.value;
    QSignalSpy channelClosed(channel, &ByteChannel::closed);
    QSignalSpy connectionClosed(connection.get(), &SshConnection::closed);
    // 128 blocks of 255 KiB are nearly 32 MiB, handed over without reading a reply, so that writes
    // are still waiting when the drop comes. On the idle row the loop condition is false from the
    // start.
    const QByteArray block(255 * 1024, 'x');
    for (quint32 request = 0; writesPending && request < 128; ++request)
        channel->write(SftpByHand::write(request, handle, request * quint64(block.size()), block));

    QVERIFY(m_server.dropAll());

    QVERIFY(channelClosed.wait(signalWaitMs));
    // The connection may have closed during the wait for the channel. A spy waits for a further
    // signal, so the count has to be looked at first.
    QVERIFY(connectionClosed.count() > 0 || connectionClosed.wait(signalWaitMs));
    QVERIFY(!channel->isOpen());
    QVERIFY(!connection->isOpen());
    // Writing to and closing a channel that has already ended must do no harm, and must not emit
    // closed a second time.
    channel->write(SftpByHand::init());
    channel->close();
    QCOMPARE(channelClosed.count(), 1);
}

void TestSshTransport::endWhileChannelOpens_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("closed") << false;
    QTest::newRow("destroyed") << true;
}

void TestSshTransport::endWhileChannelOpens()
{
    QFETCH(bool, destroy);

    auto connected = testing::outcomeOf(SshConnection::connect(endpointOf(m_server), acceptingCheck()));
    QVERIFY(!connected.error);
    std::unique_ptr<SshConnection> connection = std::move(*connected.value);
    // A QCoro task starts at once and runs to its first suspension, so the opening is already
    // under way when the connection is ended below.
    QCoro::Task<ByteChannel *> opening = connection->openSftpChannel();
    if (destroy)
        connection.reset();
    else
        connection->close();
    // The waiting task must be woken with an error. It must neither hang nor depend on a
    // connection that, in the destroyed row, no longer exists.
    const auto outcome = testing::outcomeOf(std::move(opening));
    QVERIFY(outcome.finished());
    QVERIFY(outcome.errorAs<SshError>());
}

void TestSshTransport::closeWhileDataArrives()
{
    // /dev/zero never runs out, so each of the 64 reads can be answered in full: close to 16 MiB
    // on its way to the client.
    const auto opened = testing::outcomeOf(SftpByHand::openRemoteFile(endpointOf(m_server), "/dev/zero", SftpByHand::ReadFlag));
    QVERIFY(!opened.error);
    auto &[connection, channel, handle] = *opened.value;
    QSignalSpy channelClosed(channel, &ByteChannel::closed);
    QSignalSpy connectionClosed(connection.get(), &SshConnection::closed);
    for (quint32 request = 0; request < 64; ++request)
        channel->write(SftpByHand::read(request, handle, request * quint64(255 * 1024), 255 * 1024));
    // Waits for the first data, so that close is called with replies still coming in.
    QVERIFY(QSignalSpy(channel, &ByteChannel::readyRead).wait(signalWaitMs));

    connection->close();

    // The event loop does not run between close and these checks, so both signals must be emitted
    // from within close itself, and just once.
    QCOMPARE(channelClosed.count(), 1);
    QCOMPARE(connectionClosed.count(), 1);
    QVERIFY(!channel->isOpen());
    QVERIFY(!connection->isOpen());
}

void TestSshTransport::closeSendsDisconnect_data()
{
    QTest::addColumn<bool>("dataArriving");
    QTest::newRow("idle") << false;
    QTest::newRow("while data arrives") << true;
}

// The server's own log tells how the connection ended: a disconnect message, not a reset or a bare close.
void TestSshTransport::closeSendsDisconnect()
{
    QFETCH(bool, dataArriving);

    // A server of its own, so the log tells of this one connection and the count of 1 below holds.
    TestSshServer server;
    QVERIFY2(server.start(openSsh()), qPrintable(server.lastError()));
    const auto opened = testing::outcomeOf(SftpByHand::openRemoteFile(endpointOf(server), "/dev/zero", SftpByHand::ReadFlag));
    QVERIFY(!opened.error);
    auto &[connection, channel, handle] = *opened.value;
    for (quint32 request = 0; dataArriving && request < 64; ++request)
        channel->write(SftpByHand::read(request, handle, request * quint64(255 * 1024), 255 * 1024));
    if (dataArriving)
        QVERIFY(QSignalSpy(channel, &ByteChannel::readyRead).wait(signalWaitMs));

    connection->close();

    const QStringList log = server.serverLog();
    const QString shown = log.join(u'\n');
    // Exactly one such line is expected; the two checks after it rule out the other endings the
    // log could show.
    QCOMPARE(log.filter(QStringLiteral("Received disconnect from")).size(), 1);
    QVERIFY2(log.filter(QStringLiteral("Connection reset")).isEmpty(), qPrintable(shown));
    QVERIFY2(log.filter(QStringLiteral("Connection closed")).isEmpty(), qPrintable(shown));
}

namespace {

// Keeps 16 reads of /dev/zero in flight on the channel: each reply that arrives asks for one more. Once some
// have arrived, it has the server drop the connection from inside its handler and goes on asking, as a reader
// does when the drop lands while it works: libssh's next write then meets the reset socket.
class EndlessReader : public QObject
{
public:
    // The signal is connected before the first requests go out. After that, one new request per
    // reply keeps the number under way at 16.
    EndlessReader(ByteChannel *channel, QByteArray handle, std::function<void()> drop)
        : m_channel(channel), m_handle(std::move(handle)), m_drop(std::move(drop))
    {
        connect(channel, &ByteChannel::readyRead, this, &EndlessReader::onReadyRead);
        for (int i = 0; i < 16; ++i)
            askMore();
    }

private:
    void onReadyRead()
    {
        // Data arrives in pieces of any size: a partial packet stays in m_received until the rest
        // comes, and one signal may complete several packets, hence the loop.
        m_received += m_channel->readAll();
        while (SftpByHand::takeReply(m_received)) {
            // Equality makes the drop happen once, at the 32nd reply. By then 16 + 31 = 47 reads
            // have been sent, and the 48th is written straight after the drop.
            if (++m_replies == 32)
                m_drop();
            askMore();
        }
    }
    void askMore()
    {
        // The offset can stay 0, as /dev/zero gives the same bytes everywhere.
        m_channel->write(SftpByHand::read(m_nextId++, m_handle, 0, 64 * 1024));
    }

    ByteChannel *m_channel;
    QByteArray m_handle;
    std::function<void()> m_drop;
    QByteArray m_received;
    // Starts clear of the ids 1 to 3 that the transfer helpers use.
    quint32 m_nextId = 100;
    int m_replies = 0;
};

} // namespace

// libssh closes the socket itself when the server drops the connection under a read; a socket notifier left
// on that descriptor makes the event loop warn, and may watch another socket that takes the number.
void TestSshTransport::dropWhileReadingLeavesNoNotifierOnClosedSocket()
{
    // Any warning that names QSocketNotifier fails the test from here on, including one printed
    // while a later round runs.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QSocketNotifier")));
    for (int round = 0; round < 8; ++round) {
        const auto opened =
            testing::outcomeOf(SftpByHand::openRemoteFile(endpointOf(m_server), "/dev/zero", SftpByHand::ReadFlag));
        QVERIFY(!opened.error);
        auto &[connection, channel, handle] = *opened.value;
        QSignalSpy connectionClosed(connection.get(), &SshConnection::closed);
        bool dropped = false;
        // dropped is declared before the reader that writes to it, so it outlives the handler. The
        // reader in turn goes before opened, which owns the channel.
        EndlessReader reader(channel, handle, [this, &dropped] { dropped = m_server.dropAll(); });

        QVERIFY(connectionClosed.wait(signalWaitMs));
        // True only if the reader got its 32 replies and the server reported the drop as done, so
        // a connection that closed for another reason does not pass.
        QVERIFY(dropped);
        QVERIFY(!connection->isOpen());
    }
}

// The defaults stand for failure: a null thread and version 0 match none of the expected values.
struct ThreadAndVersion
{
    QThread *thread = nullptr;
    quint32 version = 0;
};

QCoro::Task<ThreadAndVersion> connectAndNoteThread(SshEndpoint endpoint)
{
    std::unique_ptr<SshConnection> connection = co_await SshConnection::connect(endpoint, acceptingCheck());
    ByteChannel *channel = co_await connection->openSftpChannel();
    const quint32 version = co_await SftpByHand::exchangeVersion(channel);
    // The thread is read while the connection still exists; the connection is destroyed as this
    // coroutine ends.
    co_return ThreadAndVersion{connection->thread(), version};
}

QCoro::Task<ThreadAndVersion> connectOnNetworkThread(SshEndpoint endpoint)
{
    // The lambda copies endpoint, and connectAndNoteThread takes it by value, so nothing on the
    // network thread refers back to this coroutine.
    QFuture<ThreadAndVersion> connected = NetworkThread::start([endpoint] { return connectAndNoteThread(endpoint); });
    const std::optional<ThreadAndVersion> outcome = co_await awaitFor(connected, 30s);
    // If nothing arrives within 30 seconds the defaults are returned, and the caller's checks on
    // version and thread fail.
    co_return outcome.value_or(ThreadAndVersion{});
}

void TestSshTransport::connectionRunsOnNetworkThread()
{
    const auto outcome = testing::outcomeOf(connectOnNetworkThread(endpointOf(m_server)));
    QVERIFY(!outcome.error);
    QCOMPARE(outcome.value->version, 3u);
    QCOMPARE(outcome.value->thread, NetworkThread::instance().thread());
    // Without this, the check above would also pass if the network thread were the test's own.
    QVERIFY(outcome.value->thread != QThread::currentThread());
}

// Written out because two test objects share one program. The | runs both of them, where || could
// stop after the first, and the result is nonzero if either had failures.
int main(int argc, char *argv[])
{
    // Signals, sockets and the waits in the tests need an event loop, so the application object
    // comes before the test objects.
    QCoreApplication application(argc, argv);
    TestNetworkThread networkThread;
    TestSshTransport transport;
    return QTest::qExec(&networkThread, argc, argv) | QTest::qExec(&transport, argc, argv);
}

#include "ssh_transport_test.moc"
