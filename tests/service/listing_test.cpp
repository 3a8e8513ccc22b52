#include "failure_text.h"
#include "service_fixture.h"

#include "host_process.h"
#include "sftp/sftp_client.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <limits>
#include <vector>

// Folder listings and folder-size walks over real SSH servers, checked against the files the test made.

Q_DECLARE_METATYPE(FolderSize)

namespace {

constexpr qint64 walkFileSize = 3;

// `files` files of walkFileSize bytes at the bottom of a chain of `depth` folders, once in the top folder or once
// in each of `siblings` folders.
void buildWalkTree(const RemoteTree &tree, int siblings, int depth, int files)
{
    QStringList bases;
    for (int s = 0; s < siblings; ++s)
        bases.append(QStringLiteral("s%1/").arg(s));
    if (bases.isEmpty())
        bases.append(QString());
    for (QString path : std::as_const(bases)) {
        for (int d = 0; d < depth; ++d)
            path += QStringLiteral("d%1/").arg(d);
        tree.folder(path);
        for (int f = 0; f < files; ++f)
            tree.file(path + QStringLiteral("f%1").arg(f), walkFileSize);
    }
}

// `files` files of walkFileSize bytes in each folder of the bottom level of `depth` levels of `fanout` folders
// each. Only the bottom folders hold files, so a walk's result does not depend on the order the server lists in.
void buildFullTree(const RemoteTree &tree, int fanout, int depth, int files, const QString &base = QString())
{
    if (depth == 0) {
        tree.folder(base);
        for (int f = 0; f < files; ++f)
            tree.file(base + QStringLiteral("f%1").arg(f), walkFileSize);
        return;
    }
    for (int d = 0; d < fanout; ++d)
        buildFullTree(tree, fanout, depth - 1, files, base + QStringLiteral("d%1/").arg(d));
}

// One entry of a folder tree in the order the servers read it.
struct ListedEntry
{
    QString path;
    bool folder;
    qint64 size;
};

// Every entry under `folder`, depth first, each folder's entries in readdir's order, as both servers read them.
// Linux's find reads folders the same way (QDirIterator would too, but under Wine it reads them through Windows,
// which may order them otherwise).
QList<ListedEntry> listedAsTheServersRead(const QString &folder, int maxDepth = -1)
{
    QStringList arguments{linuxSidePath(folder), QStringLiteral("-mindepth"), QStringLiteral("1")};
    if (maxDepth > 0)
        arguments << QStringLiteral("-maxdepth") << QString::number(maxDepth);
    arguments << QStringLiteral("-printf") << QStringLiteral("%y %s %P\\n");
    const std::optional<QByteArray> output = runOnLinuxSide(QStringLiteral("find"), arguments);
    if (!output)
        qFatal("find could not read %s", qPrintable(folder));
    QList<ListedEntry> entries;
    for (const QByteArray &line : output->split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3)
            continue;
        const QString relative = QString::fromUtf8(line.mid(fields[0].size() + fields[1].size() + 2));
        entries.append({folder + QLatin1Char('/') + relative, fields[0] == "d", fields[1].toLongLong()});
    }
    return entries;
}

// The sub-folder of `folder` that the server lists last.
QString lastListedFolder(const QString &folder)
{
    QString last;
    for (const ListedEntry &entry : listedAsTheServersRead(folder, 1)) {
        if (entry.folder)
            last = entry.path;
    }
    return last;
}

// An uneven tree made from the seed: folders of different depths, widths and file counts, with files of a size
// of their own in each folder and files beside sub-folders, so that a walk entering folders in another order, or
// counting entries otherwise, ends with another total.
void buildUnevenTree(const RemoteTree &tree, quint32 seed, const QString &base = QString(), int depth = 0)
{
    QRandomGenerator generator(seed);
    tree.folder(base);
    const int files = int(generator.bounded(depth == 0 ? 40 : 700));
    const qint64 size = 1 + generator.bounded(97);
    for (int f = 0; f < files; ++f)
        tree.file(base + QStringLiteral("f%1").arg(f), size);
    const int folders = depth >= 3 ? 0 : int(generator.bounded(3)) + (depth == 0 ? 4 : 0);
    for (int d = 0; d < folders; ++d)
        buildUnevenTree(tree, generator.generate(), base + QStringLiteral("d%1/").arg(d), depth + 1);
}

// The walk's rule written plainly: depth first in the order the server lists, at most walkEntryLimit entries,
// the next entry setting the flag and every level stopping at it.
FolderSize plainDepthFirstWalk(const QString &folder)
{
    FolderSize result{0, false};
    int entries = 0;
    for (const ListedEntry &entry : listedAsTheServersRead(folder)) {
        if (++entries > SftpBrowserService::walkEntryLimit) {
            result.truncated = true;
            break;
        }
        if (!entry.folder)
            result.bytes += entry.size;
    }
    return result;
}

// A tree of 27 bottom folders of 300 files: depth first, the 4001st entry falls in the second top folder, so the
// walk reads ahead into folders past the limit (the rest of the second top folder and the whole third one).
constexpr FolderSize limitInSecondBranch{3979 * walkFileSize, true};

// Folder sizes walked at once, as the browser asks for them for a folder of many sub-folders.
QCoro::Task<QList<FolderSize>> walkAll(SftpBrowserService *service, QStringList folders)
{
    std::vector<QCoro::Task<FolderSize>> walks;
    for (const QString &folder : folders)
        walks.push_back(service->folderSize(folder));
    QList<FolderSize> sizes;
    for (QCoro::Task<FolderSize> &walk : walks) {
        const FolderSize size = co_await std::move(walk);
        sizes.append(size);
    }
    co_return sizes;
}

} // namespace

class ListingTest : public QObject
{
    Q_OBJECT

private slots:
    void listsFoldersFirstByLowerCasedName_data();
    void listsFoldersFirstByLowerCasedName();
    void entriesWithoutSizeCountZero();
    void linkToFolderIsAFileOfItsOwnSize_data();
    void linkToFolderIsAFileOfItsOwnSize();
    void refusedFolderFailsListingAndAddsNothing_data();
    void refusedFolderFailsListingAndAddsNothing();
    void walkStopsAfterEntryLimit_data();
    void walkStopsAfterEntryLimit();
    void walkCountsInDepthFirstOrder_data();
    void walkCountsInDepthFirstOrder();
    void walkMatchesPlainDepthFirstWalkOnUnevenTree_data();
    void walkMatchesPlainDepthFirstWalkOnUnevenTree();
    void walkIgnoresFailuresPastTheLimit_data();
    void walkIgnoresFailuresPastTheLimit();
    void walkSurvivesOneDroppedListing_data();
    void walkSurvivesOneDroppedListing();
    void manyWalksOnASlowServerAllFinish();
    void sizesPastQint64AreHeldAtTheLargest_data();
    void sizesPastQint64AreHeldAtTheLargest();
    void endlessListingIsRefusedAtTheLimit();
    void joinsWithOneSlash_data();
    void joinsWithOneSlash();
};

void ListingTest::listsFoldersFirstByLowerCasedName_data()
{
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("expected");
    for (ServerKind kind : {ServerKind::AsyncSsh, ServerKind::OpenSsh}) {
        kindRow(kind, "empty folder") << QStringList() << QStringList() << QStringList();
        kindRow(kind, "folders first, case ignored")
            << QStringList{"B", "a", "c"} << QStringList{"z"} << QStringList{"z", "a", "B", "c"};
        kindRow(kind, "folders among themselves")
            << QStringList{"0"} << QStringList{"b", "A"} << QStringList{"A", "b", "0"};
        kindRow(kind, "accented letter after z")
            << QStringList{"á", "z", "b"} << QStringList() << QStringList{"b", "z", "á"};
        kindRow(kind, "Unicode lower case, not ASCII only")
            << QStringList{"Ωmega", "ψi"} << QStringList() << QStringList{"ψi", "Ωmega"};
        kindRow(kind, "spaces and scripts") << QStringList{"日本語.txt", "con espacio.txt", "canción ñ.mp3"}
                                            << QStringList{"mis fotos"}
                                            << QStringList{"mis fotos", "canción ñ.mp3", "con espacio.txt", "日本語.txt"};
        // A character beyond the BMP starts with a surrogate (0xD8xx), below the full-width letters (0xFFxx).
        kindRow(kind, "UTF-16 code unit order")
            << QStringList{"Ｆull", "🎵 tema"} << QStringList() << QStringList{"🎵 tema", "Ｆull"};
    }
}

void ListingTest::listsFoldersFirstByLowerCasedName()
{
    QFETCH(ServerKind, kind);
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, expected);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    for (qsizetype i = 0; i < files.size(); ++i)
        tree.file(files.at(i), 10 + i);
    for (const QString &folder : std::as_const(folders))
        tree.folder(folder);
    TestSshServer server;
    QVERIFY2(startServer(server, kind), qPrintable(server.lastError()));
    const auto service = serviceFor(server);

    const QList<BrowserEntry> entries = testing::await(service->list(tree.path()));
    QCOMPARE(namesOf(entries), expected);
    for (const BrowserEntry &entry : entries) {
        QCOMPARE(entry.isDir, folders.contains(entry.name));
        if (!entry.isDir)
            QCOMPARE(entry.size, linuxFileSize(tree.path(entry.name)));
    }
    const qint64 fileBytes = files.size() * 10 + files.size() * (files.size() - 1) / 2;
    QCOMPARE(testing::await(service->folderSize(tree.path())), (FolderSize{fileBytes, false}));
}

void ListingTest::entriesWithoutSizeCountZero()
{
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    tree.file(QStringLiteral("a"), 5);
    tree.folder(QStringLiteral("d"));
    tree.file(QStringLiteral("d/e"), 7);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    QVERIFY(server.addFault({QStringLiteral("readdir"), tree.path(), QStringLiteral("nosize"), 0, 0}));
    const auto service = serviceFor(server);

    QCOMPARE(testing::await(service->list(tree.path())),
             (QList<BrowserEntry>{{QStringLiteral("d"), true, 0}, {QStringLiteral("a"), false, 0}}));
    QCOMPARE(testing::await(service->folderSize(tree.path())), (FolderSize{7, false}));
}

void ListingTest::linkToFolderIsAFileOfItsOwnSize_data()
{
    bothKinds();
}

void ListingTest::linkToFolderIsAFileOfItsOwnSize()
{
    QFETCH(ServerKind, kind);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    tree.folder(QStringLiteral("real"));
    tree.file(QStringLiteral("real/inside"), 1000);
    tree.symlink(QStringLiteral("link"), QStringLiteral("real")); // a link's own size is its target's length
    TestSshServer server;
    QVERIFY2(startServer(server, kind), qPrintable(server.lastError()));
    const auto service = serviceFor(server);

    const QList<BrowserEntry> entries = testing::await(service->list(tree.path()));
    QCOMPARE(namesOf(entries), (QStringList{QStringLiteral("real"), QStringLiteral("link")}));
    QCOMPARE(entries.at(1), (BrowserEntry{QStringLiteral("link"), false, 4}));
    QCOMPARE(testing::await(service->folderSize(tree.path())), (FolderSize{1004, false}));
}

void ListingTest::refusedFolderFailsListingAndAddsNothing_data()
{
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<QString>("startSuffix");
    for (ServerKind kind : {ServerKind::AsyncSsh, ServerKind::OpenSsh}) {
        kindRow(kind, "plain path") << QString();
        kindRow(kind, "path ending in a slash") << QStringLiteral("/");
    }
}

void ListingTest::refusedFolderFailsListingAndAddsNothing()
{
    QFETCH(ServerKind, kind);
    QFETCH(QString, startSuffix);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    tree.file(QStringLiteral("top"), 100);
    tree.folder(QStringLiteral("open/deeper"));
    tree.file(QStringLiteral("open/deeper/f"), 200);
    tree.folder(QStringLiteral("locked"));
    tree.file(QStringLiteral("locked/f"), 400);
    tree.file(QStringLiteral("zz-after"), 800);
    TestSshServer server;
    QVERIFY2(startServer(server, kind), qPrintable(server.lastError()));
    QVERIFY(refuseFolder(server, kind, tree.path(QStringLiteral("locked"))));
    const auto service = serviceFor(server);

    QCOMPARE(failureText(service->list(tree.path(QStringLiteral("locked")))),
             QStringLiteral("No se pudo abrir la carpeta: Permission denied"));
    QCOMPARE(testing::await(service->folderSize(tree.path(QStringLiteral("locked")))), (FolderSize{0, false}));
    QCOMPARE(testing::await(service->folderSize(tree.path() + startSuffix)), (FolderSize{1100, false}));
    QCOMPARE(server.acceptedConnections(), 1);
}

void ListingTest::walkStopsAfterEntryLimit_data()
{
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<int>("siblings");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("files");
    QTest::addColumn<FolderSize>("expected");
    for (ServerKind kind : {ServerKind::AsyncSsh, ServerKind::OpenSsh}) {
        kindRow(kind, "4000 files") << 0 << 0 << 4000 << FolderSize{4000 * walkFileSize, false};
        kindRow(kind, "4001 files") << 0 << 0 << 4001 << FolderSize{4000 * walkFileSize, true};
        // Equal folders: whichever the server lists first, 9 whole ones and 390 files of the tenth are visited.
        kindRow(kind, "10 folders of 399 files") << 10 << 0 << 399 << FolderSize{3990 * walkFileSize, false};
        kindRow(kind, "10 folders of 400 files") << 10 << 0 << 400 << FolderSize{3990 * walkFileSize, true};
        kindRow(kind, "5 nested folders, 3995 files") << 0 << 5 << 3995 << FolderSize{3995 * walkFileSize, false};
        kindRow(kind, "5 nested folders, 3996 files") << 0 << 5 << 3996 << FolderSize{3995 * walkFileSize, true};
    }
}

void ListingTest::walkStopsAfterEntryLimit()
{
    QFETCH(ServerKind, kind);
    QFETCH(int, siblings);
    QFETCH(int, depth);
    QFETCH(int, files);
    QFETCH(FolderSize, expected);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    buildWalkTree(tree, siblings, depth, files);
    TestSshServer server;
    QVERIFY2(startServer(server, kind), qPrintable(server.lastError()));
    const auto service = serviceFor(server);

    QCOMPARE(testing::await(service->folderSize(tree.path())), expected);
}

void ListingTest::walkCountsInDepthFirstOrder_data()
{
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<int>("fanout");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("files");
    QTest::addColumn<FolderSize>("expected");
    for (ServerKind kind : {ServerKind::AsyncSsh, ServerKind::OpenSsh}) {
        kindRow(kind, "3 levels of 3 folders, within the limit") << 3 << 3 << 100 << FolderSize{2700 * walkFileSize, false};
        kindRow(kind, "3 levels of 3 folders, limit in the second branch") << 3 << 3 << 300 << limitInSecondBranch;
        // 111 folders and 3889 files counted: the limit falls in the 62nd of 64 bottom folders.
        kindRow(kind, "6 levels of 2 folders, limit deep in the second branch")
            << 2 << 6 << 70 << FolderSize{3889 * walkFileSize, true};
    }
}

void ListingTest::walkCountsInDepthFirstOrder()
{
    QFETCH(ServerKind, kind);
    QFETCH(int, fanout);
    QFETCH(int, depth);
    QFETCH(int, files);
    QFETCH(FolderSize, expected);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    buildFullTree(tree, fanout, depth, files);
    TestSshServer server;
    QVERIFY2(startServer(server, kind), qPrintable(server.lastError()));
    const auto service = serviceFor(server);

    QCOMPARE(testing::await(service->folderSize(tree.path())), expected);
}

void ListingTest::walkMatchesPlainDepthFirstWalkOnUnevenTree_data()
{
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<quint32>("seed");
    for (ServerKind kind : {ServerKind::AsyncSsh, ServerKind::OpenSsh}) {
        kindRow(kind, "seed 7") << quint32(7);
        kindRow(kind, "seed 2024") << quint32(2024);
    }
}

void ListingTest::walkMatchesPlainDepthFirstWalkOnUnevenTree()
{
    QFETCH(ServerKind, kind);
    QFETCH(quint32, seed);
    SKIP_UNLESS_RUNS_HERE(kind);
    RemoteTree tree;
    buildUnevenTree(tree, seed);
    const FolderSize expected = plainDepthFirstWalk(tree.path());
    // The tree is only a fair test when the limit falls inside it.
    QVERIFY2(expected.truncated, "the tree holds fewer entries than the walk's limit");
    TestSshServer server;
    QVERIFY2(startServer(server, kind), qPrintable(server.lastError()));
    const auto service = serviceFor(server);

    QCOMPARE(testing::await(service->folderSize(tree.path())), expected);
}

void ListingTest::walkIgnoresFailuresPastTheLimit_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("count");
    QTest::newRow("refused") << QStringLiteral("refuse") << 0 << 0;
    QTest::newRow("dropped once") << QStringLiteral("drop") << 0 << 1;
    // Still unanswered when the walk ends and when the service goes.
    QTest::newRow("held past the time limit") << QStringLiteral("hold") << heldPastEveryAttempt << 1;
}

void ListingTest::walkIgnoresFailuresPastTheLimit()
{
    QFETCH(QString, action);
    QFETCH(int, seconds);
    QFETCH(int, count);
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    buildFullTree(tree, 3, 3, 300);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    // The top folder listed last lies wholly past the limit, and its listing is asked for with the first ones.
    QVERIFY(server.addFault({QStringLiteral("opendir"), lastListedFolder(tree.path()), action, seconds, count}));
    const auto service = serviceFor(server);
    service->setTimeLimit(shortTimeLimit);

    QCOMPARE(testing::await(service->folderSize(tree.path())), limitInSecondBranch);
}

void ListingTest::walkSurvivesOneDroppedListing_data()
{
    QTest::addColumn<int>("drops");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("dropped once") << 1 << QStringLiteral("success");
    QTest::newRow("dropped twice") << 2 << QStringLiteral("failure");
}

void ListingTest::walkSurvivesOneDroppedListing()
{
    QFETCH(int, drops);
    QFETCH(QString, outcome);
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    tree.file(QStringLiteral("top"), 5);
    tree.folder(QStringLiteral("a"));
    tree.file(QStringLiteral("a/f"), 10);
    tree.folder(QStringLiteral("b/c"));
    tree.file(QStringLiteral("b/c/f"), 20);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    QVERIFY(server.addFault({QStringLiteral("opendir"), tree.path(QStringLiteral("b")), QStringLiteral("drop"), 0, drops}));
    const auto service = serviceFor(server);

    if (outcome == QStringLiteral("success")) {
        QCOMPARE(testing::await(service->folderSize(tree.path())), (FolderSize{35, false}));
    } else {
        // Neither a refusal (which would count as an empty folder) nor a result with a partial total.
        const QString failure = failureText(service->folderSize(tree.path()));
        QVERIFY2(failure.startsWith(QStringLiteral("sftp: ")), qPrintable(failure));
    }
    // One reconnect for the dropped folder. A sibling fetched ahead whose own first attempt happens to meet the
    // second drop takes its one reconnect too.
    const int connections = server.acceptedConnections();
    QVERIFY2(connections == 2 || (drops == 2 && connections == 3), qPrintable(QString::number(connections)));
}

// The listings that walks ask for ahead wait in the client until the connection has room for them, and their time
// limit runs meanwhile. Sixteen walks of 32 sub-folders each, on a server that takes a second for every folder:
// if all their listings queued at once, those asked last would wait far past the limit, and their time-out would
// close the connection under every other walk.
void ListingTest::manyWalksOnASlowServerAllFinish()
{
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    constexpr int walks = 16;
    constexpr int foldersEach = 32;
    RemoteTree tree;
    QStringList tops;
    for (int w = 0; w < walks; ++w) {
        tops.append(tree.path(QStringLiteral("w%1").arg(w)));
        for (int f = 0; f < foldersEach; ++f) {
            tree.folder(QStringLiteral("w%1/f%2").arg(w).arg(f));
            tree.file(QStringLiteral("w%1/f%2/file").arg(w).arg(f), 1);
        }
    }
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    QVERIFY(server.addFault({QStringLiteral("opendir"), QStringLiteral("*"), QStringLiteral("hold"), 1, 0}));
    const auto service = serviceFor(server);
    service->setTimeLimit(std::chrono::seconds(5));

    const QList<FolderSize> sizes = testing::await(walkAll(service.get(), tops));
    QCOMPARE(sizes, QList<FolderSize>(walks, FolderSize{foldersEach, false}));
    QCOMPARE(server.acceptedConnections(), 1);
}

// The wire carries sizes up to 2^64 - 1: none may turn negative, and a total stays at the largest qint64.
void ListingTest::sizesPastQint64AreHeldAtTheLargest_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<qint64>("listed");
    QTest::addColumn<qint64>("total");
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    QTest::newRow("2^61: three of them still fit") << QStringLiteral("2305843009213693952")
                                                   << (qint64(1) << 61) << 3 * (qint64(1) << 61);
    QTest::newRow("2^62: three of them do not") << QStringLiteral("4611686018427387904") << (qint64(1) << 62)
                                                << largest;
    QTest::newRow("the largest qint64") << QStringLiteral("9223372036854775807") << largest << largest;
    QTest::newRow("2^63") << QStringLiteral("9223372036854775808") << largest << largest;
    QTest::newRow("2^64 - 1") << QStringLiteral("18446744073709551615") << largest << largest;
}

void ListingTest::sizesPastQint64AreHeldAtTheLargest()
{
    QFETCH(QString, size);
    QFETCH(qint64, listed);
    QFETCH(qint64, total);
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    tree.file(QStringLiteral("a"), 1);
    tree.file(QStringLiteral("b"), 2);
    tree.folder(QStringLiteral("d"));
    tree.file(QStringLiteral("d/e"), 3);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    QVERIFY(server.addFault({QStringLiteral("readdir"), QStringLiteral("*"), QStringLiteral("size"), 0, 0, size}));
    const auto service = serviceFor(server);

    const QList<BrowserEntry> entries = testing::await(service->list(tree.path()));
    QCOMPARE(namesOf(entries), (QStringList{QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(entries.at(1).size, listed);
    QCOMPARE(entries.at(2).size, listed);
    QCOMPARE(testing::await(service->folderSize(tree.path())), (FolderSize{total, false}));
}

// A server that lists the same names for ever: the listing is refused at the client's limit, as a folder the
// server refused would be, and the connection stays in use. A walk knows only that the folder is past its own
// limit.
void ListingTest::endlessListingIsRefusedAtTheLimit()
{
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    // With "d" and the dot entries, one batch of sftp-server's (100 names), which then comes again and again.
    for (int i = 0; i < 97; ++i)
        tree.file(QStringLiteral("f%1").arg(i), 10);
    tree.folder(QStringLiteral("d"));
    tree.file(QStringLiteral("d/x"), 5);
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    QVERIFY(server.addFault({QStringLiteral("readdir"), tree.path(), QStringLiteral("endless"), 0, 0}));
    const auto service = serviceFor(server);
    // The fixture's relay builds 100,000 names in Python: on a loaded machine that alone may take seconds, and the
    // case is about the entry limit, not the time limit.
    service->setTimeLimit(std::chrono::minutes(1));

    QCOMPARE(failureText(service->list(tree.path())),
             QStringLiteral("No se pudo abrir la carpeta: tiene más de %1 entradas").arg(SftpClient::maxListingEntries));
    QCOMPARE(testing::await(service->folderSize(tree.path())), (FolderSize{0, true}));
    QCOMPARE(testing::await(service->folderSize(tree.path(QStringLiteral("d")))), (FolderSize{5, false}));
    QCOMPARE(server.acceptedConnections(), 1);
}

void ListingTest::joinsWithOneSlash_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("etc") << QStringLiteral("/etc");
    QTest::newRow("plain folder") << QStringLiteral("/srv/media") << QStringLiteral("a b")
                                  << QStringLiteral("/srv/media/a b");
    QTest::newRow("folder ending in a slash") << QStringLiteral("/srv/media/") << QStringLiteral("x")
                                              << QStringLiteral("/srv/media/x");
}

void ListingTest::joinsWithOneSlash()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, joined);
    QCOMPARE(joinPath(folder, name), joined);
}

QTEST_GUILESS_MAIN(ListingTest)
#include "listing_test.moc"
