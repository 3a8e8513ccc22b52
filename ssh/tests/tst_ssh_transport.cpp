#include "channel_reader.h"
#include "ssh/network_thread.h"
#include "sftp_by_hand.h"
#include "sftp_transfers_by_hand.h"
#include "ssh/ssh_connection.h"
#include "task_runner.h"
#include "test_servers.h"
#include "tst_network_thread.h"

#include <QCoroFuture>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SshError::Kind)
Q_DECLARE_METATYPE(TestSshServer::Options)
Q_DECLARE_METATYPE(std::optional<TestSshServer::Options>)

namespace {

constexpr int signalWaitMs = 20000;

struct OfferedKey
{
    QString type;
    QString fingerprint;
};

QCoro::Task<bool> noteAndAccept(std::shared_ptr<OfferedKey> offered, QString type, QString fingerprint)
{
    offered->type = type;
    offered->fingerprint = fingerprint;
    co_return true;
}

// Accepts every key and notes the last one offered.
HostKeyCheck acceptingCheck(std::shared_ptr<OfferedKey> offered = std::make_shared<OfferedKey>())
{
    return [offered](QString type, QString fingerprint) { return noteAndAccept(offered, type, fingerprint); };
}

HostKeyCheck refusingCheck()
{
    return [](QString, QString) -> QCoro::Task<bool> { co_return false; };
}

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
    RefusingPort() { m_socket.bind(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_socket.localPort(); }

private:
    QTcpSocket m_socket;
};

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
    const OpenedFile opened = co_await openRemoteFile(endpoint, path, WriteFlag | CreateFlag | TruncateFlag | ReadFlag);
    ChannelReader reader(opened.channel);
    const bool uploaded = co_await upload(opened.channel, reader, opened.handle, content, plan);
    if (!uploaded)
        co_return QByteArray("upload failed");
    QByteArray downloaded;
    co_await download(opened.channel, reader, opened.handle, plan, &downloaded);
    co_return downloaded;
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

class TestSshTransport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exchangesSftpVersionOverChannel();
    void connectFailures_data();
    void connectFailures();
    void serverVariants_data();
    void serverVariants();
    void bulkDataBothWays_data();
    void bulkDataBothWays();
    void serverDropEndsChannel_data();
    void serverDropEndsChannel();
    void endWhileChannelOpens_data();
    void endWhileChannelOpens();
    void closeWhileDataArrives();
    void connectionRunsOnNetworkThread();

private:
    TestSshServer m_server;
};

void TestSshTransport::initTestCase()
{
    QVERIFY2(m_server.start(openSsh()), qPrintable(m_server.lastError()));
}

void TestSshTransport::exchangesSftpVersionOverChannel()
{
    const auto outcome = runTask(connectAndExchangeVersion(endpointOf(m_server), acceptingCheck()));
    QVERIFY(outcome->finished);
    QVERIFY(!outcome->error);
    QCOMPARE(*outcome->value, 3u);
}

void TestSshTransport::connectFailures_data()
{
    QTest::addColumn<std::optional<TestSshServer::Options>>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("acceptKey");
    QTest::addColumn<SshError::Kind>("kind");
    QTest::addColumn<QString>("messagePart");

    const QString right = TestSshServer().password();
    const QString wrong = QStringLiteral("not-the-password");
    QTest::newRow("wrong password") << std::optional(openSsh()) << wrong << true << SshError::Kind::Authentication
                                    << "";
    QTest::newRow("wrong password, keyboard-interactive only")
        << std::optional(keyboardInteractiveOnly()) << wrong << true << SshError::Kind::Authentication << "";
    QTest::newRow("nothing listening") << std::optional<TestSshServer::Options>() << right << true
                                       << SshError::Kind::Socket << "Connection refused";
    QTest::newRow("host key refused") << std::optional(openSsh()) << right << false << SshError::Kind::HostKeyRejected
                                      << "clave del servidor ha cambiado";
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
    const SshEndpoint endpoint = endpointOf(listening, server ? listening.port() : refusing.port(), password);
    const auto outcome = runTask(SshConnection::connect(endpoint, acceptKey ? acceptingCheck() : refusingCheck()));
    QVERIFY(outcome->finished);
    const std::optional<SshError> error = outcome->errorAs<SshError>();
    QVERIFY(error);
    QCOMPARE(error->kind, kind);
    QVERIFY2(error->message.contains(messagePart), qPrintable(error->message));
}

void TestSshTransport::serverVariants_data()
{
    QTest::addColumn<TestSshServer::Options>("server");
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
    auto offered = std::make_shared<OfferedKey>();
    const auto outcome = runTask(connectAndExchangeVersion(endpointOf(variant), acceptingCheck(offered)));
    QVERIFY(outcome->finished);
    QVERIFY(!outcome->error);
    QCOMPARE(*outcome->value, 3u);
    QCOMPARE(offered->type, keyType);
    QCOMPARE(offered->fingerprint, variant.hostKeyFingerprint(keyType));
}

void TestSshTransport::bulkDataBothWays_data()
{
    QTest::addColumn<qsizetype>("requestSize");
    QTest::addColumn<int>("inFlight");

    QTest::newRow("many small requests") << qsizetype(4096) << 64;
    QTest::newRow("few large requests") << qsizetype(255 * 1024) << 16;
}

void TestSshTransport::bulkDataBothWays()
{
    QFETCH(qsizetype, requestSize);
    QFETCH(int, inFlight);

    QTemporaryDir folder;
    // The server's user must be able to write there.
    QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                     | QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QString path = folder.filePath(QStringLiteral("bulk.bin"));
    const QByteArray content = randomBytes(16 << 20);
    const SftpByHand::TransferPlan plan{content.size(), requestSize, inFlight};
    const auto outcome = runTask(roundTrip(endpointOf(m_server), path.toUtf8(), content, plan));
    QVERIFY(outcome->finished);
    QVERIFY(!outcome->error);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll() == content);
    QVERIFY(*outcome->value == content);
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

    const auto opened = runTask(SftpByHand::openRemoteFile(endpointOf(m_server), "/dev/null", SftpByHand::WriteFlag));
    QVERIFY(!opened->error);
    auto &[connection, channel, handle] = *opened->value;
    QSignalSpy channelClosed(channel, &ByteChannel::closed);
    QSignalSpy connectionClosed(connection.get(), &SshConnection::closed);
    const QByteArray block(255 * 1024, 'x');
    for (quint32 request = 0; writesPending && request < 128; ++request)
        channel->write(SftpByHand::write(request, handle, request * quint64(block.size()), block));

    QVERIFY(m_server.dropAll());

    QVERIFY(channelClosed.wait(signalWaitMs));
    QVERIFY(connectionClosed.count() > 0 || connectionClosed.wait(signalWaitMs));
    QVERIFY(!channel->isOpen());
    QVERIFY(!connection->isOpen());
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

    auto connected = runTask(SshConnection::connect(endpointOf(m_server), acceptingCheck()));
    QVERIFY(!connected->error);
    std::unique_ptr<SshConnection> connection = std::move(*connected->value);
    QCoro::Task<ByteChannel *> opening = connection->openSftpChannel();
    if (destroy)
        connection.reset();
    else
        connection->close();
    const auto outcome = runTask(std::move(opening));
    QVERIFY(outcome->finished);
    QVERIFY(outcome->errorAs<SshError>());
}

void TestSshTransport::closeWhileDataArrives()
{
    const auto opened = runTask(SftpByHand::openRemoteFile(endpointOf(m_server), "/dev/zero", SftpByHand::ReadFlag));
    QVERIFY(!opened->error);
    auto &[connection, channel, handle] = *opened->value;
    QSignalSpy channelClosed(channel, &ByteChannel::closed);
    QSignalSpy connectionClosed(connection.get(), &SshConnection::closed);
    for (quint32 request = 0; request < 64; ++request)
        channel->write(SftpByHand::read(request, handle, request * quint64(255 * 1024), 255 * 1024));
    QVERIFY(QSignalSpy(channel, &ByteChannel::readyRead).wait(signalWaitMs));

    connection->close();

    QCOMPARE(channelClosed.count(), 1);
    QCOMPARE(connectionClosed.count(), 1);
    QVERIFY(!channel->isOpen());
    QVERIFY(!connection->isOpen());
}

QCoro::Task<quint32> exchangeVersionOnNetworkThread(SshEndpoint endpoint)
{
    QFuture<quint32> version = NetworkThread::start([endpoint] {
        return connectAndExchangeVersion(endpoint, acceptingCheck());
    });
    const std::optional<quint32> exchanged = co_await awaitFor(version, 30s);
    co_return exchanged.value_or(0);
}

void TestSshTransport::connectionRunsOnNetworkThread()
{
    const auto outcome = runTask(exchangeVersionOnNetworkThread(endpointOf(m_server)));
    QVERIFY(!outcome->error);
    QCOMPARE(*outcome->value, 3u);
}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    TestNetworkThread networkThread;
    TestSshTransport transport;
    return QTest::qExec(&networkThread, argc, argv) | QTest::qExec(&transport, argc, argv);
}

#include "tst_ssh_transport.moc"
