#include "failure_text.h"
#include "random_bytes.h"
#include "service_fixture.h"
#include "silent_relay.h"
#include "test_store.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cstdio>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <stop_token>

// Whole-file reads and the audio source's range reads over real SSH servers, compared with the files' own bytes.

Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Writes `size` pseudo-random bytes in pieces, so that a large file never sits in memory twice; its SHA-256.
QByteArray writeRandomFile(const QString &path, qint64 size)
{
    constexpr qint64 piece = 1 << 20;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 written = 0; written < size; written += piece) {
        const QByteArray bytes = randomBytes(qMin(piece, size - written), quint32(written / piece));
        out.write(bytes);
        hash.addData(bytes);
    }
    return hash.result();
}

// Awaits the task and notes its name when it has finished, then passes its outcome on.
template<typename T>
QCoro::Task<T> noteWhenDone(QCoro::Task<T> task, QString name, QStringList *finished)
{
    std::optional<T> result;
    std::exception_ptr failure;
    try {
        result.emplace(co_await task);
    } catch (...) {
        failure = std::current_exception();
    }
    finished->append(name);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

// What OpenSSH's sftp-server allows per read (its limits extension), which both servers run: each read asks for this.
constexpr qint64 kServerReadChunk = 256 * 1024 - 1024;
// The bytes of reads a connection keeps in flight: at least this, at most the bound (1 and 16 MiB).
constexpr qint64 kLeastInFlight = 1 << 20;
constexpr qint64 kMostInFlight = 16 << 20;
// A reader that stops keeps no more than the bound in flight, plus the request of the chunk it took and a
// remainder.
constexpr qint64 kMostReadRequestsHeld = kMostInFlight / kServerReadChunk + 3;

// A slow link for the reads that outlast the runner's limit: a read chunk every half second, so that a file of a few
// MiB takes several limits of shortTimeLimit while no chunk comes anywhere near one.
constexpr qint64 kSlowLinkBytesPerSecond = 512 * 1024;

// The service for `server`, reached through `relay`.
std::unique_ptr<SftpBrowserService> serviceThrough(const TestSshServer &server, const SilentRelay &relay)
{
    return std::make_unique<SftpBrowserService>(
        FilesConfig(server.host(), relay.port(), server.username(), server.password(), QString()), freshStore());
}

// What a whole-file read told of its progress, as the test thread heard it.
struct ProgressLog
{
    QList<QPair<qint64, qint64>> told;

    SftpBrowserService::ReadProgress recorder()
    {
        return [this](qint64 received, qint64 total) { told.append({received, total}); };
    }
    qint64 received() const { return told.isEmpty() ? 0 : told.last().first; }
    // Never backwards, always of the same total, the last one the whole file.
    bool endsWhole(qint64 size) const
    {
        for (qsizetype i = 0; i < told.size(); ++i) {
            if (told[i].second != size || (i > 0 && told[i].first < told[i - 1].first))
                return false;
        }
        return !told.isEmpty() && told.last().first == size;
    }
};

// How a whole-file read gets its bytes: into memory (readBytes) or into a local file (downloadToFile).
enum class ReadInto { Memory, File };

// The file read either way, with its progress told to `progress`; a download's bytes are read back from its file.
QCoro::Task<QByteArray> readWhole(SftpBrowserService &service, ReadInto into, QString path, qint64 maxSize,
                                  SftpBrowserService::ReadProgress progress = {})
{
    if (into == ReadInto::Memory) {
        QByteArray bytes = co_await service.readBytes(path, maxSize, std::move(progress));
        co_return bytes;
    }
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("descarga"));
    co_await service.downloadToFile(path, maxSize, target, std::move(progress));
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the download left no file");
    co_return file.readAll();
}

const char *intoName(ReadInto into)
{
    return into == ReadInto::Memory ? "into memory" : "into a file";
}


} // namespace

Q_DECLARE_METATYPE(ReadInto)

class ReadingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readsWholeFiles_data();
    void readsWholeFiles();
    void readsLargeFileIntact();
    void readsAroundWindowBoundaries_data();
    void readsAroundWindowBoundaries();
    void readInterruptedByDropIsReadAgain();
    void rangeInterruptedByDropFailsAndServiceRecovers_data();
    void rangeInterruptedByDropFailsAndServiceRecovers();
    void slowRangeReaderHoldsBoundedWindow_data();
    void slowRangeReaderHoldsBoundedWindow();
    void nameThatIsNotUtf8ListsAndReads_data();
    void nameThatIsNotUtf8ListsAndReads();
    void wholeReadsStayWithinTheirLimit_data();
    void wholeReadsStayWithinTheirLimit();
    void audioSourceDescribesFile_data();
    void audioSourceDescribesFile();
    void rangesCarryFileBytes_data();
    void rangesCarryFileBytes();
    void rangesOutsideFileAreRefused_data();
    void rangesOutsideFileAreRefused();
    void rangesOfOneSourceOverlap();
    void fileWithoutSizeStreamsNothing();
    void sourceDiesWithItsConnection_data();
    void sourceDiesWithItsConnection();
    void listingIsNotHeldUpBySlowRead();
    void readThatKeepsMovingOutlastsTheLimit_data();
    void readThatKeepsMovingOutlastsTheLimit();
    void silenceEndsTheAttempt_data();
    void silenceEndsTheAttempt();
    void cancelledDownloadStopsWritingAndKeepsTheConnection();

private:
    TestSshServer &shared(ServerKind kind);

    TestSshServer m_asyncSsh;
    TestSshServer m_openSsh;
};

// Servers for the cases that inject no faults and count no connections.
void ReadingTest::initTestCase()
{
    if (kindRunsHere(ServerKind::AsyncSsh))
        QVERIFY2(startServer(m_asyncSsh, ServerKind::AsyncSsh), qPrintable(m_asyncSsh.lastError()));
    QVERIFY2(startServer(m_openSsh, ServerKind::OpenSsh), qPrintable(m_openSsh.lastError()));
}

TestSshServer &ReadingTest::shared(ServerKind kind)
{
    return kind == ServerKind::AsyncSsh ? m_asyncSsh : m_openSsh;
}

void ReadingTest::readsWholeFiles_data()
{
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    for (ServerKind kind : {ServerKind::AsyncSsh, ServerKind::OpenSsh}) {
        kindRow(kind, "empty file") << QStringLiteral("empty") << QByteArray();
        kindRow(kind, "one byte") << QStringLiteral("one") << QByteArrayLiteral("\0");
        kindRow(kind, "several read chunks, name with blanks and accents")
            << QStringLiteral("canción de prueba.bin") << randomBytes(300001, 1);
    }
}

void ReadingTest::readsWholeFiles()
{
    QFETCH(ServerKind, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    tree.file(name, content);
    const auto service = serviceFor(shared(kind));

    QCOMPARE(testing::await(service->readBytes(tree.path(name), content.size())), content);
}

void ReadingTest::nameThatIsNotUtf8ListsAndReads_data()
{
    bothKinds();
}

// A Latin-1 name from an old archive: shown as well as it can be, and opened by the row the listing gave.
void ReadingTest::nameThatIsNotUtf8ListsAndReads()
{
    QFETCH(ServerKind, kind);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    const QByteArray content = randomBytes(70000, 7);
    // Qt can neither make nor remove a file of that name: the standard library takes the bytes as they are.
    const std::string rawPath = (QFile::encodeName(tree.path()) + "/canci\xf3n.txt").toStdString();
    const auto removeFile = qScopeGuard([&rawPath] { std::remove(rawPath.c_str()); });
    {
        std::ofstream out(rawPath, std::ios::binary);
        out.write(content.constData(), content.size());
        QVERIFY(out.good());
    }
    const auto service = serviceFor(shared(kind));

    const QList<BrowserEntry> rows = testing::await(service->list(tree.path()));
    QCOMPARE(rows.size(), 1);
    QVERIFY2(rows[0].name.startsWith(u"canci"), qPrintable(rows[0].name));
    QCOMPARE(rows[0].size, content.size());
    QCOMPARE(testing::await(service->readBytes(tree.path() + u'/' + rows[0].name, content.size())), content);
}

// OpenSSH's sshd is the faster of the two servers, and one of them is enough for the volume.
void ReadingTest::readsLargeFileIntact()
{
    RemoteTree tree;
    const QByteArray expected = writeRandomFile(tree.path(QStringLiteral("large.bin")), 200 << 20);
    QVERIFY(!expected.isEmpty());
    const auto service = serviceFor(m_openSsh);
    // The bytes are checked here, not the speed: a sanitizer build beside other tests may take longer than the
    // app's limit.
    service->setTimeLimit(std::chrono::minutes(10));

    const QByteArray bytes = testing::await(service->readBytes(tree.path(QStringLiteral("large.bin")), 200 << 20));
    QCOMPARE(bytes.size(), 200 << 20);
    QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), expected.toHex());
}

void ReadingTest::readsAroundWindowBoundaries_data()
{
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("reportedSize"); // what the server says at open; -1: the file's own size
    QTest::addColumn<qint64>("rangeStart");   // -1: a whole-file read; otherwise a range of the audio source
    QTest::addColumn<qint64>("rangeEnd");
    for (ServerKind kind : {ServerKind::AsyncSsh, ServerKind::OpenSsh}) {
        const qint64 none = -1;
        kindRow(kind, "one read less a byte") << kServerReadChunk - 1 << none << none << none;
        kindRow(kind, "one read") << kServerReadChunk << none << none << none;
        kindRow(kind, "one read and a byte") << kServerReadChunk + 1 << none << none << none;
        kindRow(kind, "least window and a byte") << kLeastInFlight + 1 << none << none << none;
        kindRow(kind, "libssh's own window and a byte") << qint64(1280001) << none << none << none;
        kindRow(kind, "largest window and a read and a byte")
            << kMostInFlight + kServerReadChunk + 1 << none << none << none;
        kindRow(kind, "range across the least window, off the read boundaries")
            << 3 * kLeastInFlight << none << qint64(1000) << kLeastInFlight + kServerReadChunk + 7;
        kindRow(kind, "range of the last byte") << kLeastInFlight << none << kLeastInFlight - 1 << kLeastInFlight;
    }
    // The server's size is taken as true: the read ends where the file does when it is shorter.
    kindRow(ServerKind::AsyncSsh, "file shorter than reported, several windows")
        << 2 * kLeastInFlight + 5 << 5 * kLeastInFlight << qint64(-1) << qint64(-1);
    kindRow(ServerKind::AsyncSsh, "file shorter than reported, inside one read")
        << qint64(1000) << kServerReadChunk * 3 << qint64(-1) << qint64(-1);
}

// Byte for byte, whole files and ranges, with sizes at the edges of each read, of the windows of reads in flight
// and of the SSH channel's window.
void ReadingTest::readsAroundWindowBoundaries()
{
    QFETCH(ServerKind, kind);
    QFETCH(qint64, fileSize);
    QFETCH(qint64, reportedSize);
    QFETCH(qint64, rangeStart);
    QFETCH(qint64, rangeEnd);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    const QByteArray content = randomBytes(fileSize, quint32(fileSize));
    tree.file(QStringLiteral("datos.bin"), content);
    const QString path = tree.path(QStringLiteral("datos.bin"));
    TestSshServer faulty;
    if (reportedSize >= 0) {
        QVERIFY2(startServer(faulty, kind), qPrintable(faulty.lastError()));
        QVERIFY(faulty.addFault({QStringLiteral("fstat"), path, QStringLiteral("size"), 0, 0,
                                 QString::number(reportedSize)}));
    }
    const auto service = serviceFor(reportedSize >= 0 ? faulty : shared(kind));
    service->setTimeLimit(std::chrono::minutes(5)); // the bytes are checked here, not the speed

    if (rangeStart < 0) {
        QCOMPARE(testing::await(service->readBytes(path, std::max(fileSize, reportedSize))), content);
        return;
    }
    const std::unique_ptr<SftpAudioSource> source = testing::await(service->openAudio(path));
    std::optional<AudioRangeResponse> answer = source->request(rangeStart, rangeEnd);
    QVERIFY(answer.has_value());
    NetworkStream stream(std::move(answer->stream));
    QCOMPARE(testing::await(stream.readToEnd()), content.mid(rangeStart, rangeEnd - rangeStart));
    testing::await(source->dispose());
}

// A connection that ends in the middle of a read with many requests in flight: the runner reads the file again on
// a new connection, and the bytes are whole.
void ReadingTest::readInterruptedByDropIsReadAgain()
{
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    const QByteArray content = randomBytes(32 << 20, 11);
    tree.file(QStringLiteral("grande.bin"), content);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    const auto service = serviceFor(server);
    service->setTimeLimit(std::chrono::minutes(5));

    QCoro::Task<QByteArray> read = service->readBytes(tree.path(QStringLiteral("grande.bin")), content.size());
    // The read's coroutine goes on on this thread: the events must flow while the requests are counted.
    QTRY_VERIFY_WITH_TIMEOUT(server.requestCount(QStringLiteral("read")) >= 8, 60000);
    QVERIFY(server.dropAll());
    QCOMPARE(testing::await(std::move(read)), content);
    QCOMPARE(server.acceptedConnections(), 2);
}

void ReadingTest::rangeInterruptedByDropFailsAndServiceRecovers_data()
{
    bothKinds();
}

// A range read has no retry: its stream fails when its connection ends mid-read, and the next operation connects
// again.
void ReadingTest::rangeInterruptedByDropFailsAndServiceRecovers()
{
    QFETCH(ServerKind, kind);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    const QByteArray content = randomBytes(8 << 20, 12);
    tree.file(QStringLiteral("song.wav"), content);
    TestSshServer server;
    QVERIFY2(startServer(server, kind), qPrintable(server.lastError()));
    const auto service = serviceFor(server);
    const std::unique_ptr<SftpAudioSource> source =
        testing::await(service->openAudio(tree.path(QStringLiteral("song.wav"))));
    NetworkStream stream(std::move(source->request()->stream));
    const std::optional<QByteArray> first = testing::await(stream.next());
    QVERIFY(first && content.startsWith(*first));

    QVERIFY(server.dropAll());
    QString outcome;
    for (;;) { // the chunks that had arrived before the drop may still come
        try {
            if (!testing::await(stream.next())) {
                outcome = QStringLiteral("ended");
                break;
            }
        } catch (const SftpError &error) {
            outcome = QStringLiteral("sftp: ") + error.message;
            break;
        }
    }
    QVERIFY2(outcome.startsWith(QStringLiteral("sftp: ")), qPrintable(outcome));
    QCOMPARE(testing::await(service->readBytes(tree.path(QStringLiteral("song.wav")), content.size())), content);
}

void ReadingTest::slowRangeReaderHoldsBoundedWindow_data()
{
    bothKinds();
}

// A reader that stops taking chunks stops the reading: no more requests than one window go out meanwhile, and
// the bytes are whole when it goes on.
void ReadingTest::slowRangeReaderHoldsBoundedWindow()
{
    QFETCH(ServerKind, kind);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    const QByteArray content = randomBytes(3 * kMostInFlight, 13);
    tree.file(QStringLiteral("song.wav"), content);
    TestSshServer server;
    QVERIFY2(startServer(server, kind), qPrintable(server.lastError()));
    const auto service = serviceFor(server);
    const std::unique_ptr<SftpAudioSource> source =
        testing::await(service->openAudio(tree.path(QStringLiteral("song.wav"))));
    NetworkStream stream(std::move(source->request()->stream));
    QByteArray received = testing::await(stream.next()).value_or(QByteArray());
    QVERIFY(!received.isEmpty());

    // Not a wait for something to happen: time for a reader without bound to show itself.
    QTest::qWait(1500);
    if (kind == ServerKind::AsyncSsh) {
        const int requests = server.requestCount(QStringLiteral("read"));
        QVERIFY2(requests >= 1 && requests <= kMostReadRequestsHeld, qPrintable(QString::number(requests)));
    }
    received += testing::await(stream.readToEnd());
    QCOMPARE(received, content);
    testing::await(source->dispose());
}

void ReadingTest::wholeReadsStayWithinTheirLimit_data()
{
    constexpr qint64 limit = 100000;
    QTest::addColumn<ReadInto>("into");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<QString>("reportedSize"); // what the server says at open; empty: the file's own size
    QTest::addColumn<qint64>("bytesRead");     // -1: refused as too large
    QTest::addColumn<qint64>("refusedSize");

    for (ReadInto into : {ReadInto::Memory, ReadInto::File}) {
        const auto row = [into](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", name, intoName(into)) << into;
        };
        row("at the limit") << limit << QString() << limit << qint64(0);
        row("one byte over") << limit + 1 << QString() << qint64(-1) << limit + 1;
        row("small file the server reports huge") << qint64(10) << QStringLiteral("1099511627776") << qint64(-1)
                                                  << qint64(1099511627776);
        row("reported past 2^63") << qint64(10) << QStringLiteral("18446744073709551615") << qint64(-1)
                                  << std::numeric_limits<qint64>::max();
        // The file grew after the server gave its size: the read ends at that size, within the limit.
        row("file longer than reported") << 3 * limit << QString::number(limit) << limit << qint64(0);
    }
}

// The size the server reports once the file is open decides, whatever the listing said: a file above the limit
// is refused before any byte of it is read, on the one connection (a refusal is not retried).
void ReadingTest::wholeReadsStayWithinTheirLimit()
{
    constexpr qint64 limit = 100000;
    QFETCH(ReadInto, into);
    QFETCH(qint64, fileSize);
    QFETCH(QString, reportedSize);
    QFETCH(qint64, bytesRead);
    QFETCH(qint64, refusedSize);
    RemoteTree tree;
    const QByteArray content = randomBytes(fileSize, 5);
    tree.file(QStringLiteral("datos.bin"), content);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    const QString path = tree.path(QStringLiteral("datos.bin"));
    if (!reportedSize.isEmpty())
        QVERIFY(server.addFault({QStringLiteral("fstat"), path, QStringLiteral("size"), 0, 0, reportedSize}));
    const auto service = serviceFor(server);

    const auto outcome = testing::outcomeOf(readWhole(*service, into, path, limit));
    if (bytesRead >= 0) {
        QVERIFY(outcome.succeeded());
        QCOMPARE(*outcome.value, content.first(bytesRead));
    } else {
        const std::optional<SftpFileTooLarge> refusal = outcome.errorAs<SftpFileTooLarge>();
        QVERIFY(refusal);
        QCOMPARE(refusal->size, refusedSize);
        QCOMPARE(refusal->limit, limit);
        QCOMPARE(server.requestCount(QStringLiteral("read")), 0);
    }
    QCOMPARE(server.acceptedConnections(), 1);
    // Closed either way.
    QCOMPARE(server.requestCount(QStringLiteral("open")), 1);
    QCOMPARE(server.requestCount(QStringLiteral("close")), 1);
}

void ReadingTest::audioSourceDescribesFile_data()
{
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("contentType");
    for (ServerKind kind : {ServerKind::AsyncSsh, ServerKind::OpenSsh}) {
        kindRow(kind, "upper-case MP3") << QStringLiteral("track.MP3") << QStringLiteral("audio/mpeg");
        kindRow(kind, "flac") << QStringLiteral("track.flac") << QStringLiteral("audio/flac");
        kindRow(kind, "oga") << QStringLiteral("track.oga") << QStringLiteral("audio/ogg");
        kindRow(kind, "m4a") << QStringLiteral("track.m4a") << QStringLiteral("audio/mp4");
        kindRow(kind, "wav") << QStringLiteral("track.wav") << QStringLiteral("audio/wav");
        kindRow(kind, "ogg") << QStringLiteral("track.Ogg") << QStringLiteral("audio/ogg");
        kindRow(kind, "aac") << QStringLiteral("track.aac") << QStringLiteral("audio/aac");
        kindRow(kind, "opus is not in the table") << QStringLiteral("track.opus") << QStringLiteral("audio/mpeg");
        kindRow(kind, "no dot") << QStringLiteral("track") << QStringLiteral("audio/mpeg");
        // The extension is taken from the whole path: "old/track" here.
        kindRow(kind, "dot only in the folder name") << QStringLiteral("data.old/track") << QStringLiteral("audio/mpeg");
        kindRow(kind, "flac folder, no dot in the name") << QStringLiteral("x.flac/track") << QStringLiteral("audio/mpeg");
    }
}

void ReadingTest::audioSourceDescribesFile()
{
    QFETCH(ServerKind, kind);
    QFETCH(QString, relativePath);
    QFETCH(QString, contentType);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    tree.folder(QStringLiteral("data.old"));
    tree.folder(QStringLiteral("x.flac"));
    tree.file(relativePath, 1234);
    const auto service = serviceFor(shared(kind));
    const QString path = tree.path(relativePath);

    const std::unique_ptr<SftpAudioSource> source = testing::await(service->openAudio(path));
    QCOMPARE(source->contentType(), contentType);
    QCOMPARE(source->length(), 1234);
    QCOMPARE(source->tag(), QUrl(QStringLiteral("orvik-files://") + path));
    QCOMPARE(QUuid::fromString(source->id()).version(), QUuid::Random);
    testing::await(source->dispose());
}

void ReadingTest::rangesCarryFileBytes_data()
{
    constexpr qint64 length = 100000;
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<std::optional<qint64>>("start");
    QTest::addColumn<std::optional<qint64>>("end");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("contentLength");
    const std::optional<qint64> none;
    for (ServerKind kind : {ServerKind::AsyncSsh, ServerKind::OpenSsh}) {
        kindRow(kind, "no range") << none << none << qint64(0) << length;
        kindRow(kind, "start only") << std::optional<qint64>(1000) << none << qint64(1000) << length - 1000;
        kindRow(kind, "first 50 bytes") << std::optional<qint64>(0) << std::optional<qint64>(50) << qint64(0)
                                        << qint64(50);
        kindRow(kind, "across read chunks") << std::optional<qint64>(30000) << std::optional<qint64>(90001)
                                            << qint64(30000) << qint64(60001);
        // Announcing more than the file holds would promise bytes that never come.
        kindRow(kind, "end beyond the file is clamped") << std::optional<qint64>(length - 10)
                                                        << std::optional<qint64>(length + 100) << length - 10
                                                        << qint64(10);
        kindRow(kind, "start at the length: empty") << std::optional<qint64>(length) << none << length << qint64(0);
    }
}

void ReadingTest::rangesOutsideFileAreRefused_data()
{
    constexpr qint64 length = 1000;
    QTest::addColumn<std::optional<qint64>>("start");
    QTest::addColumn<std::optional<qint64>>("end");
    const std::optional<qint64> none;
    QTest::newRow("start past the length") << std::optional<qint64>(length + 1) << none;
    QTest::newRow("start past the length, end given") << std::optional<qint64>(length + 1)
                                                      << std::optional<qint64>(length + 5);
    QTest::newRow("negative start") << std::optional<qint64>(-1) << std::optional<qint64>(10);
    QTest::newRow("end before start") << std::optional<qint64>(500) << std::optional<qint64>(499);
    QTest::newRow("negative end") << none << std::optional<qint64>(-1);
}

// Such a range never reaches the server: it would announce a negative or false length.
void ReadingTest::rangesOutsideFileAreRefused()
{
    QFETCH(std::optional<qint64>, start);
    QFETCH(std::optional<qint64>, end);
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    tree.file(QStringLiteral("song.mp3"), 1000);
    const auto service = serviceFor(m_asyncSsh);
    const std::unique_ptr<SftpAudioSource> source =
        testing::await(service->openAudio(tree.path(QStringLiteral("song.mp3"))));

    QVERIFY(!source->request(start, end).has_value());
    testing::await(source->dispose());
}

void ReadingTest::rangesCarryFileBytes()
{
    QFETCH(ServerKind, kind);
    QFETCH(std::optional<qint64>, start);
    QFETCH(std::optional<qint64>, end);
    QFETCH(qint64, offset);
    QFETCH(qint64, contentLength);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    const QByteArray content = randomBytes(100000, 2);
    tree.file(QStringLiteral("song.mp3"), content);
    const auto service = serviceFor(shared(kind));
    const std::unique_ptr<SftpAudioSource> source =
        testing::await(service->openAudio(tree.path(QStringLiteral("song.mp3"))));

    std::optional<AudioRangeResponse> answer = source->request(start, end);
    QVERIFY(answer.has_value());
    AudioRangeResponse &response = *answer;
    QVERIFY(response.rangeRequestsSupported);
    QCOMPARE(response.sourceLength, content.size());
    QCOMPARE(response.offset, offset);
    QCOMPARE(response.contentLength, contentLength);
    QCOMPARE(response.contentType, QStringLiteral("audio/mpeg"));
    NetworkStream stream(std::move(response.stream));
    QCOMPARE(testing::await(stream.readToEnd()), content.mid(offset, contentLength));
    testing::await(source->dispose());
}

void ReadingTest::rangesOfOneSourceOverlap()
{
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    const QByteArray content = randomBytes(400000, 3);
    tree.file(QStringLiteral("song.wav"), content);
    const auto service = serviceFor(m_asyncSsh);
    const std::unique_ptr<SftpAudioSource> source =
        testing::await(service->openAudio(tree.path(QStringLiteral("song.wav"))));

    NetworkStream whole(std::move(source->request()->stream));
    NetworkStream tail(std::move(source->request(250000)->stream));
    QCoro::Task<QByteArray> wholeBytes = whole.readToEnd();
    QCoro::Task<QByteArray> tailBytes = tail.readToEnd();
    QCOMPARE(testing::await(std::move(tailBytes)), content.mid(250000));
    QCOMPARE(testing::await(std::move(wholeBytes)), content);
    testing::await(source->dispose());
}

void ReadingTest::fileWithoutSizeStreamsNothing()
{
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    tree.file(QStringLiteral("song.mp3"), 5000);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    QVERIFY(server.addFault({QStringLiteral("stat"), tree.path(QStringLiteral("song.mp3")), QStringLiteral("nosize"), 0, 0}));
    const auto service = serviceFor(server);
    const std::unique_ptr<SftpAudioSource> source =
        testing::await(service->openAudio(tree.path(QStringLiteral("song.mp3"))));

    QCOMPARE(source->length(), 0);
    std::optional<AudioRangeResponse> answer = source->request();
    QVERIFY(answer.has_value());
    AudioRangeResponse &response = *answer;
    QCOMPARE(response.sourceLength, 0);
    QCOMPARE(response.contentLength, 0);
    NetworkStream stream(std::move(response.stream));
    QCOMPARE(testing::await(stream.next()), std::nullopt);
    testing::await(source->dispose());
}

void ReadingTest::sourceDiesWithItsConnection_data()
{
    bothKinds();
}

void ReadingTest::sourceDiesWithItsConnection()
{
    QFETCH(ServerKind, kind);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    tree.file(QStringLiteral("song.mp3"), 5000);
    const auto service = serviceFor(shared(kind));
    const std::unique_ptr<SftpAudioSource> source =
        testing::await(service->openAudio(tree.path(QStringLiteral("song.mp3"))));
    NetworkStream requestedBefore(std::move(source->request()->stream));

    testing::await(service->close());
    QCOMPARE(testing::await(service->list(tree.path())),
             (QList<BrowserEntry>{{QStringLiteral("song.mp3"), false, 5000}}));

    NetworkStream requestedAfter(std::move(source->request()->stream));
    for (NetworkStream *stream : {&requestedBefore, &requestedAfter}) {
        const QString outcome = failureText(stream->next());
        QVERIFY2(outcome.startsWith(QStringLiteral("sftp: ")), qPrintable(outcome));
    }
}

void ReadingTest::listingIsNotHeldUpBySlowRead()
{
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    const QByteArray content = randomBytes(50000, 4);
    tree.file(QStringLiteral("slow.bin"), content);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    QVERIFY(server.addFault(
        {QStringLiteral("read"), tree.path(QStringLiteral("slow.bin")), QStringLiteral("hold"), heldPastEveryAttempt, 1}));
    const auto service = serviceFor(server);
    service->setTimeLimit(shortTimeLimit);

    QStringList finished;
    QCoro::Task<QByteArray> read =
        noteWhenDone(service->readBytes(tree.path(QStringLiteral("slow.bin")), content.size()), QStringLiteral("read"), &finished);
    QCoro::Task<QList<BrowserEntry>> listing =
        noteWhenDone(service->list(tree.path()), QStringLiteral("listing"), &finished);
    QCOMPARE(testing::await(std::move(read)), content);
    QCOMPARE(testing::await(std::move(listing)), (QList<BrowserEntry>{{QStringLiteral("slow.bin"), false, 50000}}));
    QCOMPARE(finished, (QStringList{QStringLiteral("listing"), QStringLiteral("read")}));
    // The slow read was given up and read again on a new connection.
    QCOMPARE(server.acceptedConnections(), 2);
}

void ReadingTest::readThatKeepsMovingOutlastsTheLimit_data()
{
    QTest::addColumn<ReadInto>("into");
    for (ReadInto into : {ReadInto::Memory, ReadInto::File})
        QTest::newRow(intoName(into)) << into;
}

// A file that takes two limits to cross a slow link arrives whole on the first connection: the limit measures
// silence, not length. Its progress is told as it comes.
void ReadingTest::readThatKeepsMovingOutlastsTheLimit()
{
    QFETCH(ReadInto, into);
    constexpr qint64 size = 3 << 20;
    RemoteTree tree;
    const QByteArray content = randomBytes(size, 21);
    tree.file(QStringLiteral("lento.bin"), content);
    SilentRelay relay(m_openSsh.port());
    QVERIFY(relay.isListening());
    relay.throttle(kSlowLinkBytesPerSecond);
    const auto service = serviceThrough(m_openSsh, relay);
    service->setTimeLimit(shortTimeLimit);
    QVERIFY(size / kSlowLinkBytesPerSecond >= 2 * std::chrono::seconds(shortTimeLimit).count());
    ProgressLog progress;

    QCOMPARE(testing::await(readWhole(*service, into, tree.path(QStringLiteral("lento.bin")), size,
                                      progress.recorder())),
             content);
    QCOMPARE(relay.connections(), 1);
    QVERIFY2(progress.endsWhole(size), qPrintable(QStringLiteral("%1 told").arg(progress.told.size())));
    QVERIFY2(progress.told.size() > 2, "the progress was told only at the end");
}

void ReadingTest::silenceEndsTheAttempt_data()
{
    QTest::addColumn<ReadInto>("into");
    QTest::addColumn<bool>("heldByServer"); // else the link goes silent once the read is under way
    QTest::addColumn<QString>("outcome");
    for (ReadInto into : {ReadInto::Memory, ReadInto::File}) {
        // Both attempts hear nothing: the caller gets the runner's time-out.
        QTest::addRow("server never answers the reads, %s", intoName(into)) << into << true << QStringLiteral("timeout");
        // The first attempt hears nothing more after its first bytes; the second, on a new connection, reads it all.
        QTest::addRow("link goes silent mid-read, %s", intoName(into)) << into << false << QStringLiteral("success");
    }
}

void ReadingTest::silenceEndsTheAttempt()
{
    QFETCH(ReadInto, into);
    QFETCH(bool, heldByServer);
    QFETCH(QString, outcome);
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    constexpr qint64 size = 1 << 20;
    RemoteTree tree;
    const QByteArray content = randomBytes(size, 22);
    tree.file(QStringLiteral("callado.bin"), content);
    const QString path = tree.path(QStringLiteral("callado.bin"));
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    if (heldByServer)
        QVERIFY(server.addFault({QStringLiteral("read"), path, QStringLiteral("hold"), heldPastEveryAttempt, 0}));
    SilentRelay relay(server.port());
    QVERIFY(relay.isListening());
    relay.throttle(kSlowLinkBytesPerSecond / 2);
    const auto service = serviceThrough(server, relay);
    service->setTimeLimit(shortTimeLimit);
    ProgressLog progress;

    QCoro::Task<QByteArray> read = readWhole(*service, into, path, size, progress.recorder());
    if (!heldByServer) {
        QTRY_VERIFY_WITH_TIMEOUT(progress.received() > 0, 60000);
        relay.goSilent();
    }
    const auto ended = testing::outcomeOf(std::move(read));
    QVERIFY(ended.finished());
    if (outcome == QStringLiteral("timeout")) {
        const std::optional<SftpTimeoutError> timeout = ended.errorAs<SftpTimeoutError>();
        QVERIFY(timeout);
        QCOMPARE(QString::fromUtf8(timeout->what()), QStringLiteral("la operación no terminó en 10 segundos"));
    } else {
        QVERIFY(ended.succeeded());
        QCOMPARE(*ended.value, content);
    }
    QCOMPARE(relay.connections(), 2);
}

// A download cancelled halfway ends at once with SftpAbandoned, writes nothing more to its file, and leaves the
// connection as it was for the next operation.
void ReadingTest::cancelledDownloadStopsWritingAndKeepsTheConnection()
{
    constexpr qint64 size = 4 << 20;
    RemoteTree tree;
    tree.file(QStringLiteral("grande.bin"), randomBytes(size, 23));
    tree.file(QStringLiteral("chico.txt"), QByteArray("hola"));
    SilentRelay relay(m_openSsh.port());
    QVERIFY(relay.isListening());
    relay.throttle(kSlowLinkBytesPerSecond);
    const auto service = serviceThrough(m_openSsh, relay);
    service->setTimeLimit(shortTimeLimit);
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("descarga"));
    std::stop_source cancel;
    ProgressLog progress;
    const SftpBrowserService::ReadProgress record = progress.recorder();
    const SftpBrowserService::ReadProgress cancelHalfway = [&](qint64 received, qint64 total) {
        record(received, total);
        if (received >= size / 4)
            cancel.request_stop();
    };

    const auto ended = testing::outcomeOf(
        service->downloadToFile(tree.path(QStringLiteral("grande.bin")), size, target, cancelHalfway, cancel.get_token()));
    QVERIFY(ended.errorAs<SftpAbandoned>());
    const qint64 writtenWhenCancelled = QFileInfo(target).size();
    QVERIFY2(writtenWhenCancelled < size, qPrintable(QString::number(writtenWhenCancelled)));

    // The server answers in order: the replies of the cancelled reads have come before this one, and went nowhere.
    QCOMPARE(testing::await(service->readBytes(tree.path(QStringLiteral("chico.txt")), 100)), QByteArray("hola"));
    QCOMPARE(QFileInfo(target).size(), writtenWhenCancelled);
    QVERIFY(QFile::remove(target));
    QCOMPARE(testing::await(service->readBytes(tree.path(QStringLiteral("chico.txt")), 100)), QByteArray("hola"));
    QCOMPARE(relay.connections(), 1);
}

QTEST_GUILESS_MAIN(ReadingTest)
#include "reading_test.moc"
