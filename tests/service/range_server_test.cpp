#include "await_task.h"
#include "service_fixture.h"
#include "wine.h"

#include "app/remote/http/audio_range_server.h"
#include "app/remote/sftp_browser_service.h"
#include "async/thread_hop.h"
#include "ssh/network_thread.h"

#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

// The loopback range server the player fetches its sources from, spoken to over a plain socket, with the
// source's bytes coming from a real SSH server.

namespace {

constexpr int replyWait = 30000;
// What a client takes in before the test reads it.
constexpr qint64 readAhead = 256 * 1024;

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

struct HttpReply
{
    int status = 0;
    QHash<QByteArray, QByteArray> fields;
    QByteArray body;
};

// A client that writes raw requests and reads the replies, waiting on the socket's own signals.
class RawHttpClient
{
public:
    explicit RawHttpClient(const QUrl &url)
    {
        // Reads no further ahead than a player would: Qt would otherwise take in whatever comes while any event
        // loop runs, and a body meant to wait for its reader would flow to its end.
        m_socket.setReadBufferSize(readAhead);
        m_socket.connectToHost(url.host(), quint16(url.port()));
        m_socket.waitForConnected(replyWait);
    }

    void send(const QByteArray &request) { m_socket.write(request); }

    // The next reply, its body read as far as Content-Length says; nothing when it did not come whole.
    std::optional<HttpReply> reply()
    {
        qsizetype end;
        while ((end = m_input.indexOf("\r\n\r\n")) < 0) {
            if (!readMore())
                return std::nullopt;
        }
        std::optional<HttpReply> reply = parseHead(m_input.first(end));
        m_input.remove(0, end + 4);
        if (!reply)
            return std::nullopt;
        const qsizetype length = reply->fields.value("content-length", "0").toLongLong();
        while (m_input.size() < length) {
            if (!readMore())
                return std::nullopt;
        }
        reply->body = m_input.first(length);
        m_input.remove(0, length);
        return reply;
    }

    // Reads at least `size` bytes of whatever comes.
    bool receive(qsizetype size)
    {
        while (m_input.size() < size) {
            if (!readMore())
                return false;
        }
        return true;
    }

    // Whether the server ends the connection.
    bool closedByServer()
    {
        while (m_socket.state() == QAbstractSocket::ConnectedState && m_socket.waitForReadyRead(replyWait))
            m_input += m_socket.readAll();
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }

    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void abort() { m_socket.abort(); }

private:
    bool readMore()
    {
        if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(replyWait))
            return false;
        m_input += m_socket.readAll();
        return true;
    }

    static std::optional<HttpReply> parseHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        if (statusLine.size() < 2 || statusLine.first() != "HTTP/1.1")
            return std::nullopt;
        HttpReply reply;
        reply.status = statusLine.at(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            reply.fields.insert(lines.at(i).first(colon).toLower(), lines.at(i).sliced(colon + 1).trimmed());
        }
        return reply;
    }

    QTcpSocket m_socket;
    QByteArray m_input;
};

QByteArray getRequest(const QUrl &url, const QByteArray &extraFields = {})
{
    return "GET " + url.path().toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(url.port())
           + "\r\n" + extraFields + "\r\n";
}

AudioRangeServer *rangeServer()
{
    auto find = []() { return AudioRangeServer::instance(); };
    return testing::await(callOn(NetworkThread::instance().context(), std::move(find)));
}

int openConnections()
{
    auto count = []() { return AudioRangeServer::instance()->openConnections(); };
    return testing::await(callOn(NetworkThread::instance().context(), std::move(count)));
}

} // namespace

// Hears, on the test's thread, of the connections the server ends.
class ClosedConnections : public QObject
{
    Q_OBJECT
public:
    explicit ClosedConnections(AudioRangeServer *server)
    {
        connect(server, &AudioRangeServer::connectionClosed, this, &ClosedConnections::closed, Qt::QueuedConnection);
    }
signals:
    void closed(const QString &sourceId);
};

// Hears, on the test's thread, of the connections the server refuses.
class RefusedConnections : public QObject
{
    Q_OBJECT
public:
    explicit RefusedConnections(AudioRangeServer *server)
    {
        connect(server, &AudioRangeServer::connectionRefused, this, &RefusedConnections::refused,
                Qt::QueuedConnection);
    }
signals:
    void refused();
};

class RangeServerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answersRequests_data();
    void answersRequests();
    void keepsConnectionAlive();
    void departingClientStopsReads();
    void withdrawnSourceIsGone();
    void sourceWithdrawnBeforePublishingIsNeverServed();
    void connectionsPastTheCapAreClosed();
    void idleConnectionsGiveWayToThePlayer();
    void silentConnectionsAreDropped();
    void listensOnLoopbackOnly();

private:
    // A published source on a file of `content` bytes, served from the asyncssh server.
    QUrl publish(const QString &name, const QByteArray &content);
    QUrl publishSized(const QString &name, qint64 size);

    TestSshServer m_server;
    std::unique_ptr<RemoteTree> m_tree;
    std::unique_ptr<SftpBrowserService> m_service;
    std::shared_ptr<SftpAudioSource> m_source;
};

void RangeServerTest::initTestCase()
{
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    QVERIFY2(startServer(m_server, ServerKind::AsyncSsh), qPrintable(m_server.lastError()));
}

void RangeServerTest::init()
{
    m_tree = std::make_unique<RemoteTree>();
    m_service = serviceFor(m_server);
}

void RangeServerTest::cleanup()
{
    if (m_source) {
        AudioRangeServer::withdraw(*m_source);
        testing::await(m_source->dispose());
    }
    m_source.reset();
    m_service.reset();
    m_tree.reset();
}

QUrl RangeServerTest::publish(const QString &name, const QByteArray &content)
{
    m_tree->file(name, content);
    m_source = testing::await(m_service->openAudio(m_tree->path(name)));
    return testing::await(AudioRangeServer::publish(m_source));
}

QUrl RangeServerTest::publishSized(const QString &name, qint64 size)
{
    m_tree->file(name, size);
    m_source = testing::await(m_service->openAudio(m_tree->path(name)));
    return testing::await(AudioRangeServer::publish(m_source));
}

void RangeServerTest::answersRequests_data()
{
    // %1 stands for the source's path, %2 for the server's host and port.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("closes");
    const QByteArray get = "GET %1 HTTP/1.1\r\nHost: %2\r\n";
    QTest::newRow("no range: the whole file") << get + "\r\n" << 200 << QByteArray() << qint64(0) << qint64(100000)
                                              << false;
    QTest::newRow("start only") << get + "Range: bytes=1000-\r\n\r\n" << 206 << QByteArray("bytes 1000-99999/100000")
                                << qint64(1000) << qint64(99000) << false;
    QTest::newRow("start and end, the end inclusive")
        << get + "Range: bytes=0-49\r\n\r\n" << 206 << QByteArray("bytes 0-49/100000") << qint64(0) << qint64(50)
        << false;
    QTest::newRow("across read chunks") << get + "Range: bytes=30000-90000\r\n\r\n" << 206
                                        << QByteArray("bytes 30000-90000/100000") << qint64(30000) << qint64(60001)
                                        << false;
    QTest::newRow("suffix") << get + "Range: bytes=-500\r\n\r\n" << 206 << QByteArray("bytes 99500-99999/100000")
                            << qint64(99500) << qint64(500) << false;
    QTest::newRow("suffix longer than the file") << get + "Range: bytes=-200000\r\n\r\n" << 206
                                                 << QByteArray("bytes 0-99999/100000") << qint64(0) << qint64(100000)
                                                 << false;
    QTest::newRow("end past the file is clamped") << get + "Range: bytes=99990-200000\r\n\r\n" << 206
                                                  << QByteArray("bytes 99990-99999/100000") << qint64(99990)
                                                  << qint64(10) << false;
    QTest::newRow("start at the end of the file") << get + "Range: bytes=100000-\r\n\r\n" << 416
                                                  << QByteArray("bytes */100000") << qint64(0) << qint64(0) << false;
    QTest::newRow("start past the file") << get + "Range: bytes=200000-200010\r\n\r\n" << 416
                                         << QByteArray("bytes */100000") << qint64(0) << qint64(0) << false;
    QTest::newRow("end before start") << get + "Range: bytes=500-10\r\n\r\n" << 416 << QByteArray("bytes */100000")
                                      << qint64(0) << qint64(0) << false;
    QTest::newRow("empty suffix") << get + "Range: bytes=-0\r\n\r\n" << 416 << QByteArray("bytes */100000")
                                  << qint64(0) << qint64(0) << false;
    QTest::newRow("other unit: ignored") << get + "Range: items=0-5\r\n\r\n" << 200 << QByteArray() << qint64(0)
                                         << qint64(100000) << false;
    QTest::newRow("no unit: ignored") << get + "Range: 0-5\r\n\r\n" << 200 << QByteArray() << qint64(0)
                                      << qint64(100000) << false;
    QTest::newRow("unit in capitals") << get + "Range: Bytes=0-9\r\n\r\n" << 206 << QByteArray("bytes 0-9/100000")
                                      << qint64(0) << qint64(10) << false;
    QTest::newRow("HTTP/1.0 ends the connection") << QByteArray("GET %1 HTTP/1.0\r\nHost: %2\r\n\r\n") << 200
                                                  << QByteArray() << qint64(0) << qint64(100000) << true;
    QTest::newRow("client asks to close") << get + "Connection: close\r\nRange: bytes=0-9\r\n\r\n" << 206
                                          << QByteArray("bytes 0-9/100000") << qint64(0) << qint64(10) << true;
    QTest::newRow("wrong path") << QByteArray("GET /00000000-0000-4000-8000-000000000000 HTTP/1.1\r\nHost: %2\r\n\r\n")
                                << 404 << QByteArray() << qint64(0) << qint64(0) << true;
    QTest::newRow("path with a query") << QByteArray("GET %1?x=1 HTTP/1.1\r\nHost: %2\r\n\r\n") << 404 << QByteArray()
                                       << qint64(0) << qint64(0) << true;
    QTest::newRow("wrong method") << QByteArray("POST %1 HTTP/1.1\r\nHost: %2\r\nContent-Length: 0\r\n\r\n") << 405
                                  << QByteArray() << qint64(0) << qint64(0) << true;
    QTest::newRow("HEAD") << QByteArray("HEAD %1 HTTP/1.1\r\nHost: %2\r\n\r\n") << 405 << QByteArray() << qint64(0)
                          << qint64(0) << true;
    QTest::newRow("another host") << QByteArray("GET %1 HTTP/1.1\r\nHost: evil.example:80\r\n\r\n") << 400
                                  << QByteArray() << qint64(0) << qint64(0) << true;
    QTest::newRow("no host") << QByteArray("GET %1 HTTP/1.1\r\n\r\n") << 400 << QByteArray() << qint64(0) << qint64(0)
                             << true;
    QTest::newRow("two hosts") << QByteArray("GET %1 HTTP/1.1\r\nHost: %2\r\nHost: %2\r\n\r\n") << 400 << QByteArray()
                               << qint64(0) << qint64(0) << true;
    QTest::newRow("a body") << get + "Content-Length: 5\r\n\r\nhello" << 400 << QByteArray() << qint64(0) << qint64(0)
                            << true;
    QTest::newRow("bare line feeds") << QByteArray("GET %1 HTTP/1.1\nHost: %2\n\r\n\r\n") << 400 << QByteArray()
                                     << qint64(0) << qint64(0) << true;
    QTest::newRow("head too large") << get + "X-Filler: " + QByteArray(10000, 'a') + "\r\n\r\n" << 431 << QByteArray()
                                    << qint64(0) << qint64(0) << true;
}

void RangeServerTest::answersRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(qint64, offset);
    QFETCH(qint64, length);
    QFETCH(bool, closes);
    const QByteArray content = randomBytes(100000, 1);
    const QUrl url = publish(QStringLiteral("song.wav"), content);
    const QByteArray host = "127.0.0.1:" + QByteArray::number(url.port());
    RawHttpClient client(url);

    client.send(request.replace("%1", url.path().toLatin1()).replace("%2", host));
    const std::optional<HttpReply> reply = client.reply();
    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    QCOMPARE(reply->fields.value("content-range"), contentRange);
    QCOMPARE(reply->fields.value("content-length").toLongLong(), length);
    QCOMPARE(reply->body, content.mid(offset, length));
    if (status < 300) {
        QCOMPARE(reply->fields.value("content-type"), QByteArray("audio/wav"));
        QCOMPARE(reply->fields.value("accept-ranges"), QByteArray("bytes"));
    }
    if (closes)
        QVERIFY(client.closedByServer());
    else
        QVERIFY(client.connected());
}

// Several requests on one connection, the later ones sent before the first was answered, as a player may.
void RangeServerTest::keepsConnectionAlive()
{
    const QByteArray content = randomBytes(300000, 2);
    const QUrl url = publish(QStringLiteral("song.mp3"), content);
    RawHttpClient client(url);

    client.send(getRequest(url));
    client.send(getRequest(url, "Range: bytes=250000-\r\n") + getRequest(url, "Range: bytes=-10\r\n"));
    const std::optional<HttpReply> whole = client.reply();
    const std::optional<HttpReply> tail = client.reply();
    const std::optional<HttpReply> last = client.reply();
    QVERIFY(whole && tail && last);
    QCOMPARE(whole->status, 200);
    QCOMPARE(whole->body, content);
    QCOMPARE(tail->status, 206);
    QCOMPARE(tail->body, content.mid(250000));
    QCOMPARE(last->body, content.right(10));
    QVERIFY(client.connected());
}

// A player that drops a connection mid-body must not leave the file being read to its end: the reads stop
// with the connection, and while the client reads nothing only about the socket's queue is fetched.
void RangeServerTest::departingClientStopsReads()
{
    // The client resets the connection with bytes unread; Wine never tells a socket that is waiting to send.
    SKIP_UNDER_WINE("a reset by the peer, reported to a socket waiting to send");
    constexpr qint64 size = 64 << 20;
    const QUrl url = publishSized(QStringLiteral("long.wav"), size);
    ClosedConnections closings(rangeServer());
    QSignalSpy closed(&closings, &ClosedConnections::closed);
    RawHttpClient client(url);

    client.send(getRequest(url));
    QVERIFY(client.receive(256 * 1024));
    client.abort();
    // Connections of earlier cases may end meanwhile; they were sending nothing.
    const auto thisOne = [&closed, this] {
        return std::any_of(closed.cbegin(), closed.cend(),
                           [this](const QList<QVariant> &signal) { return signal.first().toString() == m_source->id(); });
    };
    while (!thisOne())
        QVERIFY(closed.wait(replyWait));

    // Each listing goes over the source's connection after the last read sent, so it comes back only once the
    // server has seen every read there is.
    testing::await(m_service->list(m_tree->path()));
    const int reads = m_server.requestCount(QStringLiteral("read"));
    testing::await(m_service->list(m_tree->path()));
    QCOMPARE(m_server.requestCount(QStringLiteral("read")), reads);
    QVERIFY2(qint64(reads) * 32 * 1024 < size / 8, qPrintable(QString::number(reads)));
}

void RangeServerTest::withdrawnSourceIsGone()
{
    const QUrl url = publish(QStringLiteral("song.ogg"), randomBytes(1000, 3));
    AudioRangeServer::withdraw(*m_source);
    RawHttpClient client(url);

    client.send(getRequest(url));
    const std::optional<HttpReply> reply = client.reply();
    QVERIFY(reply);
    QCOMPARE(reply->status, 404);
}

// A screen closed while its source was on its way to the server: the late publication must not leave the server
// holding, and serving, a source whose file its owner has already closed.
void RangeServerTest::sourceWithdrawnBeforePublishingIsNeverServed()
{
    m_tree->file(QStringLiteral("late.mp3"), randomBytes(1000, 4));
    const std::shared_ptr<SftpAudioSource> late =
        testing::await(m_service->openAudio(m_tree->path(QStringLiteral("late.mp3"))));
    AudioRangeServer::withdraw(*late);

    const auto publication = testing::outcomeOf(AudioRangeServer::publish(late));
    QVERIFY(!publication.succeeded());
    // Another source gives the server's address.
    const QUrl served = publish(QStringLiteral("song.ogg"), randomBytes(1000, 5));
    QUrl lateUrl = served;
    lateUrl.setPath(u'/' + late->id());
    RawHttpClient client(lateUrl);
    client.send(getRequest(lateUrl));
    const std::optional<HttpReply> reply = client.reply();
    QVERIFY(reply);
    QCOMPARE(reply->status, 404);
    testing::await(late->dispose());
}

// Any local process can connect: the connections it holds are capped, and one past the cap is closed at once
// while those within it are served.
void RangeServerTest::connectionsPastTheCapAreClosed()
{
    const QUrl url = publishSized(QStringLiteral("long.mp3"), 8 << 20);
    // Connections of earlier cases end once the server has seen their clients go.
    QTRY_COMPARE_WITH_TIMEOUT(openConnections(), 0, replyWait);
    RefusedConnections refusals(rangeServer());
    QSignalSpy refused(&refusals, &RefusedConnections::refused);

    // Each held connection is busy sending a body its client reads slowly, so none goes for being idle.
    std::vector<std::unique_ptr<RawHttpClient>> held;
    for (int i = 0; i < AudioRangeServer::connectionLimit; ++i) {
        held.push_back(std::make_unique<RawHttpClient>(url));
        held.back()->send(getRequest(url));
        QVERIFY2(held.back()->receive(64 * 1024), qPrintable(QString::number(i)));
    }
    RawHttpClient extra(url);
    extra.send(getRequest(url));
    QVERIFY(extra.closedByServer());
    QVERIFY(refused.wait(replyWait) || !refused.isEmpty());

    for (const auto &client : held)
        QVERIFY(client->receive(512 * 1024));
    held.back()->abort();
    held.pop_back();
    // Wine never tells the server of that reset (see departingClientStopsReads); the checks of the cap itself ran.
    SKIP_UNDER_WINE("a reset by the peer, reported to a socket waiting to send");
    QTRY_COMPARE_WITH_TIMEOUT(openConnections(), AudioRangeServer::connectionLimit - 1, replyWait);
    RawHttpClient next(url);
    next.send(getRequest(url, "Range: bytes=0-9\r\n"));
    const std::optional<HttpReply> reply = next.reply();
    QVERIFY(reply && reply->status == 206);
    QCOMPARE(refused.size(), 1);
}

// Another process holding idle connections up to the cap cannot lock the player out: the oldest idle one makes
// room, and the player's request is answered.
void RangeServerTest::idleConnectionsGiveWayToThePlayer()
{
    const QUrl url = publish(QStringLiteral("song.mp3"), randomBytes(1000, 9));
    QTRY_COMPARE_WITH_TIMEOUT(openConnections(), 0, replyWait);
    RefusedConnections refusals(rangeServer());
    QSignalSpy refused(&refusals, &RefusedConnections::refused);

    std::vector<std::unique_ptr<RawHttpClient>> idle;
    for (int i = 0; i < AudioRangeServer::connectionLimit; ++i)
        idle.push_back(std::make_unique<RawHttpClient>(url));
    RawHttpClient player(url);
    player.send(getRequest(url, "Range: bytes=0-9\r\n"));
    const std::optional<HttpReply> reply = player.reply();
    QVERIFY(reply);
    QCOMPARE(reply->status, 206);
    QVERIFY(idle.front()->closedByServer());
    QCoreApplication::processEvents();
    QVERIFY(refused.isEmpty());
}

// A connection that sends no complete request head for a few seconds goes: one that sends nothing, one that sends
// half a head, and one kept alive after its answer.
void RangeServerTest::silentConnectionsAreDropped()
{
    const QUrl url = publish(QStringLiteral("song.mp3"), randomBytes(1000, 7));
    RawHttpClient silent(url);
    RawHttpClient halfHead(url);
    halfHead.send("GET " + url.path().toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1");
    RawHttpClient keptAlive(url);
    keptAlive.send(getRequest(url));
    const std::optional<HttpReply> reply = keptAlive.reply();
    QVERIFY(reply && reply->status == 200);
    QVERIFY(keptAlive.connected());

    QVERIFY(silent.closedByServer());
    QVERIFY(halfHead.closedByServer());
    QVERIFY(keptAlive.closedByServer());
}

// The player's address is the loopback one, and the port answers there only: no other address of this machine
// reaches it.
void RangeServerTest::listensOnLoopbackOnly()
{
    const QUrl url = publish(QStringLiteral("song.mp3"), randomBytes(1000, 8));
    QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(url.scheme(), QStringLiteral("http"));

    int triedElsewhere = 0;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.isLinkLocal())
            continue;
        ++triedElsewhere;
        QTcpSocket socket;
        socket.connectToHost(address, quint16(url.port()));
        QVERIFY2(!socket.waitForConnected(replyWait), qPrintable(address.toString()));
    }
    QTcpSocket overIpv6;
    overIpv6.connectToHost(QHostAddress::LocalHostIPv6, quint16(url.port()));
    QVERIFY(!overIpv6.waitForConnected(replyWait));
    if (triedElsewhere == 0)
        qInfo("this machine has no address but loopback: only ::1 was tried");
}

QTEST_GUILESS_MAIN(RangeServerTest)
#include "range_server_test.moc"
