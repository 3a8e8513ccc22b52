/*
 * Checks SftpClient from two sides: against a real sftp-server that openSession() starts on files
 * under m_root, and against a ScriptedChannel on which the test feeds the replies itself.
 * Operations are coroutine tasks; a TaskGroup runs several side by side and waits for them, and an
 * Outcome holds the value or the exception that each one ended with. A function ending in _data
 * fills the rows of the test it is named after, which then runs once per row.
 */
#include "listing_server.h"
#include "process_channel.h"
#include "scripted_channel.h"
#include "scripted_replies.h"
#include "server_files.h"
#include "sftp/remote_names.h"
#include "sftp/sftp_client.h"
#include "sftp/sftp_errors.h"
#include "sftp/sftp_range_reader.h"
#include "task_group.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kMiB = 1024 * 1024;
// The size cap of whole-file reads, where a test is not about it.
constexpr qint64 kAnySize = std::numeric_limits<qint64>::max();
// Scripted replies come at once; a wait this long means a reply went missing.
constexpr std::chrono::seconds kScriptedLimit(20);

// A client on a fresh sftp-server started in `root`; `error` says why not, when it could not start.
struct Session
{
    // Members are destroyed in reverse order, so the client goes first, while the channel it was
    // given still exists.
    std::unique_ptr<ProcessChannel> channel;
    // Stays null when the server process could not start; after a failed handshake it exists, but
    // error is set.
    std::unique_ptr<SftpClient> client;
    QString error;
};

Session openSession(const QString &root)
{
    Session session;
    session.channel = std::make_unique<ProcessChannel>();
    if (!session.channel->start(root)) {
        session.error = session.channel->errorString();
        return session;
    }
    session.client = std::make_unique<SftpClient>(session.channel.get());
    const auto initialized = testing::outcomeOf(session.client->initialize());
    if (!initialized.succeeded())
        session.error = failureText(initialized);
    return session;
}

// This is a macro because QVERIFY2 returns from the function it stands in. Within openSession() a
// failure would end just the helper, and the test would run on with a client that may be null.
#define OPEN_SESSION(session, root)                                                                                \
    Session session = openSession(root);                                                                           \
    QVERIFY2(session.error.isEmpty(), qPrintable(session.error))

QStringList namesOf(const QList<SftpEntry> &entries, bool foldersOnly = false)
{
    // Folders are told by the attributes that came with the listing, without a further stat, so a
    // link to a folder is left out.
    QStringList names;
    for (const SftpEntry &entry : entries) {
        if (!foldersOnly || entry.attributes.isDirectory())
            names.append(entry.name);
    }
    return names;
}

// The batches of made-up names a listing takes to pass one of the client's limits.
int limitBatches(int batchSize, int nameLength)
{
    // A batch size of 0 would be a divisor below, and such a script sends no made-up names.
    if (batchSize <= 0)
        return 0;
    // The division plus one gives the batch that goes past the limit, also where the batches
    // divide it exactly: a limit of 100 is passed by batch 4 in batches of 30, and by batch 3 in
    // batches of 50. Whichever limit is passed first ends the listing, hence the smaller count.
    const qsizetype byEntries = SftpClient::maxListingEntries / batchSize + 1;
    const qsizetype byNames = SftpClient::maxListingNameUnits / (qsizetype(batchSize) * nameLength) + 1;
    return int(std::min(byEntries, byNames));
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// The path is taken by value because a coroutine keeps its parameters in its frame. A reference to
// a caller's temporary would dangle as soon as the task is suspended and the caller goes on to
// start the next one.
QCoro::Task<QByteArray> readWholeFile(SftpClient *client, QString path)
{
    const SftpHandle handle = co_await client->openForReading(path);
    // co_await is not allowed inside a catch block, so the exception is kept, the handle closed,
    // and the exception thrown again afterwards. If close() throws too, its exception is the one
    // the caller sees.
    std::exception_ptr failure;
    QByteArray content;
    try {
        content = co_await client->readAll(handle, kAnySize);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await client->close(handle);
    if (failure)
        std::rethrow_exception(failure);
    co_return content;
}

// The chunks stay apart so that the test can look for empty ones. The reader is only borrowed: the
// caller has to keep it until the task ends, and can ask it again afterwards.
QCoro::Task<QByteArrayList> collectChunks(SftpRangeReader *reader)
{
    QByteArrayList chunks;
    while (auto chunk = co_await reader->next())
        chunks.append(*chunk);
    co_return chunks;
}

// Owning the reader keeps it alive in the coroutine's frame for as long as the task runs, so a
// caller may pass the result of readRange() directly and need not hold on to it.
QCoro::Task<QByteArray> readRangeWhole(std::unique_ptr<SftpRangeReader> reader)
{
    QByteArray bytes;
    while (auto chunk = co_await reader->next())
        bytes.append(*chunk);
    co_return bytes;
}

QCoro::Task<SftpAttributes> statThenDestroyClient(SftpClient *client)
{
    // The result is moved into this frame before the client goes. The coroutine resumes while the
    // transport is handing out replies, so the delete takes the client away in the middle of that
    // work, with other waiters possibly still to be resumed.
    const SftpAttributes attributes = co_await client->stat("/first");
    delete client;
    co_return attributes;
}

enum class Request { Open, Stat, List, Realpath };

// Drops the results, as the callers are interested in the failure; an exception from the awaited
// call passes through to the task's outcome.
QCoro::Task<void> requestOn(SftpClient *client, Request request, QString path)
{
    switch (request) {
    case Request::Open: co_await client->openForReading(path); break;
    case Request::Stat: co_await client->stat(path); break;
    case Request::List: co_await client->listDirectory(path); break;
    case Request::Realpath: co_await client->realpath(path); break;
    }
}

// The pending request a scripted reply answers; None feeds the row's bytes as they are.
enum class Target { Stat, Realpath, Read, UnknownId, None };

// The ways a session can end under pending operations.
enum class Ending { ChannelClosed, ServerExited, ClientShutDown, ClientDestroyed, ShutDownThenDestroyed };

} // namespace

// QTest::addColumn() and QFETCH go by the metatype of the column's type. The macro specialises a
// Qt template, so it has to stand outside the anonymous namespace that holds the enums.
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Ending)

class SftpClientTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this slot before the others and those in the order of their declaration. What the
    // tests share is the folder tree and the bytes below; a test that needs a client makes its
    // own.
    void initTestCase();

    void listsFolders_data();
    void listsFolders();
    void namesGoBackAsTheBytesTheyCameAs_data();
    void namesGoBackAsTheBytesTheyCameAs();
    void statReportsTheTarget_data();
    void statReportsTheTarget();
    void realpathResolves_data();
    void realpathResolves();
    void refusedRequestsCarryTheServersStatus_data();
    void refusedRequestsCarryTheServersStatus();
    void statusTextIsMadeReadable_data();
    void statusTextIsMadeReadable();

    void readsWholeFiles_data();
    void readsWholeFiles();
    void readsRanges_data();
    void readsRanges();
    void cancelledRangeLeavesTheHandleUsable();
    void secondCloseLeavesAReusedHandleAlone();
    void shortReadsAreAskedAgainInOrder_data();
    void shortReadsAreAskedAgainInOrder();
    void readSizeFollowsTheServersLimits_data();
    void readSizeFollowsTheServersLimits();

    void listingsStayBounded_data();
    void listingsStayBounded();
    void listingOvertakesALargeRead();
    void smallFolderEndsWithItsFirstBatch();
    void backgroundListingsGiveWayToNormalRequests();
    void interleavedOperationsKeepTheirReplies();

    void protocolViolationsFailEveryPendingRequest_data();
    void protocolViolationsFailEveryPendingRequest();
    void replyToARequestNotSentYetIsAViolation();
    void clientDestroyedByAWaiterFailsTheOthers();
    void endOfSessionFailsPendingOperations_data();
    void endOfSessionFailsPendingOperations();
    void shellOutputInsteadOfTheVersion_data();
    void shellOutputInsteadOfTheVersion();

private:
    QString path(const QString &relative) const { return m_root.filePath(relative); }

    QTemporaryDir m_root;
    // The content of big.bin, kept in memory to compare reads with.
    QByteArray m_big;
    QByteArray m_statFile;
};

void SftpClientTest::initTestCase()
{
    // A skip here skips the whole class, so the tests that use only a ScriptedChannel do not run
    // without sftp-server either.
    if (!QFileInfo::exists(ProcessChannel::serverProgram()))
        QSKIP("OpenSSH's sftp-server is not installed (package openssh-sftp-server)");
#ifndef Q_OS_UNIX
    QSKIP("the tests run OpenSSH's sftp-server, which needs a Unix system");
#endif
    QVERIFY(m_root.isValid());
    // The size matters: a read of this file has to be still under way when tests start listings
    // beside it, cancel it or end its session.
    m_big = randomBytes(50 * kMiB, 50);
    QVERIFY(writeFile(path("big.bin"), m_big));

    m_statFile = randomBytes(12345, 7);
    QVERIFY(QDir(m_root.path()).mkpath("stat/folder"));
    QVERIFY(writeFile(path("stat/file"), m_statFile));
    QVERIFY(QFile::link(path("stat/folder"), path("stat/link-to-folder")));
    QVERIFY(QFile::link(path("stat/file"), path("stat/link-to-file")));
}

void SftpClientTest::listsFolders_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("linksToFolder");
    QTest::addColumn<QByteArrayList>("rawNames");
    QTest::addColumn<QStringList>("decodedRawNames");

    QTest::newRow("empty folder: only the dot entries") << QStringList() << QStringList() << QStringList()
                                                        << QByteArrayList() << QStringList();
    QTest::newRow("names that start with dots") << QStringList{".hidden", "...", "..x"} << QStringList{".git"}
                                                << QStringList() << QByteArrayList() << QStringList();
    QTest::newRow("names with spaces") << QStringList{"a b.txt", " leading", "trailing ", "many   spaces"}
                                       << QStringList{"sub folder"} << QStringList() << QByteArrayList()
                                       << QStringList();
    // Two names are valid UTF-8 and two are not. The invalid ones are created from raw bytes and
    // expected back with each undecodable byte as a lone surrogate, so the byte E9 shows as
    // U+DCE9.
    QTest::newRow("UTF-8 and invalid bytes")
        << QStringList{QString::fromUtf8("canción.mp3"), QString::fromUtf8("日本語.txt")} << QStringList()
        << QStringList() << QByteArrayList{"caf\xe9.txt", "\xff\xfe"}
        << QStringList{u"caf\xdce9.txt"_s, u"\xdcff\xdcfe"_s};
    QTest::newRow("a link to a folder is no folder") << QStringList{"file"} << QStringList{"real"}
                                                     << QStringList{"link"} << QByteArrayList() << QStringList();
    // Far more names than one NAME reply holds, so the listing has to be put together from many
    // replies without losing their order.
    QStringList many;
    for (int i = 0; i < 20000; ++i)
        many.append(QStringLiteral("entry-%1.dat").arg(i, 5, 10, QLatin1Char('0')));
    QTest::newRow("20000 entries") << many << QStringList() << QStringList() << QByteArrayList() << QStringList();
}

void SftpClientTest::listsFolders()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, linksToFolder);
    QFETCH(QByteArrayList, rawNames);
    QFETCH(QStringList, decodedRawNames);

    QTemporaryDir folder(path("list-XXXXXX"));
    QVERIFY(folder.isValid());
    for (const QString &name : files)
        QVERIFY2(writeFile(folder.filePath(name), {}), qPrintable(name));
    for (const QString &name : folders)
        QVERIFY(QDir(folder.path()).mkdir(name));
    // The links point to the row's first folder, so a row with links needs at least one folder.
    for (const QString &name : linksToFolder)
        QVERIFY(QFile::link(folder.filePath(folders.first()), folder.filePath(name)));
    // Declared after the temporary folder and therefore destroyed before it: the raw names are
    // unlinked first, and QTemporaryDir can then remove what is left.
    RawNamedFiles rawFiles(folder.path());
    for (const QByteArray &name : rawNames)
        QVERIFY(rawFiles.create(name));

    OPEN_SESSION(session, m_root.path());
    AWAIT_VALUE(entries, session.client->listDirectory(folder.path()));

    const QStringList expected = QStringList{".", ".."} + files + folders + linksToFolder + decodedRawNames;
    // Three views of one listing: sorted, the names show that nothing is missing or doubled;
    // unsorted, that the file system's order was kept; and the folders alone, that the entries
    // carry their own attributes.
    QCOMPARE(sorted(namesOf(entries)), sorted(expected));
    QCOMPARE(namesOf(entries), readdirOrder(folder.path()));
    QCOMPARE(sorted(namesOf(entries, true)), sorted(QStringList{".", ".."} + folders));
    // A name that is not UTF-8 names its file when it goes back to the server.
    for (const QString &name : decodedRawNames) {
        AWAIT_VALUE(attributes, session.client->stat(folder.path() + u'/' + name));
        QVERIFY2(!attributes.isDirectory(), qPrintable(name));
    }
    // The replies to READDIRs sent past the end arrive afterwards and must not upset the session.
    AWAIT_VALUE(again, session.client->listDirectory(folder.path()));
    QCOMPARE(namesOf(again), namesOf(entries));
}

void SftpClientTest::namesGoBackAsTheBytesTheyCameAs_data()
{
    // A byte that is no part of valid UTF-8 is shown as U+DC00 plus its value: E9 gives U+DCE9,
    // and a sequence cut short gives one such mark per byte. That keeps the mapping reversible,
    // which is what lets a listed name be used in a later request.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ASCII") << QByteArray("notes.txt") << u"notes.txt"_s;
    QTest::newRow("UTF-8 of two, three and four bytes") << QByteArray("ñ日\xf0\x9f\x92\x80") << u"ñ日💀"_s;
    QTest::newRow("a Latin-1 byte") << QByteArray("caf\xe9") << u"caf\xdce9"_s;
    QTest::newRow("a sequence cut short at the end") << QByteArray("a\xe6\x97") << u"a\xdce6\xdc97"_s;
    QTest::newRow("a continuation byte alone") << QByteArray("\x80x") << u"\xdc80x"_s;
    // Taken as an overlong form these two bytes would give "/", so a name would turn into a path
    // with a separator in it.
    QTest::newRow("an overlong form") << QByteArray("\xc0\xaf") << u"\xdcc0\xdcaf"_s;
    // These three bytes are what U+DCE9 would be if surrogates could be encoded. Decoded that way,
    // the name would look like one raw byte E9 and go back to the server as one byte instead of
    // three.
    QTest::newRow("an encoded surrogate") << QByteArray("\xed\xb3\xa9") << u"\xdced\xdcb3\xdca9"_s;
    // Decoded by the usual bit pattern this would be 0x110000, one past the last code point, so
    // its four bytes are marked one by one.
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << u"\xdcf4\xdc90\xdc80\xdc80"_s;
    QTest::newRow("a byte no UTF-8 uses") << QByteArray("\xff\xfe") << u"\xdcff\xdcfe"_s;
}

void SftpClientTest::namesGoBackAsTheBytesTheyCameAs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);

    QCOMPARE(decodeRemoteName(bytes), shown);
    QCOMPARE(encodeRemotePath(shown), bytes);
    QCOMPARE(encodeRemotePath(u"/home/"_s + shown), "/home/" + bytes);
}

void SftpClientTest::statReportsTheTarget_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("isDirectory");
    QTest::addColumn<qint64>("size");

    QTest::newRow("file") << "stat/file" << false << qint64(12345);
    // -1 leaves the size unchecked, because the size reported for a folder depends on the file
    // system.
    QTest::newRow("folder") << "stat/folder" << true << qint64(-1);
    QTest::newRow("link to a folder") << "stat/link-to-folder" << true << qint64(-1);
    // The size is that of the file behind the link, which shows that stat follows it.
    QTest::newRow("link to a file") << "stat/link-to-file" << false << qint64(12345);
}

void SftpClientTest::statReportsTheTarget()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, isDirectory);
    QFETCH(qint64, size);

    OPEN_SESSION(session, m_root.path());
    AWAIT_VALUE(attributes, session.client->stat(path(relativePath)));
    QCOMPARE(attributes.isDirectory(), isDirectory);
    QVERIFY(attributes.permissions.has_value());
    QVERIFY(attributes.mtime.has_value());
    if (size >= 0)
        QCOMPARE(attributes.size, std::optional<quint64>(quint64(size)));
}

void SftpClientTest::realpathResolves_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected");

    // The temporary folder may itself lie behind a link, and the server answers with resolved
    // paths, so the expected ones start from the canonical root. Relative requests resolve there
    // as well, since the server is started in m_root.
    const QString root = QDir(m_root.path()).canonicalPath();
    QTest::newRow("the start folder") << "." << root;
    QTest::newRow("a path with ..") << path("stat/folder/../file") << root + "/stat/file";
    QTest::newRow("a relative path") << "stat//folder/" << root + "/stat/folder";
}

void SftpClientTest::realpathResolves()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);

    OPEN_SESSION(session, m_root.path());
    AWAIT_VALUE(resolved, session.client->realpath(request));
    QCOMPARE(resolved, expected);
}

void SftpClientTest::refusedRequestsCarryTheServersStatus_data()
{
    QTest::addColumn<Request>("request");

    QTest::newRow("open") << Request::Open;
    QTest::newRow("stat") << Request::Stat;
    QTest::newRow("list") << Request::List;
    QTest::newRow("realpath") << Request::Realpath;
}

void SftpClientTest::refusedRequestsCarryTheServersStatus()
{
    QFETCH(Request, request);

    OPEN_SESSION(session, m_root.path());
    // The parent folder is missing too. sftp-server resolves a path of which only the last part
    // does not exist, so with an existing parent the realpath row would succeed.
    const auto outcome = testing::outcomeOf(requestOn(session.client.get(), request, path("missing/file")));
    const auto refusal = outcome.errorAs<SftpStatusError>();
    QVERIFY2(refusal, qPrintable(failureText(outcome)));
    // 2 is the protocol's status code for a file that does not exist.
    QCOMPARE(refusal->code, 2u);
    QCOMPARE(refusal->message, QStringLiteral("No such file"));
    // A refusal concerns one request; the session goes on.
    QVERIFY(session.client->isOpen());
    AWAIT_VALUE(resolved, session.client->realpath("."));
    QVERIFY(!resolved.isEmpty());
}

void SftpClientTest::readsWholeFiles_data()
{
    // A row's size is `reads` times the session's read size plus `extra`, because the read size is
    // known only once a session is open. At a read size of 261120, "one read - 1" makes a file of
    // 261119 bytes, and "many reads + 5" one of 18278405.
    QTest::addColumn<int>("reads");
    QTest::addColumn<qint64>("extra");

    QTest::newRow("empty") << 0 << qint64(0);
    QTest::newRow("one byte") << 0 << qint64(1);
    QTest::newRow("32 KiB - 1") << 0 << qint64(32767);
    QTest::newRow("32 KiB") << 0 << qint64(32768);
    QTest::newRow("32 KiB + 1") << 0 << qint64(32769);
    QTest::newRow("one read - 1") << 1 << qint64(-1);
    QTest::newRow("one read") << 1 << qint64(0);
    QTest::newRow("one read + 1") << 1 << qint64(1);
    QTest::newRow("many reads + 5") << 70 << qint64(5);
    QTest::newRow("5 MiB + 3") << 0 << qint64(5 * kMiB + 3);
    QTest::newRow("50 MiB") << 0 << qint64(50 * kMiB);
}

void SftpClientTest::readsWholeFiles()
{
    QFETCH(int, reads);
    QFETCH(qint64, extra);

    OPEN_SESSION(session, m_root.path());
    const qint64 size = reads * qint64(session.client->readChunkSize()) + extra;
    const QByteArray content = size == m_big.size() ? m_big : randomBytes(size, quint32(size));
    const QString file = path(QStringLiteral("whole-%1.bin").arg(size));
    QVERIFY(writeFile(file, content));

    AWAIT_VALUE(read, readWholeFile(session.client.get(), file));
    QCOMPARE(read.size(), content.size());
    QCOMPARE(sha256(read), sha256(content));
}

void SftpClientTest::readsRanges_data()
{
    // Offsets and lengths in reads (of the session's read size) plus bytes; the file is 3 reads + 1234 bytes.
    QTest::addColumn<int>("offsetReads");
    QTest::addColumn<qint64>("offsetBytes");
    QTest::addColumn<int>("lengthReads");
    QTest::addColumn<qint64>("lengthBytes");
    QTest::addColumn<bool>("fails");

    QTest::newRow("inside one read") << 0 << qint64(100) << 0 << qint64(1000) << false;
    // At a read size of 261120 the range starts at 261110, so ten bytes lie before the boundary
    // and ten after it.
    QTest::newRow("across a read boundary") << 1 << qint64(-10) << 0 << qint64(20) << false;
    QTest::newRow("several reads") << 0 << qint64(1) << 3 << qint64(0) << false;
    QTest::newRow("the whole file") << 0 << qint64(0) << 3 << qint64(1234) << false;
    QTest::newRow("up to the exact end") << 3 << qint64(0) << 0 << qint64(1234) << false;
    // The range starts 234 bytes before the end and asks for a whole read; those 234 bytes are the
    // result, without an error.
    QTest::newRow("beyond the end") << 3 << qint64(1000) << 1 << qint64(0) << false;
    // Nothing lies there, which counts as an empty range that ends at once and not as a failure.
    QTest::newRow("starting beyond the end") << 4 << qint64(0) << 0 << qint64(10) << false;
    QTest::newRow("zero length") << 1 << qint64(0) << 0 << qint64(0) << false;
    QTest::newRow("negative length") << 0 << qint64(0) << 0 << qint64(-1) << true;
    QTest::newRow("negative offset") << 0 << qint64(-1) << 0 << qint64(10) << true;
}

void SftpClientTest::readsRanges()
{
    QFETCH(int, offsetReads);
    QFETCH(qint64, offsetBytes);
    QFETCH(int, lengthReads);
    QFETCH(qint64, lengthBytes);
    QFETCH(bool, fails);

    OPEN_SESSION(session, m_root.path());
    const qint64 readSize = session.client->readChunkSize();
    const QByteArray content = randomBytes(3 * readSize + 1234, 3);
    QVERIFY(writeFile(path("ranges.bin"), content));
    AWAIT_VALUE(handle, session.client->openForReading(path("ranges.bin")));

    const qint64 offset = offsetReads * readSize + offsetBytes;
    const qint64 length = lengthReads * readSize + lengthBytes;
    // readRange() returns a reader even for a negative offset or length; the refusal comes out of
    // next(), which is why the outcome is taken from collecting the chunks.
    auto reader = session.client->readRange(handle, offset, length);
    const auto chunks = testing::outcomeOf(collectChunks(reader.get()));
    if (fails) {
        QVERIFY2(chunks.errorAs<SftpError>(), qPrintable(failureText(chunks)));
        return;
    }
    QVERIFY2(chunks.succeeded(), qPrintable(failureText(chunks)));
    // The end is told by an empty optional, so an empty chunk would be a wrong answer. Asking once
    // more after the end has to give the end again.
    QVERIFY(!chunks.value->contains(QByteArray()));
    // mid() cuts a range at the end of the content and gives nothing beyond it, which is just what
    // the reader is expected to do.
    QCOMPARE(chunks.value->join(), content.mid(offset, length));
    AWAIT_VALUE(afterEnd, reader->next());
    QVERIFY(!afterEnd.has_value());
}

void SftpClientTest::cancelledRangeLeavesTheHandleUsable()
{
    OPEN_SESSION(session, m_root.path());
    AWAIT_VALUE(handle, session.client->openForReading(path("big.bin")));

    auto abandoned = session.client->readRange(handle, 0, m_big.size());
    for (int i = 0; i < 5; ++i) {
        AWAIT_VALUE(chunk, abandoned->next());
        QVERIFY(chunk.has_value());
    }
    // By now the reader has handed out five chunks of a 50 MiB range. After the cancel, next() has
    // to report the end like a finished range, not an error and not a chunk that came earlier.
    abandoned->cancel();
    AWAIT_VALUE(afterCancel, abandoned->next());
    QVERIFY(!afterCancel.has_value());

    // A reader dropped while its next() still waits ends that call instead of leaving it hanging.
    auto dropped = session.client->readRange(handle, 1000, m_big.size());
    TaskGroup group;
    // A QCoro task runs at once up to its first wait, so next() is already suspended when the
    // reader is destroyed below.
    auto pending = group.start(dropped->next());
    dropped.reset();
    QVERIFY(group.wait());
    QVERIFY2(pending->succeeded(), qPrintable(failureText(*pending)));

    // The range starts off any read boundary and lies in the part of the file that the two earlier
    // readers were asked for. Replies still on their way to those readers must not end up in this
    // result.
    const qint64 offset = 3 * kMiB + 17;
    const qint64 length = 2 * qint64(session.client->readChunkSize()) + 7;
    AWAIT_VALUE(range, readRangeWhole(session.client->readRange(handle, offset, length)));
    QCOMPARE(range, m_big.mid(offset, length));
    AWAIT_VALUE(whole, session.client->readAll(handle, kAnySize));
    QCOMPARE(sha256(whole), sha256(m_big));
    AWAIT_DONE(session.client->close(handle));
}

void SftpClientTest::secondCloseLeavesAReusedHandleAlone()
{
    // The two files differ in length and content, so a read through the wrong handle cannot pass
    // for the right one.
    const QByteArray first = randomBytes(1000, 1);
    const QByteArray second = randomBytes(2000, 2);
    QVERIFY(writeFile(path("first.bin"), first));
    QVERIFY(writeFile(path("second.bin"), second));

    OPEN_SESSION(session, m_root.path());
    AWAIT_VALUE(firstHandle, session.client->openForReading(path("first.bin")));
    AWAIT_DONE(session.client->close(firstHandle));
    // sftp-server hands out the freed slot again, so the server's handle bytes repeat here.
    AWAIT_VALUE(secondHandle, session.client->openForReading(path("second.bin")));
    // This close has to end on the client. Sent to the server with the repeated bytes, it would
    // close second.bin, and the read below would fail.
    AWAIT_DONE(session.client->close(firstHandle));

    AWAIT_VALUE(content, session.client->readAll(secondHandle, kAnySize));
    QCOMPARE(content, second);
    AWAIT_DONE(session.client->close(secondHandle));
    const auto afterClose = testing::outcomeOf(session.client->readAll(secondHandle, kAnySize));
    QVERIFY2(afterClose.errorAs<SftpError>(), qPrintable(failureText(afterClose)));
}

void SftpClientTest::shortReadsAreAskedAgainInOrder_data()
{
    QTest::addColumn<qsizetype>("replyCap");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length"); // -1: the whole file with readAll

    // 5000 bytes at 7 per reply take at least 715 replies. The first one brings bytes 3 to 9, so
    // the remainder has to be asked for from byte 10 on, and the pieces joined in the order of
    // their offsets.
    QTest::newRow("7 bytes per reply") << qsizetype(7) << qint64(3) << qint64(5000);
    // 300000 bytes are asked of a file of 200000, so short replies and the end of the file meet in
    // one range.
    QTest::newRow("1000 bytes per reply, past the end") << qsizetype(1000) << qint64(0) << qint64(300000);
    // TricklingServer offers no limits, so the client reads 32768 bytes at a time and each full
    // read comes back half filled.
    QTest::newRow("half a read per reply, whole file") << qsizetype(16384) << qint64(0) << qint64(-1);
}

void SftpClientTest::shortReadsAreAskedAgainInOrder()
{
    QFETCH(qsizetype, replyCap);
    QFETCH(qint64, offset);
    QFETCH(qint64, length);

    const QByteArray content = randomBytes(200000, 21);
    // Declared first and so destroyed last, after the client and the server that both hold a
    // pointer to it.
    ScriptedChannel channel;
    TricklingServer server(&channel, content, replyCap);
    SftpClient client(&channel);
    AWAIT_DONE(client.initialize());
    AWAIT_VALUE(handle, client.openForReading("/file"));
    if (length < 0) {
        AWAIT_VALUE(whole, client.readAll(handle, kAnySize));
        QCOMPARE(whole, content);
    } else {
        AWAIT_VALUE(range, readRangeWhole(client.readRange(handle, offset, length)));
        QCOMPARE(range, content.mid(offset, length));
    }
}

void SftpClientTest::readSizeFollowsTheServersLimits_data()
{
    QTest::addColumn<QByteArray>("limitsVersion");
    QTest::addColumn<quint64>("maxReadLength");
    QTest::addColumn<quint32>("expectedReadSize");

    QTest::newRow("no limits offered") << QByteArray() << quint64(0) << 32768u;
    // The figures of a limits version the client does not know are left unused, even though the
    // extension is offered.
    QTest::newRow("an unknown limits version") << QByteArray("2") << quint64(100000) << 32768u;
    QTest::newRow("a smaller limit") << QByteArray("1") << quint64(16384) << 16384u;
    QTest::newRow("a larger limit") << QByteArray("1") << quint64(100000) << 100000u;
    // A length of 0 in the reply states no limit; it must not become a read size of 0, so the
    // default stays.
    QTest::newRow("no limit at all") << QByteArray("1") << quint64(0) << 32768u;
    // 64 MiB is cut to 261120, which is 256 KiB less 1 KiB; a larger limit is followed only up to
    // that size.
    QTest::newRow("more than a packet holds") << QByteArray("1") << quint64(64 * kMiB) << 261120u;
}

void SftpClientTest::readSizeFollowsTheServersLimits()
{
    QFETCH(QByteArray, limitsVersion);
    QFETCH(quint64, maxReadLength);
    QFETCH(quint32, expectedReadSize);

    ScriptedChannel channel;
    SftpClient client(&channel);
    TaskGroup group;
    auto initialized = group.start(client.initialize());
    QByteArray extensions;
    if (!limitsVersion.isEmpty())
        extensions = str("limits@openssh.com") + str(limitsVersion);
    // Set up after INIT was written, so the signal it waits for is that of the next request. The
    // client resumes from the event loop, which runs inside wait().
    QSignalSpy written(&channel, &ScriptedChannel::written);
    channel.feed(packet(2, u32(3) + extensions));
    if (limitsVersion == "1") {
        // The client asks for the limits once it has read the version.
        QVERIFY(written.wait(10000));
        const auto id = channel.idOf(200);
        QVERIFY(id.has_value());
        // The four numbers are the longest packet, the longest read, the longest write and the
        // number of open handles. The row varies only the second.
        channel.feed(packet(201, u32(*id) + u64(256 * 1024) + u64(maxReadLength) + u64(256 * 1024) + u64(0)));
    }
    QVERIFY(group.wait(kScriptedLimit));
    QVERIFY2(initialized->succeeded(), qPrintable(failureText(*initialized)));
    QCOMPARE(client.readChunkSize(), expectedReadSize);
}

void SftpClientTest::listingOvertakesALargeRead()
{
    for (int i = 0; i < 11; ++i) {
        QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("crowd/%1").arg(i)));
        for (int j = 0; j < 200; ++j)
            QVERIFY(writeFile(path(QStringLiteral("crowd/%1/%2").arg(i).arg(j)), {}));
    }
    OPEN_SESSION(session, m_root.path());
    AWAIT_VALUE(handle, session.client->openForReading(path("big.bin")));

    TaskGroup group;
    auto read = group.start(session.client->readAll(handle, kAnySize), "read");
    // Let the read reach full speed before the listings join it.
    while (session.channel->bytesReceived() < 8 * kMiB) {
        // Bytes are counted as the event loop delivers them inside wait(), so none can arrive
        // unseen between the loop's check and the creation of this spy.
        QSignalSpy received(session.channel.get(), &ByteChannel::readyRead);
        QVERIFY(received.wait(10000));
    }
    // If the read were done already, the order of finishing below would prove nothing.
    QVERIFY(!read->finished());
    QList<std::shared_ptr<Outcome<QList<SftpEntry>>>> listings;
    for (int i = 0; i < 11; ++i)
        listings.append(group.start(session.client->listDirectory(path(QStringLiteral("crowd/%1").arg(i))), "list"));
    QVERIFY(group.wait());

    // The read started first and had most of its 50 MiB still to fetch, so it ends last only if
    // the listings did not have to wait for it to finish.
    QCOMPARE(group.finishOrder().last(), QStringLiteral("read"));
    QVERIFY2(read->succeeded(), qPrintable(failureText(*read)));
    QCOMPARE(sha256(*read->value), sha256(m_big));
    for (const auto &listing : listings) {
        QVERIFY2(listing->succeeded(), qPrintable(failureText(*listing)));
        // 200 files and the two dot entries.
        QCOMPARE(listing->value->size(), 202);
    }
}

// What a hostile or broken server lists: names no folder can hold are left out, and a listing past the client's
// limits ends with a refusal of the folder while the connection stays usable.
void SftpClientTest::listingsStayBounded_data()
{
    QTest::addColumn<QByteArrayList>("first");
    QTest::addColumn<int>("batchSize");
    QTest::addColumn<int>("batches");
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<QStringList>("expectedFirst"); // the first names returned, for a listing that succeeds
    QTest::addColumn<qsizetype>("expectedCount");
    QTest::addColumn<QString>("failure");

    const int limit = int(SftpClient::maxListingEntries);
    // Nine names are sent and five come back: those with a slash, with a NUL byte or without a
    // single character are dropped. The size given for "nul\0x" keeps the constructor from
    // stopping at the NUL.
    QTest::newRow("names no folder can hold")
        << QByteArrayList{".", "..", "a/b", "/", QByteArray("nul\0x", 5), "", "ok", "\xff\xfe", "caf\xc3\xa9"} << 0 << 0 << 0
        << QStringList{".", "..", "ok", u"\xdcff\xdcfe"_s, "café"} << qsizetype(5) << QString();
    QTest::newRow("a name at the length limit")
        << QByteArrayList{QByteArray(4096, 'n')} << 0 << 0 << 0 << QStringList{QString(4096, u'n')} << qsizetype(1)
        << QString();
    // These rows rely on the limit being a multiple of 1000. Only then do limit / 1000 batches of
    // 1000 names reach it exactly, and the one name in `first` of the next row go one past it.
    QTest::newRow("exactly the most entries") << QByteArrayList() << 1000 << limit / 1000 << 8 << QStringList()
                                              << SftpClient::maxListingEntries << QString();
    const QString tooMany = QStringLiteral("tiene más de %1 entradas").arg(limit);
    QTest::newRow("one entry too many") << QByteArrayList{"extra"} << 1000 << limit / 1000 << 8 << QStringList()
                                        << qsizetype(-1) << tooMany;
    QTest::newRow("1,000,000 entries") << QByteArrayList() << 1000 << 1000 << 8 << QStringList() << qsizetype(-1)
                                       << tooMany;
    QTest::newRow("a READDIR that never ends") << QByteArrayList() << 100 << -1 << 8 << QStringList()
                                               << qsizetype(-1) << tooMany;
    // Few but long names per batch, so that the limit on their combined length is met before the
    // one on their number.
    QTest::newRow("names too long together") << QByteArrayList() << 60 << -1 << 4000 << QStringList()
                                             << qsizetype(-1) << QStringLiteral("sus nombres ocupan más de 16 MiB");
}

void SftpClientTest::listingsStayBounded()
{
    QFETCH(QByteArrayList, first);
    QFETCH(int, batchSize);
    QFETCH(int, batches);
    QFETCH(int, nameLength);
    QFETCH(QStringList, expectedFirst);
    QFETCH(qsizetype, expectedCount);
    QFETCH(QString, failure);

    ScriptedChannel channel;
    SftpClient client(&channel);
    // The server has to be connected before initialize() writes INIT, because it answers on the
    // written() signal; without it the handshake would stay unanswered.
    ListingServer server(&channel, {first, batchSize, batches, nameLength});
    AWAIT_DONE(client.initialize());
    const auto listing = testing::outcomeOf(client.listDirectory("/folder"));

    if (failure.isEmpty()) {
        QVERIFY2(listing.succeeded(), qPrintable(failureText(listing)));
        QCOMPARE(listing.value->size(), expectedCount);
        QCOMPARE(namesOf(*listing.value).mid(0, expectedFirst.size()), expectedFirst);
    } else {
        const auto refusal = listing.errorAs<SftpListingTooLong>();
        QVERIFY2(refusal, qPrintable(failureText(listing)));
        QCOMPARE(refusal->message, failure);
        // Reading stopped soon after the limit: at most a window of READDIRs past it.
        const int needed = (first.isEmpty() ? 0 : 1) + limitBatches(batchSize, nameLength);
        // Without this bound a client that went on reading to the end would still pass the rows
        // whose listing does end, as 1,000,000 entries do after 1000 batches.
        QVERIFY2(server.readdirsAnswered() <= needed + 33, qPrintable(QString::number(server.readdirsAnswered())));
    }
    // The folder's handle is given back once, after a refused listing just as after a complete
    // one.
    QCOMPARE(server.closesAnswered(), 1);
    QVERIFY(client.isOpen());
}

namespace {

// Packet types of SFTP version 3, requests from 11 to 17 and replies from 101 to 105. The last two
// constants are codes inside a STATUS reply, not packet types.
constexpr quint8 kOpendir = 11;
constexpr quint8 kReaddir = 12;
constexpr quint8 kStat = 17;
constexpr quint8 kStatusReply = 101;
constexpr quint8 kHandleReply = 102;
constexpr quint8 kNameReply = 104;
constexpr quint8 kAttrsReply = 105;
constexpr quint32 kEndOfFile = 1;
constexpr quint32 kPermissionDenied = 3;

// The version exchange, with the test playing a version 3 server.
bool initializeScripted(SftpClient &client, ScriptedChannel &channel)
{
    TaskGroup setup;
    auto initialized = setup.start(client.initialize());
    // The reply offers no extensions, so the client has no limits to ask for and this single
    // packet completes the handshake.
    channel.feed(packet(2, u32(3)));
    return setup.wait(kScriptedLimit) && initialized->succeeded();
}

QByteArray refusal(quint32 id)
{
    // A refused OPENDIR ends a listing with one reply. No handle comes into being, so no READDIR
    // or CLOSE follows, and the count of OPENDIRs alone tells what is in flight.
    return packet(kStatusReply, u32(id) + u32(kPermissionDenied) + str("denied") + str(""));
}

QList<quint32> idsOfType(const ScriptedChannel &channel, quint8 type)
{
    QList<quint32> ids;
    for (const ScriptedChannel::Request &request : channel.requests()) {
        if (request.type == type)
            ids.append(request.id);
    }
    return ids;
}

using Walks = QList<std::shared_ptr<Outcome<QList<SftpEntry>>>>;

// Background listings of /walk/0, /walk/1, ..., as folder-size walks make them.
Walks startWalks(TaskGroup &group, SftpClient &client, int count)
{
    Walks walks;
    // A listing runs up to its OPENDIR as it is started. After the loop the transport has sent the
    // first of them and holds back the rest in the order of their paths.
    for (int i = 0; i < count; ++i)
        walks.append(group.start(client.listDirectory(QStringLiteral("/walk/%1").arg(i), SftpPriority::Background)));
    return walks;
}

// More background listings than the transport lets through at once.
constexpr int manyWalks = 200;

// Refuses the background listings in flight, as the server would answer them.
class BackgroundAnswers
{
public:
    explicit BackgroundAnswers(ScriptedChannel &channel) : m_channel(channel) {}

    // Answers every listing sent and not yet answered, and tells how many of those held back were sent meanwhile.
    qsizetype answerAllSent()
    {
        // A copy of the ids from before the replies: each refusal makes room, and the transport
        // may send held OPENDIRs from inside feed(). With 10 sent and 4 more let out by their
        // answers, m_answered becomes 10 and inFlight() gives 14 - 10 = 4.
        const QList<quint32> sent = idsOfType(m_channel, kOpendir);
        for (quint32 id : sent.mid(m_answered))
            m_channel.feed(refusal(id));
        m_answered = sent.size();
        return inFlight();
    }

    qsizetype inFlight() const { return idsOfType(m_channel, kOpendir).size() - m_answered; }

private:
    ScriptedChannel &m_channel;
    qsizetype m_answered = 0;
};

} // namespace

// Most folders come whole in the server's first batch. The end-of-folder status then answers a READDIR sent along
// with the first one, so the listing ends with that one exchange, and asks for nothing more once both are here.
void SftpClientTest::smallFolderEndsWithItsFirstBatch()
{
    ScriptedChannel channel;
    SftpClient client(&channel);
    QVERIFY(initializeScripted(client, channel));

    TaskGroup group;
    auto listing = group.start(client.listDirectory("/small"));
    // Created once the OPENDIR is out, so it waits for the READDIRs. The handle reply only queues
    // the listing's waiter, which resumes when wait() runs the event loop.
    QSignalSpy written(&channel, &ScriptedChannel::written);
    channel.feed(packet(kHandleReply, u32(*channel.idOf(kOpendir)) + str("folder")));
    QVERIFY(written.wait(int(std::chrono::milliseconds(kScriptedLimit).count())));
    const QList<quint32> readdirs = idsOfType(channel, kReaddir);
    // The second READDIR goes out together with the first, before it is known whether the folder
    // needs it.
    QCOMPARE(readdirs.size(), 2);
    const QByteArray noAttributes = u32(0);
    channel.feed(packet(kNameReply, u32(readdirs[0]) + u32(2) + str(".") + str("") + noAttributes + str("only")
                                        + str("") + noAttributes));
    channel.feed(packet(kStatusReply, u32(readdirs[1]) + u32(kEndOfFile) + str("EOF") + str("")));
    QVERIFY(group.wait(kScriptedLimit));

    QVERIFY2(listing->succeeded(), qPrintable(failureText(*listing)));
    QCOMPARE(namesOf(*listing->value), (QStringList{".", "only"}));
    // The same two ids as before: the listing ended without a third READDIR.
    QCOMPARE(idsOfType(channel, kReaddir), readdirs);
    QVERIFY(client.isOpen());
}

// The server answers in the order it receives requests, so a walk's requests already sent are ahead of anything
// the user asks for next: background requests are held back on the client instead.
void SftpClientTest::backgroundListingsGiveWayToNormalRequests()
{
    ScriptedChannel channel;
    SftpClient client(&channel);
    QVERIFY(initializeScripted(client, channel));

    TaskGroup group;
    const Walks walks = startWalks(group, client, manyWalks);
    // The share is measured and not written down, so the test holds for whatever share the
    // transport allows, as long as the walks outnumber it. They also have to last: full share,
    // smaller share and full share again are sent before the last comparison of counts.
    const qsizetype fullShare = idsOfType(channel, kOpendir).size();
    QVERIFY2(fullShare > 0 && fullShare < manyWalks, qPrintable(QString::number(fullShare)));

    auto shown = group.start(client.stat("/shown"));
    QCOMPARE(channel.requests().last().type, kStat); // at once, not behind those held back

    // While the stat waits, each answered background request lets another through only within a smaller share,
    // which stays the same as long as the stat waits: the walks move on, behind fewer requests of their own.
    BackgroundAnswers answers(channel);
    const qsizetype besideNormal = answers.answerAllSent();
    QVERIFY2(besideNormal > 0 && besideNormal < fullShare, qPrintable(QString::number(besideNormal)));
    // A second round shows that the smaller share is a steady level. A transport that stopped the
    // walks while the stat waits would give 0 here, and one that let each answer bring out a new
    // request would have given the full share before.
    QCOMPARE(answers.answerAllSent(), besideNormal);

    // Once it is answered, the walks get their full share again, in the order they were made.
    channel.feed(packet(kAttrsReply, u32(*channel.idOf(kStat)) + u32(0)));
    // No event loop has run since the feed, so the held requests go out while the stat's reply is
    // being dispatched and do not depend on its waiter resuming.
    QCOMPARE(answers.inFlight(), fullShare);
    // Ids are given out when a request is made, even if it is held back, so rising ids in the
    // order of sending show that the queue kept its order.
    const QList<quint32> sent = idsOfType(channel, kOpendir);
    QVERIFY(std::is_sorted(sent.cbegin(), sent.cend()));
    while (answers.inFlight() > 0)
        answers.answerAllSent();
    QVERIFY(group.wait(kScriptedLimit));

    QVERIFY2(shown->succeeded(), qPrintable(failureText(*shown)));
    for (const auto &walk : walks)
        QVERIFY2(walk->errorAs<SftpStatusError>(), qPrintable(failureText(*walk)));
    QVERIFY(client.isOpen());
}

void SftpClientTest::replyToARequestNotSentYetIsAViolation()
{
    ScriptedChannel channel;
    SftpClient client(&channel);
    QVERIFY(initializeScripted(client, channel));

    TaskGroup group;
    const Walks walks = startWalks(group, client, manyWalks);
    const QList<quint32> sent = idsOfType(channel, kOpendir);
    // With none sent there would be no last id, and with all sent no held request for the reply
    // below to name.
    QVERIFY(!sent.isEmpty() && sent.size() < manyWalks);
    // Ids are handed out in order, so the request after the last one sent is still held back.
    channel.feed(refusal(sent.last() + 1));
    QVERIFY(group.wait(kScriptedLimit));

    // The violation fails the walks that were sent and those still held back alike, since both are
    // pending.
    for (const auto &walk : walks)
        QVERIFY2(walk->errorAs<SftpError>(), qPrintable(failureText(*walk)));
    QVERIFY(!client.isOpen());
}

void SftpClientTest::statusTextIsMadeReadable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << u"No such file"_s << u"No such file"_s;
    // The override would make a display show the text after it backwards, so that "fdp.exe" would
    // read as "exe.pdf". It is dropped, and the real ending stays visible.
    QTest::newRow("right-to-left override") << u"factura\u202Efdp.exe"_s << u"facturafdp.exe"_s;
    // The line break turns into one space, while the isolates and the bell vanish without leaving
    // one.
    QTest::newRow("lines, isolates and a bell") << u"no\r\n\u2066existe\u2069\x07 ya"_s << u"no existe ya"_s;
    // Nothing remains of the server's text, so the client's own words for status code 2, which the
    // test sends with it, are shown instead.
    QTest::newRow("nothing readable") << u"\u200B\r\n"_s << u"no existe"_s;
}

// A status reply's text is the server's own: what could reorder or hide the text around it never reaches the user.
void SftpClientTest::statusTextIsMadeReadable()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    ScriptedChannel channel;
    SftpClient client(&channel);
    QVERIFY(initializeScripted(client, channel));

    TaskGroup group;
    auto attributes = group.start(client.stat("/a"));
    const std::optional<quint32> id = channel.idOf(kStat);
    QVERIFY(id.has_value());
    channel.feed(packet(kStatusReply, u32(*id) + u32(2) + str(text.toUtf8()) + str("")));
    QVERIFY(group.wait(kScriptedLimit));

    const auto refusal = attributes->errorAs<SftpStatusError>();
    QVERIFY2(refusal, qPrintable(failureText(*attributes)));
    QCOMPARE(refusal->message, shown);
}

void SftpClientTest::interleavedOperationsKeepTheirReplies()
{
    // The files differ in length, one of them being empty, so a reply given to the wrong operation
    // shows up in the comparison.
    const QList<QByteArray> files{randomBytes(kMiB + 1, 11), randomBytes(300000, 12), QByteArray(),
                                  randomBytes(777, 13)};
    for (int i = 0; i < files.size(); ++i)
        QVERIFY(writeFile(path(QStringLiteral("mixed-%1.bin").arg(i)), files[i]));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("mixed-folder-%1").arg(i)));
        for (int j = 0; j < 150 * (i + 1); ++j)
            QVERIFY(writeFile(path(QStringLiteral("mixed-folder-%1/%2-%3").arg(i).arg(i).arg(j)), {}));
    }

    OPEN_SESSION(session, m_root.path());
    SftpClient *client = session.client.get();
    AWAIT_VALUE(bigHandle, client->openForReading(path("big.bin")));
    // The last range starts 10 bytes before the end and asks for 100, so it yields 10. The three
    // share one handle and are told apart by their offsets.
    const QList<QPair<qint64, qint64>> ranges{{0, 100000}, {20 * kMiB + 5, 3 * kMiB}, {m_big.size() - 10, 100}};

    TaskGroup group;
    QList<std::shared_ptr<Outcome<QByteArray>>> reads;
    QList<std::shared_ptr<Outcome<QList<SftpEntry>>>> listings;
    QList<std::shared_ptr<Outcome<SftpAttributes>>> stats;
    QList<std::shared_ptr<Outcome<QByteArray>>> rangeReads;
    // The second round repeats the operations while the first still runs, so the same file is open
    // twice and the same range is read by two readers at once.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < files.size(); ++i)
            reads.append(group.start(readWholeFile(client, path(QStringLiteral("mixed-%1.bin").arg(i)))));
        for (int i = 0; i < 3; ++i) {
            listings.append(group.start(client->listDirectory(path(QStringLiteral("mixed-folder-%1").arg(i)))));
            stats.append(group.start(client->stat(path(QStringLiteral("mixed-%1.bin").arg(i)))));
        }
        for (const auto &[offset, length] : ranges)
            rangeReads.append(group.start(readRangeWhole(client->readRange(bigHandle, offset, length))));
    }
    auto resolved = group.start(client->realpath("mixed-folder-1"));
    QVERIFY(group.wait());

    for (int i = 0; i < reads.size(); ++i) {
        QVERIFY2(reads[i]->succeeded(), qPrintable(failureText(*reads[i])));
        QCOMPARE(*reads[i]->value, files[i % files.size()]);
    }
    // Three listings and three stats were appended per round in step, so the remainder by 3 gives
    // the folder and the file of either. Folder 1 holds 300 files and the two dot entries, and
    // "1-0" exists in no other folder.
    for (int i = 0; i < listings.size(); ++i) {
        QVERIFY2(listings[i]->succeeded(), qPrintable(failureText(*listings[i])));
        const int folder = i % 3;
        QCOMPARE(listings[i]->value->size(), 150 * (folder + 1) + 2);
        QVERIFY(namesOf(*listings[i]->value).contains(QStringLiteral("%1-0").arg(folder)));
        QVERIFY2(stats[i]->succeeded(), qPrintable(failureText(*stats[i])));
        QCOMPARE(stats[i]->value->size, std::optional<quint64>(quint64(files[folder].size())));
    }
    for (int i = 0; i < rangeReads.size(); ++i) {
        QVERIFY2(rangeReads[i]->succeeded(), qPrintable(failureText(*rangeReads[i])));
        const auto &[offset, length] = ranges[i % ranges.size()];
        QCOMPARE(sha256(*rangeReads[i]->value), sha256(m_big.mid(offset, length)));
    }
    QVERIFY2(resolved->succeeded(), qPrintable(failureText(*resolved)));
    QCOMPARE(*resolved->value, QDir(m_root.path()).canonicalPath() + "/mixed-folder-1");
}

void SftpClientTest::protocolViolationsFailEveryPendingRequest_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<quint8>("type");
    QTest::addColumn<QByteArray>("fields");

    const QByteArray ok = u32(0) + str("OK") + str("");
    QTest::newRow("reply to an unknown id") << Target::UnknownId << quint8(101) << ok;
    QTest::newRow("wrong reply type") << Target::Stat << quint8(103) << str("data");
    QTest::newRow("unknown packet type") << Target::Stat << quint8(150) << QByteArray();
    // The pending read asked for 10 bytes and this reply brings 11.
    QTest::newRow("more data than asked") << Target::Read << quint8(103) << str(QByteArray(11, 'x'));
    QTest::newRow("string past the end") << Target::Realpath << quint8(104) << u32(1) + u32(1000) + "abc";
    // The count promises 100000 names and no byte follows it, so it cannot be taken at its word.
    QTest::newRow("name count past the end") << Target::Realpath << quint8(104) << u32(100000);
    // Flag 0x1 announces a size of eight bytes, of which four are there.
    QTest::newRow("truncated attributes") << Target::Stat << quint8(105) << u32(0x1) + u32(7);
    QTest::newRow("name longer than allowed")
        << Target::Realpath << quint8(104) << u32(1) + str(QByteArray(4097, 'a')) + str("") + u32(0);
    QTest::newRow("status without its message") << Target::Stat << quint8(101) << u32(2);
    // A length of 1 MiB with a single byte after it: the client has to refuse the length itself,
    // as waiting for the rest would never end.
    QTest::newRow("packet longer than allowed") << Target::None << quint8(0) << u32(1024 * 1024) + char(103);
    QTest::newRow("length of 4 GiB") << Target::None << quint8(0) << u32(0xFFFFFFFF) + u32(0);
    // A length of 0 leaves no room even for the packet type.
    QTest::newRow("empty packet") << Target::None << quint8(0) << u32(0) + u32(0);
    QTest::newRow("packet without an id") << Target::None << quint8(0) << packet(101, {});
    QTest::newRow("a second version") << Target::None << quint8(0) << packet(2, u32(3));
}

void SftpClientTest::protocolViolationsFailEveryPendingRequest()
{
    QFETCH(Target, target);
    QFETCH(quint8, type);
    QFETCH(QByteArray, fields);

    ScriptedChannel channel;
    SftpClient client(&channel);
    QVERIFY(initializeScripted(client, channel));
    // A file is opened beforehand so that a read can wait for its reply beside the stat and the
    // realpath.
    TaskGroup setup;
    auto opened = setup.start(client.openForReading("/file"));
    const auto openId = channel.idOf(3);
    QVERIFY(openId.has_value());
    channel.feed(packet(102, u32(*openId) + str("h1")));
    QVERIFY(setup.wait(kScriptedLimit));
    QVERIFY2(opened->succeeded(), qPrintable(failureText(*opened)));

    TaskGroup group;
    auto attributes = group.start(client.stat("/a"));
    auto resolved = group.start(client.realpath("."));
    auto reader = client.readRange(*opened->value, 0, 10);
    auto chunk = group.start(reader->next());
    // The order has to match that of Target, whose value is the index: STAT, REALPATH, READ, and
    // an id that was not given out, as ids start at 1 and only a few requests were made.
    // Target::None would index past the end, so it is handled before the lookup.
    const std::optional<quint32> ids[] = {channel.idOf(17), channel.idOf(16),
                                          channel.idOf(5), quint32(999999)};
    if (target == Target::None) {
        channel.feed(fields);
    } else {
        QVERIFY(ids[int(target)].has_value());
        channel.feed(packet(type, u32(*ids[int(target)]) + fields));
    }
    QVERIFY(group.wait(kScriptedLimit));

    // One bad packet fails all three, including the two requests it did not concern.
    QVERIFY2(attributes->errorAs<SftpError>(), qPrintable(failureText(*attributes)));
    QVERIFY2(resolved->errorAs<SftpError>(), qPrintable(failureText(*resolved)));
    QVERIFY2(chunk->errorAs<SftpError>(), qPrintable(failureText(*chunk)));
    QVERIFY(!client.isOpen());
    QVERIFY(!channel.isOpen());
    // A request made after the failure has to fail as well instead of waiting on a closed channel.
    const auto later = testing::outcomeOf(client.stat("/b"));
    QVERIFY2(later.errorAs<SftpError>(), qPrintable(failureText(later)));
}

void SftpClientTest::clientDestroyedByAWaiterFailsTheOthers()
{
    ScriptedChannel channel;
    // A raw pointer, because the first waiter deletes the client itself; an owner here would
    // delete it again.
    auto *client = new SftpClient(&channel);
    QVERIFY(initializeScripted(*client, channel));

    TaskGroup group;
    auto first = group.start(statThenDestroyClient(client));
    auto second = group.start(client->stat("/second"));
    auto listing = group.start(client->listDirectory("/folder"));
    QByteArray replies;
    // Only the two stats get answers. The listing's OPENDIR stays open, so the destruction of the
    // client is what has to end it.
    for (const auto &request : channel.requests()) {
        if (request.type == 17)
            replies += packet(105, u32(request.id) + u32(0x1) + u64(42));
    }
    // Both answers in one read: the first waiter destroys the client before the second is resumed.
    channel.feed(replies);
    QVERIFY(group.wait(kScriptedLimit));

    QVERIFY2(first->succeeded(), qPrintable(failureText(*first)));
    // The second reply had arrived before the client went, so the task may end either way; what
    // must not happen is that it stays suspended.
    QVERIFY(second->finished());
    const auto failure = listing->errorAs<SftpError>();
    QVERIFY2(failure, qPrintable(failureText(*listing)));
    QCOMPARE(failure->message, QStringLiteral("el cliente SFTP se cerró"));
}

void SftpClientTest::endOfSessionFailsPendingOperations_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("reason");

    QTest::newRow("channel closed") << Ending::ChannelClosed << "the channel to sftp-server was closed";
    // A killed process ends with CrashExit, for which ProcessChannel gives this reason.
    QTest::newRow("server gone") << Ending::ServerExited << "sftp-server died";
    QTest::newRow("client shut down") << Ending::ClientShutDown << "shut down by the test";
    QTest::newRow("client destroyed") << Ending::ClientDestroyed << "el cliente SFTP se cerró";
    // The client is destroyed before the event loop has resumed a waiter. The waiters still have
    // to see the reason of the shutdown, not that of the destruction.
    QTest::newRow("shut down, then destroyed at once") << Ending::ShutDownThenDestroyed << "shut down by the test";
}

void SftpClientTest::endOfSessionFailsPendingOperations()
{
    QFETCH(Ending, ending);
    QFETCH(QString, reason);

    OPEN_SESSION(session, m_root.path());
    AWAIT_VALUE(handle, session.client->openForReading(path("big.bin")));
    auto reader = session.client->readRange(handle, 0, m_big.size());
    AWAIT_VALUE(first, reader->next());
    // A first chunk shows that the range is being read, with nearly all of the 50 MiB still to
    // come.
    QVERIFY(first.has_value());

    TaskGroup group;
    const QList<std::shared_ptr<Outcome<QByteArray>>> reads{group.start(session.client->readAll(handle, kAnySize)),
                                                           group.start(readRangeWhole(std::move(reader)))};
    auto listing = group.start(session.client->listDirectory(m_root.path()));
    // No event loop runs between the starts above and the ending, so none of the three operations
    // can have finished.
    switch (ending) {
    case Ending::ChannelClosed: session.channel->close(); break;
    case Ending::ServerExited: session.channel->killServer(); break;
    case Ending::ClientShutDown: session.client->shutdown(reason); break;
    case Ending::ClientDestroyed: session.client.reset(); break;
    case Ending::ShutDownThenDestroyed:
        session.client->shutdown(reason);
        session.client.reset();
        break;
    }
    QVERIFY(group.wait());

    for (const auto &read : reads) {
        const auto failure = read->errorAs<SftpError>();
        QVERIFY2(failure, qPrintable(failureText(*read)));
        QCOMPARE(failure->message, reason);
    }
    const auto failure = listing->errorAs<SftpError>();
    QVERIFY2(failure, qPrintable(failureText(*listing)));
    QCOMPARE(failure->message, reason);
    // Two of the rows have destroyed the client, and with it there is nothing left to ask. In the
    // others the channel must be closed too, even where just the client was shut down.
    if (session.client) {
        QVERIFY(!session.client->isOpen());
        QVERIFY(!session.channel->isOpen());
        const auto later = testing::outcomeOf(session.client->stat(m_root.path()));
        QVERIFY2(later.errorAs<SftpError>(), qPrintable(failureText(later)));
    }
}

void SftpClientTest::shellOutputInsteadOfTheVersion_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("shellEnds");
    QTest::addColumn<QString>("reason");

    const QString quoted = u"el servidor no arrancó SFTP; la shell de la cuenta escribió en su lugar: «%1»"_s;
    const QString nothingVisible =
        u"el servidor no arrancó SFTP; la shell de la cuenta escribió en su lugar líneas sin texto visible"_s;
    const QString channelEnded = u"closed by the test"_s;
    // The line is complete, so it is reported while the shell is still running.
    QTest::newRow("a line") << QByteArray("This account is currently not available.\r\n") << false
                            << quoted.arg(u"This account is currently not available."_s);
    // Three lines without visible text come first: an empty one, one of blanks and one with a
    // colour code alone. In the fourth the colour codes go and the tab becomes a space.
    QTest::newRow("blank and coloured lines first")
        << QByteArray("\n \t\r\n\x1b[0m\n\x1b[1;31mhola\x1b[0m\tmundo\n") << false << quoted.arg(u"hola mundo"_s);
    // Without a line end the text might still grow, so it is quoted only because the channel ends.
    QTest::newRow("unended line, then the end") << QByteArray("sin fin") << true << quoted.arg(u"sin fin"_s);
    // When the output shows nothing and the channel has ended, the channel's own reason says more
    // than an empty quotation, so that one is reported.
    QTest::newRow("only escape sequences, then the end")
        << QByteArray("\x1b]0;título\x07\x1b[2J\x1b[H\r\n") << true << channelEnded;
    QTest::newRow("only blank lines, then the end") << QByteArray("\n\r\n  \n") << true << channelEnded;
    // The shell neither ends nor prints a visible character. After 4096 bytes the client stops
    // waiting for one, and this says so without quoting anything.
    QTest::newRow("4 MiB of line feeds") << QByteArray(4 * 1024 * 1024, '\n') << false << nothingVisible;
    // The 8192 line feeds put the word beyond the first 4096 bytes, the only ones that are
    // searched, so it is not found.
    QTest::newRow("text only past what is shown")
        << QByteArray(8192, '\n') + "tarde\n" << false << nothingVisible;
}

// A shell that prints instead of starting sftp-server: its first visible line is quoted; a shell that shows
// nothing is never quoted as empty marks.
void SftpClientTest::shellOutputInsteadOfTheVersion()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, shellEnds);
    QFETCH(QString, reason);

    ScriptedChannel channel;
    SftpClient client(&channel);
    TaskGroup group;
    auto initialized = group.start(client.initialize());
    // The outputs start with a byte other than zero, which sets them apart from a version reply,
    // whose length begins with a zero byte. The closing below follows in the same turn, before the
    // event loop has resumed the waiter.
    channel.feed(output);
    if (shellEnds)
        channel.close();
    QVERIFY(group.wait(kScriptedLimit));

    const auto failure = initialized->errorAs<SftpError>();
    QVERIFY2(failure, qPrintable(failureText(*initialized)));
    QCOMPARE(failure->message, reason);
}

// The application object made here provides the event loop that the server process, the signal
// spies and the resumed tasks depend on. The moc output is included because the test class is
// declared in a source file.
QTEST_GUILESS_MAIN(SftpClientTest)
#include "sftp_client_test.moc"
