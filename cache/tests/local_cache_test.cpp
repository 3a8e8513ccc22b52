/*
 * Checks a cache of folder listings and folder totals that lives in memory and is kept on disk as
 * one JSON file. Apart from the check of a single entry's JSON, the tests work in temporary
 * directories: they load a cache, wait for each asynchronous call with testing::await, then
 * compare memory, file bytes and the write counter. encodeCacheContent turns a loaded state back
 * into text, so expected states can be written in the file format itself. Qt Test runs the private
 * slots, and a slot ending in _data supplies the rows for the slot of the same name.
 */
#include "cache/cache_file.h"
#include "cache/local_cache.h"

#include "await_task.h"
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

// Test columns pass through Qt's meta-type system, and writesOnlyOnChange has a column holding a
// QList of this type. The macro specialises a Qt template, so it has to stay outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(CachedEntry)

namespace {

// The leading slash lets the name be appended to a directory path as QTemporaryDir returns it,
// without a separator at the end.
const QString cacheFileName = QStringLiteral("/browse_cache.json");
// Both members are present even when they hold nothing, listings come first and there is no white
// space. Comparisons are byte for byte, so any change in the encoder's layout shows up here.
const QByteArray emptyCache = R"({"listings":{},"folderSizes":{}})";

// A missing file, an unreadable one and an empty one all compare equal to an empty array, so tests
// that care about the difference also ask QFile::exists.
QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // A short write counts as failure. Bytes still in QFile's buffer are flushed when the
    // destructor closes the file, so the text can be loaded as soon as this returns.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

std::shared_ptr<LocalCache> loadCache(const QString &directory)
{
    // The second argument of load, the former folder, stays at its default here; the tests about
    // moving a file call load themselves.
    return testing::await(LocalCache::load(directory));
}

CachedEntry file(const QString &name, qint64 size)
{
    return {name, false, size};
}

CachedEntry folder(const QString &name)
{
    // With size 0, folder("y") and file("y", 0) differ in the flag alone, which is what one row of
    // writesOnlyOnChange_data relies on.
    return {name, true, 0};
}

// Waits for one update, then reads the file from disk: the update must not complete before a write holding
// its change has finished. Mismatches are collected, as checks inside helpers would not stop the test.
QCoro::Task<void> updateThenReadFile(std::shared_ptr<LocalCache> cache, int index, QStringList *mismatches)
{
    // The index makes each call's change recognisable: 3 gives the key "h:/folder 3" with one row
    // "file 3" of size 3. The coroutine holds its own reference to the cache across the wait, but
    // mismatches is a plain pointer, so the caller's list must outlive the task.
    const QString key = QStringLiteral("h:/folder %1").arg(index);
    const QList<CachedEntry> rows{file(QStringLiteral("file %1").arg(index), index)};
    co_await cache->updateListingIfChanged(key, rows);
    // Reads the file rather than asking the cache, whose memory could hold the change before any
    // write. Other updates may be in the file as well, so just this call's key is looked at.
    const CacheContent onDisk = readCacheFile(cache->filePath());
    // Points into onDisk, or is null when the key is absent; onDisk has to live until the
    // comparison is done.
    const QList<CachedEntry> *written = onDisk.listings.find(key);
    if (!written || *written != rows)
        mismatches->append(key);
}

} // namespace

class LocalCacheTest : public QObject
{
    Q_OBJECT

private slots:
    // Every way a file can load, each compared with the state it must give, written out in the file format.
    void loadRules_data()
    {
        QTest::addColumn<QByteArray>("text");  // a null text: no file at all
        QTest::addColumn<QByteArray>("loaded");

        // Spliced into both input and expected text, so a case shows only what differs around a
        // row that is known to load.
        const QByteArray row = R"({"n":"x","d":true,"s":0})";
        QTest::newRow("no file") << QByteArray() << emptyCache;
        // QByteArray("") is empty but not null, so loadRules writes a file of zero bytes for this
        // row, while the row above leaves the directory without a file.
        QTest::newRow("empty file") << QByteArray("") << emptyCache;
        // The keys come back in the order of the file, "h:/a" before "h:/", which sorting would
        // reverse. The negative total is kept as it is.
        QTest::newRow("complete file")
            << QByteArray(R"({"listings":{"h:/a":[{"n":"x","d":true,"s":0},{"n":"y.txt","d":false,"s":12}],)"
                          R"("h:/":[]},"folderSizes":{"h:/a":12,"h:/":-3}})")
            << QByteArray(R"({"listings":{"h:/a":[{"n":"x","d":true,"s":0},{"n":"y.txt","d":false,"s":12}],)"
                          R"("h:/":[]},"folderSizes":{"h:/a":12,"h:/":-3}})");
        QTest::newRow("white space between tokens")
            << QByteArray("{ \"listings\" : { \"h:/a\" : [ " + row + " ] } ,\n\"folderSizes\" : { } }\n")
            << QByteArray(R"({"listings":{"h:/a":[)" + row + R"(]},"folderSizes":{}})");
        // The key survives with an empty list, so the folder counts as known and empty, not as
        // unknown. A bad total is treated more harshly, as the rows about totals show.
        QTest::newRow("listing value 5 is an empty listing")
            << QByteArray(R"({"listings":{"h:/a":5,"h:/b":[)" + row + R"(]},"folderSizes":{}})")
            << QByteArray(R"({"listings":{"h:/a":[],"h:/b":[)" + row + R"(]},"folderSizes":{}})");
        // Just the two plain rows survive. A row needs a string name, a true or false flag and a
        // size written as an integer: 12.0 and 1e3 are whole numbers, yet their rows are dropped.
        // Elements that are not objects go too, and the missing folderSizes member loads as empty.
        QTest::newRow("malformed rows dropped, siblings stay")
            << QByteArray(R"({"listings":{"h:/a":[{"n":"a","d":true,"s":12.0},)" + row
                          + R"(,{"n":"b","s":1},{"n":"c","d":false,"s":1e3},{"n":"d","d":1,"s":1},)"
                            R"({"n":5,"d":false,"s":1},{"d":false,"s":1},{"n":"e","d":null,"s":1},)"
                            R"({"n":"f","d":false,"s":"1"},"g",null,[],)"
                          + row + R"(]}})")
            << QByteArray(R"({"listings":{"h:/a":[)" + row + "," + row + R"(]},"folderSizes":{}})");
        QTest::newRow("extra members ignored, members in any order, escaped names")
            << QByteArray(R"({"extra":[1,{"x":null}],"listings":{"h:/a":[{"s":5,"x":{"y":[1]},"d":false,"n":"a"},)"
                          R"({"\u006e":"b","\u0064":true,"\u0073":7}]},"folderSizes":{"h:/a":5,"v":1}})")
            << QByteArray(R"({"listings":{"h:/a":[{"n":"a","d":false,"s":5},{"n":"b","d":true,"s":7}]},)"
                          R"("folderSizes":{"h:/a":5,"v":1}})");
        // Totals stand or fall together: the valid 1 and 3 on either side of the string are lost
        // too, while the listings are unaffected.
        QTest::newRow("total as string empties all totals, listings load")
            << QByteArray(R"({"listings":{"h:/a":[)" + row + R"(]},"folderSizes":{"h:/a":1,"h:/b":"2","h:/c":3}})")
            << QByteArray(R"({"listings":{"h:/a":[)" + row + R"(]},"folderSizes":{}})");
        QTest::newRow("total null empties all totals")
            << QByteArray(R"({"folderSizes":{"h:/a":1,"h:/b":null}})") << emptyCache;
        // Totals accept notations that row sizes do not: 12.0 loads as 12 here but drops a row
        // above. Cutting toward zero makes -1500.7 into -1500, where rounding down would give
        // -1501, and 2.5e-1 becomes 0.
        QTest::newRow("fractional and exponent totals cut toward zero")
            << QByteArray(R"({"folderSizes":{"a":1500.7,"b":-1500.7,"c":1e3,"d":2.5e-1,"e":12.0}})")
            << QByteArray(R"({"listings":{},"folderSizes":{"a":1500,"b":-1500,"c":1000,"d":0,"e":12}})");
        // An integer size too large for 64 bits keeps its row and takes the nearest limit. For
        // totals this also covers 1e400, which is beyond the range of a double.
        QTest::newRow("huge totals and sizes clamp into 64 bits")
            << QByteArray(R"({"listings":{"h:/a":[{"n":"big","d":false,"s":99999999999999999999},)"
                          R"({"n":"small","d":false,"s":-99999999999999999999}]},)"
                          R"("folderSizes":{"a":1e400,"b":-1e400,"c":123456789012345678901234567890}})")
            << QByteArray(R"({"listings":{"h:/a":[{"n":"big","d":false,"s":9223372036854775807},)"
                          R"({"n":"small","d":false,"s":-9223372036854775808}]},)"
                          R"("folderSizes":{"a":9223372036854775807,"b":-9223372036854775808,)"
                          R"("c":9223372036854775807}})");
        QTest::newRow("top-level array") << QByteArray(R"([{"listings":{},"folderSizes":{}}])") << emptyCache;
        QTest::newRow("top-level string") << QByteArray(R"("listings")") << emptyCache;
        // The row before the cut is complete, but nothing is salvaged from text that does not
        // parse to its end.
        QTest::newRow("truncated text")
            << QByteArray(R"({"listings":{"h:/a":[{"n":"x","d":true,"s":0})") << emptyCache;
        // One character after the closing brace rejects the whole file, whereas the newline in the
        // white space case is accepted.
        QTest::newRow("trailing garbage")
            << QByteArray(R"({"listings":{"h:/a":[]},"folderSizes":{}}x)") << emptyCache;
        // The byte E9 starts a multi-byte sequence in UTF-8 and a quote follows it, so the text is
        // invalid. That rejects the whole file, not just the one name.
        QTest::newRow("invalid UTF-8 in a name")
            << QByteArray("{\"listings\":{\"h:/a\":[{\"n\":\"caf\xE9\",\"d\":false,\"s\":1}]},\"folderSizes\":{}}")
            << emptyCache;
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF{\"listings\":{\"h:/a\":[]},\"folderSizes\":{}}") << emptyCache;
        QTest::newRow("listings not an object, totals load")
            << QByteArray(R"({"listings":[1],"folderSizes":{"h:/a":1}})")
            << QByteArray(R"({"listings":{},"folderSizes":{"h:/a":1}})");
        QTest::newRow("members missing") << QByteArray("{}") << emptyCache;
        // The order of the two top-level members in the file does not matter, and the encoder
        // writes listings first regardless.
        QTest::newRow("totals written first")
            << QByteArray(R"({"folderSizes":{"a":1},"listings":{"b":[]}})")
            << QByteArray(R"({"listings":{"b":[]},"folderSizes":{"a":1}})");
        // Values are judged after duplicates are resolved: "x" is first "bad", which would empty
        // all totals, but the later 3 replaces it. Both "a" and "x" keep the position of their
        // first appearance.
        QTest::newRow("duplicate keys keep first place and last value")
            << QByteArray(R"({"listings":{"a":[)" + row + R"(],"b":[],"a":[{"n":"y","d":false,"s":2}]},)"
                          R"("folderSizes":{"x":"bad","y":2,"x":3}})")
            << QByteArray(R"({"listings":{"a":[{"n":"y","d":false,"s":2}],"b":[]},"folderSizes":{"x":3,"y":2}})");
        // The second listings object replaces the first one whole; the two are not merged, so "a"
        // is gone.
        QTest::newRow("duplicate top-level member")
            << QByteArray(R"({"listings":{"a":[]},"folderSizes":{"t":1},"listings":{"b":[]}})")
            << QByteArray(R"({"listings":{"b":[]},"folderSizes":{"t":1}})");
        // The last value decides inside a row too. In the first row 2 replaces the unusable 1.5
        // and the row stays; in the second 2.5 replaces the valid 2 and the row is dropped.
        QTest::newRow("duplicate member in a row")
            << QByteArray(R"({"listings":{"a":[{"n":1,"n":"y","d":true,"s":1.5,"s":2},)"
                          R"({"n":"z","d":true,"s":2,"s":2.5}]}})")
            << QByteArray(R"({"listings":{"a":[{"n":"y","d":true,"s":2}]},"folderSizes":{}})");
        // A surrogate pair in escapes becomes one character. On saving, quotes and tabs are
        // escaped again, while non-ASCII letters and the slash are written as they are.
        QTest::newRow("names with escapes and non-ASCII")
            << QByteArray("{\"listings\":{\"h:/m\\u00fasica\":[{\"n\":\"\\ud83d\\ude00 \\\"q\\\"\\ttab\\/\",\"d\":false,\"s\":1},"
                          "{\"n\":\"ñandú\",\"d\":true,\"s\":0}]}}")
            << QByteArray("{\"listings\":{\"h:/música\":[{\"n\":\"😀 \\\"q\\\"\\ttab/\",\"d\":false,\"s\":1},"
                          "{\"n\":\"ñandú\",\"d\":true,\"s\":0}]},\"folderSizes\":{}}");
    }
    void loadRules()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, loaded);
        QTemporaryDir directory;
        const QString path = directory.path() + cacheFileName;
        if (!text.isNull())
            QVERIFY(writeFileText(path, text));

        const std::shared_ptr<LocalCache> cache = loadCache(directory.path());
        // Comparing the encoded state checks keys, values and their order in one step.
        QCOMPARE(encodeCacheContent(cache->content()), loaded);
        QCOMPARE(cache->filePath(), path);
        // Loading never writes: a bad file stays until the next save replaces it.
        QCOMPARE(cache->writeCount(), quint64(0));
        QCOMPARE(QFile::exists(path), !text.isNull());
        QCOMPARE(fileText(path), text.isNull() ? QByteArray() : text);
    }

    void savesInFileFormat()
    {
        QTemporaryDir directory;
        const std::shared_ptr<LocalCache> cache = loadCache(directory.path());
        QVERIFY(!QFile::exists(cache->filePath()));
        // A folder never listed gives nullopt, which callers can tell from the empty list that a
        // known empty folder gives further down.
        QCOMPARE(cache->listing(QStringLiteral("h:/z")), std::nullopt);
        QCOMPARE(cache->folderSize(QStringLiteral("h:/b")), std::nullopt);

        testing::await(cache->updateFolderSizeIfChanged(QStringLiteral("h:/b"), 7));
        QVERIFY(QFile::exists(cache->filePath()));
        testing::await(cache->updateListingIfChanged(
            QStringLiteral("h:/z"), {folder(QStringLiteral("dir")), file(QStringLiteral("notes \"1\".txt"), 12)}));
        testing::await(cache->updateListingIfChanged(QStringLiteral("h:/a"), {}));
        const QList<CachedEntry> replaced{file(QStringLiteral("ñ😀"), 5)};
        // Replacing a value keeps its key in place: "h:/z" stays ahead of "h:/a" in the expected
        // text although it was updated later. The same holds for "h:/b" when its total goes from 7
        // to 9.
        testing::await(cache->updateListingIfChanged(QStringLiteral("h:/z"), replaced));
        testing::await(cache->updateFolderSizeIfChanged(QStringLiteral("h:/a"), -1));
        testing::await(cache->updateFolderSizeIfChanged(QStringLiteral("h:/b"), 9));

        const QByteArray expected = "{\"listings\":{\"h:/z\":[{\"n\":\"ñ😀\",\"d\":false,\"s\":5}],\"h:/a\":[]},"
                                    "\"folderSizes\":{\"h:/b\":9,\"h:/a\":-1}}";
        QCOMPARE(fileText(cache->filePath()), expected);
        QCOMPARE(cache->listing(QStringLiteral("h:/z")), std::optional(replaced));
        QCOMPARE(cache->listing(QStringLiteral("h:/a")), std::optional(QList<CachedEntry>()));
        QCOMPARE(cache->folderSize(QStringLiteral("h:/b")), std::optional<qint64>(9));

        // A second cache on the same directory, so these values can come from nowhere but the
        // file.
        const std::shared_ptr<LocalCache> reloaded = loadCache(directory.path());
        QCOMPARE(encodeCacheContent(reloaded->content()), expected);
        QCOMPARE(reloaded->listing(QStringLiteral("h:/z")), std::optional(replaced));
        QCOMPARE(reloaded->folderSize(QStringLiteral("h:/a")), std::optional<qint64>(-1));
    }

    void entryJson()
    {
        // A quote in the name and a negative size on a folder: the quote must be escaped, and the
        // size is written unchanged.
        const CachedEntry entry{QStringLiteral("a\"b"), true, -1};
        QCOMPARE(entry.toJson(), QByteArray("{\"n\":\"a\\\"b\",\"d\":true,\"s\":-1}"));
    }

    void writesOnlyOnChange_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("isListing");
        // Each row uses either rows or total, as isListing says; the other column holds a filler
        // that the test never reads.
        QTest::addColumn<QList<CachedEntry>>("rows");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("writes");

        const QString a = QStringLiteral("h:/a");
        const QString empty = QStringLiteral("h:/empty");
        const QString fresh = QStringLiteral("h:/new");
        const CachedEntry x = file(QStringLiteral("x"), 1);
        const CachedEntry y = folder(QStringLiteral("y"));
        // The cache starts with a = [x, y], empty = [] and a total of 10 for a.
        QTest::newRow("same rows, same order") << a << true << QList{x, y} << qint64(0) << false;
        // The order of the rows is part of a listing, so the same entries in another order count
        // as a change.
        QTest::newRow("same rows, other order") << a << true << QList{y, x} << qint64(0) << true;
        QTest::newRow("only a size differs") << a << true << QList{file(x.name, 2), y} << qint64(0) << true;
        QTest::newRow("only the folder flag differs") << a << true << QList{x, file(y.name, 0)} << qint64(0) << true;
        QTest::newRow("name differs in case") << a << true << QList{file(QStringLiteral("X"), 1), y} << qint64(0)
                                              << true;
        QTest::newRow("one row fewer") << a << true << QList{x} << qint64(0) << true;
        QTest::newRow("empty listing again") << empty << true << QList<CachedEntry>() << qint64(0) << false;
        // An unknown key must not be compared as if it held an empty list, or the folder would
        // never be recorded as known and empty. The row with a first total of zero guards the same
        // rule for totals.
        QTest::newRow("first listing, empty") << fresh << true << QList<CachedEntry>() << qint64(0) << true;
        QTest::newRow("equal total") << a << false << QList<CachedEntry>() << qint64(10) << false;
        QTest::newRow("other total") << a << false << QList<CachedEntry>() << qint64(11) << true;
        QTest::newRow("first total") << fresh << false << QList<CachedEntry>() << qint64(10) << true;
        QTest::newRow("first total, zero") << fresh << false << QList<CachedEntry>() << qint64(0) << true;
    }
    void writesOnlyOnChange()
    {
        QFETCH(QString, key);
        QFETCH(bool, isListing);
        QFETCH(QList<CachedEntry>, rows);
        QFETCH(qint64, total);
        QFETCH(bool, writes);
        QTemporaryDir directory;
        const std::shared_ptr<LocalCache> cache = loadCache(directory.path());
        // Sets up the starting state described with the rows. Each call is awaited, so its write
        // is over before the counter is read and the file removed.
        testing::await(cache->updateListingIfChanged(
            QStringLiteral("h:/a"), {file(QStringLiteral("x"), 1), folder(QStringLiteral("y"))}));
        testing::await(cache->updateListingIfChanged(QStringLiteral("h:/empty"), {}));
        testing::await(cache->updateFolderSizeIfChanged(QStringLiteral("h:/a"), 10));
        const quint64 writesBefore = cache->writeCount();
        // A write would bring the file back.
        QVERIFY(QFile::remove(cache->filePath()));

        if (isListing)
            testing::await(cache->updateListingIfChanged(key, rows));
        else
            testing::await(cache->updateFolderSizeIfChanged(key, total));

        // The difference leaves out the writes of the setup. A change must cause exactly one
        // write, an equal value none.
        QCOMPARE(cache->writeCount() - writesBefore, quint64(writes ? 1 : 0));
        QCOMPARE(QFile::exists(cache->filePath()), writes);
        if (isListing)
            QCOMPARE(cache->listing(key), std::optional(rows));
        else
            QCOMPARE(cache->folderSize(key), std::optional(total));
        // A write stores the whole state, so the removed file comes back with the other starting
        // entries too, not just with the changed key.
        if (writes)
            QCOMPARE(fileText(cache->filePath()), encodeCacheContent(cache->content()));
    }

    // Updates started together: each completes only once its change is on disk, far fewer writes happen than
    // updates, and the file ends with the latest complete state.
    void overlappingSavesCollapse()
    {
        QTemporaryDir directory;
        const std::shared_ptr<LocalCache> cache = loadCache(directory.path());
        constexpr int updates = 40;
        // Every task holds the address of this list, so it is declared before them and read only
        // after all have been awaited.
        QStringList mismatches;
        std::vector<QCoro::Task<void>> running;
        // A QCoro task starts running when it is created, so all 40 updates are under way before
        // the loop below waits for the first.
        for (int i = 0; i < updates; ++i)
            running.push_back(updateThenReadFile(cache, i, &mismatches));
        for (QCoro::Task<void> &task : running)
            testing::await(std::move(task));

        QCOMPARE(mismatches, QStringList());
        QCOMPARE(cache->content().listings.size(), updates);
        // The exact count depends on how the updates fall against the writes in progress, so just
        // an upper bound is checked: 40, one write for each update, already fails.
        QVERIFY2(cache->writeCount() < quint64(updates), QByteArray::number(cache->writeCount()));
        QCOMPARE(fileText(cache->filePath()), encodeCacheContent(cache->content()));
    }

    void failedWritesAreIgnored()
    {
        QTemporaryDir directory;
        // The subfolder does not exist, so the cache file cannot be opened for writing. The
        // updates must still complete normally and leave their values in memory.
        const std::shared_ptr<LocalCache> cache = loadCache(directory.path() + QStringLiteral("/missing"));
        const QList<CachedEntry> rows{file(QStringLiteral("x"), 1)};
        testing::await(cache->updateListingIfChanged(QStringLiteral("h:/a"), rows));
        testing::await(cache->updateFolderSizeIfChanged(QStringLiteral("h:/a"), 4));
        // The counter counts attempts, not successes: two changes give 2 although no file appears.
        QCOMPARE(cache->writeCount(), quint64(2));
        QVERIFY(!QFile::exists(cache->filePath()));
        QCOMPARE(cache->listing(QStringLiteral("h:/a")), std::optional(rows));
        QCOMPARE(cache->folderSize(QStringLiteral("h:/a")), std::optional<qint64>(4));
    }

    void memoryOnlyCacheWritesNothing()
    {
        QTemporaryDir workingDirectory;
        const QString previous = QDir::currentPath();
        // An empty directory makes a cache without a file. The working directory is moved to an
        // empty folder so that a file written under a relative path by mistake would turn up
        // there.
        QVERIFY(QDir::setCurrent(workingDirectory.path()));
        const std::shared_ptr<LocalCache> cache = loadCache(QString());
        const QList<CachedEntry> rows{folder(QStringLiteral("x"))};
        testing::await(cache->updateListingIfChanged(QStringLiteral("h:/a"), rows));
        testing::await(cache->updateFolderSizeIfChanged(QStringLiteral("h:/a"), 4));
        // Restored before the comparisons, since a failing QCOMPARE leaves the function at once
        // and later tests would inherit a directory that has been deleted.
        QVERIFY(QDir::setCurrent(previous));

        QCOMPARE(cache->filePath(), QString());
        QCOMPARE(cache->listing(QStringLiteral("h:/a")), std::optional(rows));
        QCOMPARE(cache->folderSize(QStringLiteral("h:/a")), std::optional<qint64>(4));
        QCOMPARE(cache->writeCount(), quint64(0));
        QCOMPARE(QDir(workingDirectory.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // A cache file where an earlier version kept it moves to the cache's folder, once: a file already there wins
    // and the former one is left as it was.
    void formerFileMovesOnce_data()
    {
        QTest::addColumn<QByteArray>("former");
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QByteArray>("loaded");
        // Also false when there was no former file to begin with, as in the last two rows.
        QTest::addColumn<bool>("formerLeft");
        // The two texts share no key, so the loaded state shows which file was read and would
        // reveal any merging.
        const QByteArray old = R"({"listings":{"h:/viejo":[{"n":"a","d":false,"s":1}]},"folderSizes":{"h:/viejo":7}})";
        const QByteArray recent = R"({"listings":{"h:/nuevo":[]},"folderSizes":{}})";
        QTest::newRow("only at the former place") << old << QByteArray() << old << false;
        QTest::newRow("at both places") << old << recent << recent << true;
        QTest::newRow("only at the new place") << QByteArray() << recent << recent << false;
        QTest::newRow("nowhere") << QByteArray() << QByteArray() << emptyCache << false;
    }

    void formerFileMovesOnce()
    {
        QFETCH(QByteArray, former);
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, loaded);
        QFETCH(bool, formerLeft);
        QTemporaryDir roaming;
        QTemporaryDir local;
        // Here an empty text means that no file is made; unlike in loadRules, null and empty are
        // not told apart.
        if (!former.isEmpty())
            QVERIFY(writeFileText(roaming.path() + cacheFileName, former));
        if (!current.isEmpty())
            QVERIFY(writeFileText(local.path() + cacheFileName, current));

        // The folder in use comes first, the former one second.
        const std::shared_ptr<LocalCache> cache = testing::await(LocalCache::load(local.path(), roaming.path()));
        QCOMPARE(cache->filePath(), local.path() + cacheFileName);
        QCOMPARE(encodeCacheContent(cache->content()), loaded);
        QCOMPARE(QFile::exists(roaming.path() + cacheFileName), formerLeft);
        if (formerLeft)
            QCOMPARE(fileText(roaming.path() + cacheFileName), former);
        // After a move the new file must hold the very bytes of the former one.
        if (!former.isEmpty() && !formerLeft)
            QCOMPARE(fileText(local.path() + cacheFileName), former);

        // A later start finds everything at the new place.
        const std::shared_ptr<LocalCache> again = testing::await(LocalCache::load(local.path(), roaming.path()));
        QCOMPARE(encodeCacheContent(again->content()), loaded);
    }

    // One folder for both places (as on Linux): the file stays and loads.
    void formerPlaceSameAsNewOne()
    {
        QTemporaryDir both;
        const QByteArray text = R"({"listings":{"h:/a":[]},"folderSizes":{}})";
        QVERIFY(writeFileText(both.path() + cacheFileName, text));
        // The added slash makes the two paths differ as text while naming one folder, so a plain
        // string comparison would not notice that source and target are the same file.
        const std::shared_ptr<LocalCache> cache = testing::await(LocalCache::load(both.path(), both.path() + u'/'));
        QCOMPARE(encodeCacheContent(cache->content()), text);
        QCOMPARE(fileText(both.path() + cacheFileName), text);
    }

    // The local (not roaming) data folder is made when missing; on Linux it follows XDG_DATA_HOME.
    void defaultLocationIsLocalDataFolder()
    {
#ifndef Q_OS_LINUX
        QSKIP("the folder is steered through XDG_DATA_HOME, which only Linux reads");
#endif
        QTemporaryDir dataHome;
        // The optional keeps a variable that was not set apart from one set to an empty value, so
        // the environment can be restored exactly.
        const std::optional<QByteArray> previous =
            qEnvironmentVariableIsSet("XDG_DATA_HOME") ? std::optional(qgetenv("XDG_DATA_HOME")) : std::nullopt;
        // The "data" subfolder does not exist yet, so the test also covers the creation of missing
        // parent folders.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path() + QStringLiteral("/data")));
        const QString appSupport = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        const std::shared_ptr<LocalCache> cache = testing::await(LocalCache::load());
        // Put back before any check that can leave the function early. The cache keeps the path it
        // chose while loading, so the update below still goes to the temporary folder.
        if (previous)
            qputenv("XDG_DATA_HOME", *previous);
        else
            qunsetenv("XDG_DATA_HOME");

        // Confirms that the location followed the variable; otherwise the checks below could pass
        // against the user's real data folder.
        QVERIFY2(appSupport.startsWith(dataHome.path()), qPrintable(appSupport));
        QCOMPARE(cache->filePath(), appSupport + cacheFileName);
        QVERIFY(QDir(appSupport).exists());
        testing::await(cache->updateFolderSizeIfChanged(QStringLiteral("h:/a"), 1));
        QCOMPARE(fileText(cache->filePath()), QByteArray(R"({"listings":{},"folderSizes":{"h:/a":1}})"));
    }
};

// Starts a QCoreApplication, which provides an event loop without needing a display. The class is
// declared in a .cpp file, so moc's output has to be included after it.
QTEST_GUILESS_MAIN(LocalCacheTest)
#include "local_cache_test.moc"
