/*
 * Checks the text a database cell shows for a value, the recognition of a SQLite file by its first
 * bytes, and what SQL scripts may do when run into a database of their own. Script tests go
 * through runInto, which creates the file in a temporary directory, runs the script and returns
 * the error text or nothing. Tests that inspect the outcome also take over the open connection and
 * read table t from it with readTable.
 */
#include "app/viewers/database/cell_text.h"
#include "app/viewers/database/database_viewer_screen.h"
#include "app/viewers/database/script_runner.h"
#include "app/viewers/database/sqlite_connection.h"
#include "app/viewers/database/table_reader.h"
#include "app/viewers/database/temporary_database.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <limits>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using database_viewer::CellText;

// Lets the test table carry SqlValue columns through QVariant. The macro has to stand outside any
// namespace and before the first use.
Q_DECLARE_METATYPE(SqlValue)

// The viewer's parts without a server: a value's cell text, the header test, and the guard that keeps a script
// from the server inside its own throwaway database.
class DatabaseCellsAndScriptsTest : public QObject
{
    Q_OBJECT

private slots:
    void cellText_data();
    void cellText();
    void readsWhatIsShown_data();
    void readsWhatIsShown();
    void looksLikeSqliteFile_data();
    void looksLikeSqliteFile();
    void scriptReachesNoOtherFile_data();
    void scriptReachesNoOtherFile();
    void scriptText_data();
    void scriptText();
    void longFailingStatementIsCut();

private:
    // Runs the script into a new throwaway database in `dir`; gives the failure's description, or nothing.
    std::optional<QString> runInto(const QTemporaryDir &dir, const QByteArray &script,
                                   std::optional<SqliteConnection> *kept = nullptr);
};

// The muted flag marks text that stands in for a value, as for NULL and blobs. It is the sole
// difference between a real NULL and the text "NULL".
void DatabaseCellsAndScriptsTest::cellText_data()
{
    QTest::addColumn<SqlValue>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("muted");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("NULL") << SqlValue() << u"NULL"_s << true;
    QTest::newRow("the text NULL") << SqlValue(u"NULL"_s) << u"NULL"_s << false;
    QTest::newRow("3-byte blob") << SqlValue(BlobSize{3}) << u"<blob 3B>"_s << true;
    QTest::newRow("empty blob") << SqlValue(BlobSize{0}) << u"<blob 0B>"_s << true;
    QTest::newRow("text unchanged") << SqlValue(u"  ñandú\t<b>"_s) << u"  ñandú\t<b>"_s << false;
    QTest::newRow("negative integer") << SqlValue(qint64(-42)) << u"-42"_s << false;
    QTest::newRow("largest integer") << SqlValue(std::numeric_limits<qint64>::max()) << u"9223372036854775807"_s
                                     << false;
    // A whole real keeps ".0", so it can be told from the integer 3.
    QTest::newRow("whole real") << SqlValue(3.0) << u"3.0"_s << false;
    QTest::newRow("0.1") << SqlValue(0.1) << u"0.1"_s << false;
    QTest::newRow("-2.5") << SqlValue(-2.5) << u"-2.5"_s << false;
    QTest::newRow("zero") << SqlValue(0.0) << u"0.0"_s << false;
    // -0.0 compares equal to 0.0, so the sign has to come from the sign bit and not from a test
    // such as value < 0.
    QTest::newRow("negative zero") << SqlValue(-0.0) << u"-0.0"_s << false;
    // Plain notation covers magnitudes from 1e-6 up to, but not including, 1e21; outside that an
    // exponent is used. The exponent has a plus sign when positive and no padding zero: "1e-7",
    // not "1e-07".
    QTest::newRow("1e-6 plain") << SqlValue(1e-6) << u"0.000001"_s << false;
    QTest::newRow("1e-7 exponent") << SqlValue(1e-7) << u"1e-7"_s << false;
    QTest::newRow("1.5e-7") << SqlValue(1.5e-7) << u"1.5e-7"_s << false;
    QTest::newRow("below 1e21 plain") << SqlValue(123456789012345680000.0) << u"123456789012345680000.0"_s << false;
    QTest::newRow("1e21 exponent") << SqlValue(1e21) << u"1e+21"_s << false;
    QTest::newRow("long mantissa") << SqlValue(1.2345678901234568e+21) << u"1.2345678901234568e+21"_s << false;
    QTest::newRow("largest real") << SqlValue(std::numeric_limits<double>::max()) << u"1.7976931348623157e+308"_s
                                  << false;
    // This is the smallest positive subnormal; std::numeric_limits<double>::min() would give the
    // much larger smallest normal value.
    QTest::newRow("smallest real") << SqlValue(5e-324) << u"5e-324"_s << false;
    QTest::newRow("infinity") << SqlValue(inf) << u"Infinity"_s << false;
    QTest::newRow("minus infinity") << SqlValue(-inf) << u"-Infinity"_s << false;
    // SQLite turns a NaN into NULL when storing it, so this value is built by hand and not read
    // from a table.
    QTest::newRow("NaN") << SqlValue(std::numeric_limits<double>::quiet_NaN()) << u"NaN"_s << false;
}

void DatabaseCellsAndScriptsTest::cellText()
{
    QFETCH(SqlValue, value);
    QFETCH(QString, text);
    QFETCH(bool, muted);
    // The extra parentheses keep the macro from splitting the braced value at its comma.
    QCOMPARE(database_viewer::_cellText(value), (CellText{text, muted}));
}

void DatabaseCellsAndScriptsTest::looksLikeSqliteFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("database");
    // The explicit length keeps the closing zero byte. Without it QByteArray would stop there and
    // hold 15 bytes instead of 16.
    const QByteArray header("SQLite format 3\0", 16);
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("15 bytes of the header") << header.left(15) << false;
    QTest::newRow("the header alone") << header << true;
    QTest::newRow("header and anything") << header + QByteArray(100, '\xff') << true;
    // Long enough, but the sixteenth byte is a space where the header has zero, so comparing just
    // the visible text would wrongly accept it.
    QTest::newRow("last header byte wrong") << header.left(15) + " rest" << false;
    QTest::newRow("other letter case") << QByteArray("sqlite format 3\0", 16) << false;
}

void DatabaseCellsAndScriptsTest::looksLikeSqliteFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, database);
    QCOMPARE(database_viewer::_looksLikeSqliteFile(bytes), database);
}

// Each value is read as far as a cell shows it: a long TEXT's start, a BLOB's length.
void DatabaseCellsAndScriptsTest::readsWhatIsShown_data()
{
    QTest::addColumn<QString>("value"); // an SQL expression
    QTest::addColumn<QString>("text");
    // hex() writes two digits per byte, so 500 zero bytes become 1000 zeros and then 1000 x's,
    // exactly the length a cell shows.
    const QString thousandX = u"replace(hex(zeroblob(500)), '0', 'x')"_s;
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("short text") << u"'hola'"_s << u"hola"_s;
    QTest::newRow("text of exactly the shown length") << thousandX << QString(1000, u'x');
    QTest::newRow("one character more") << thousandX + u" || 'y'"_s << QString(1000, u'x') + ellipsis;
    // "ñ" takes two bytes in UTF-8, so the limit must count characters: one "ñ" and 999 zeros make
    // the 1000 shown.
    QTest::newRow("two million characters after a two-byte one")
        << u"'ñ' || hex(zeroblob(1000000))"_s << u"ñ"_s + QString(999, u'0') + ellipsis;
    // 1200 characters of three bytes each: showing 1000 of them takes 3000 bytes, so reading too
    // few bytes would cut the text short.
    QTest::newRow("three-byte characters") << u"replace(hex(zeroblob(600)), '0', '€')"_s
                                           << QString(1000, QChar(0x20AC)) + ellipsis;
    // After 999 x's the emoji fills UTF-16 units 1000 and 1001. Cutting at 1000 would leave half a
    // pair, so the whole emoji is dropped and 999 x's remain before the ellipsis.
    QTest::newRow("pair of surrogates across the cut")
        << u"substr("_s + thousandX + u", 1, 999) || '\U0001F600' || 'b'"_s << QString(999, u'x') + ellipsis;
    QTest::newRow("30 MiB blob") << u"zeroblob(31457280)"_s << u"<blob 31457280B>"_s;
    QTest::newRow("empty blob") << u"x''"_s << u"<blob 0B>"_s;
    QTest::newRow("integer") << u"-7"_s << u"-7"_s;
    QTest::newRow("NULL") << u"NULL"_s << u"NULL"_s;
}

void DatabaseCellsAndScriptsTest::readsWhatIsShown()
{
    QFETCH(QString, value);
    QFETCH(QString, text);
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first and the database is closed before its directory
    // is removed.
    std::optional<SqliteConnection> db;
    // Column v has no declared type, so SQLite applies no conversion and the value keeps its own
    // type.
    const std::optional<QString> failure =
        runInto(dir, (u"CREATE TABLE t(v); INSERT INTO t VALUES (%1);"_s.arg(value)).toUtf8(), &db);
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    const TableData data = readTable(db->handle(), u"t"_s);
    QCOMPARE(data.rows.size(), 1);
    QCOMPARE(database_viewer::_cellText(data.rows.first().first()).text, text);
}

std::optional<QString> DatabaseCellsAndScriptsTest::runInto(const QTemporaryDir &dir, const QByteArray &script,
                                                  std::optional<SqliteConnection> *kept)
{
    const QString file = dir.filePath(u"db.sqlite3"_s);
    // Lets a second run in the same directory start from an empty file; when there is nothing to
    // remove, the call merely returns false.
    QFile::remove(file);
    writeNewFile(file, {});
    SqliteConnection connection = SqliteConnection::openForScript(file);
    try {
        runScript(connection.handle(), script);
    } catch (const SqliteError &error) {
        // Leaves `kept` untouched and closes the connection, so callers must check for a failure
        // before using it.
        return error.fullDescription();
    }
    // Without a taker the connection closes on return. Moving it out keeps the handle usable for
    // reading the tables.
    if (kept)
        kept->emplace(std::move(connection));
    return std::nullopt;
}

void DatabaseCellsAndScriptsTest::scriptReachesNoOtherFile_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("failure"); // the start of the description; empty when the script runs
    const QString refused = u"not authorized (código 23)"_s;
    // Each script contains %1 because the test fills in a path with arg(). Rows that need no path
    // carry it in a harmless SELECT.
    QTest::newRow("ATTACH") << u"ATTACH '%1' AS other;"_s << refused;
    // The file name is computed here, so the refusal cannot depend on finding a literal name in
    // the script.
    QTest::newRow("ATTACH by expression") << u"ATTACH 'x' || '' AS other; SELECT '%1';"_s << refused;
    QTest::newRow("DETACH") << u"DETACH main; SELECT '%1';"_s << refused;
    // Refused with the same code 23 but in other words, hence its own expected text.
    QTest::newRow("VACUUM INTO") << u"CREATE TABLE t(a); VACUUM INTO '%1';"_s << u"authorization denied (código 23)"_s;
    QTest::newRow("load_extension") << u"SELECT load_extension('%1');"_s
                                    << u"not authorized to use function: load_extension"_s;
    QTest::newRow("temp_store_directory") << u"PRAGMA temp_store_directory = '%1';"_s << refused;
    QTest::newRow("trusted_schema") << u"PRAGMA trusted_schema = ON; SELECT '%1';"_s << refused;
    QTest::newRow("writable_schema") << u"PRAGMA writable_schema = ON; SELECT '%1';"_s << refused;
    // Journal settings are kept as they are, silently: a dump that asks for WAL still runs, with no files beside.
    QTest::newRow("journal_mode WAL ignored") << u"PRAGMA journal_mode = WAL; CREATE TABLE t(a); SELECT '%1';"_s
                                              << QString();
    QTest::newRow("dump-like script")
        << u"PRAGMA foreign_keys=OFF; BEGIN TRANSACTION; CREATE TABLE t(a); INSERT INTO t VALUES(1); COMMIT; "
           "SELECT '%1';"_s
        << QString();
}

// Whatever the script asks, no file appears but its own database.
void DatabaseCellsAndScriptsTest::scriptReachesNoOtherFile()
{
    QFETCH(QString, script);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The path lies inside the temporary directory, so a file created there would show up in the
    // listing below.
    const QString elsewhere = dir.filePath(u"elsewhere"_s);
    const std::optional<QString> outcome = runInto(dir, script.arg(elsewhere).toUtf8());
    if (failure.isEmpty())
        QVERIFY2(!outcome, qPrintable(outcome.value_or(QString())));
    else
        QVERIFY2(outcome && outcome->startsWith(failure), qPrintable(outcome.value_or(u"ran"_s)));
    // Runs for refused and accepted scripts alike. The connection is already closed, as no `kept`
    // was passed, and hidden files are listed too.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"db.sqlite3"_s});
}

void DatabaseCellsAndScriptsTest::scriptText_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("stored");
    const QByteArray insert = "CREATE TABLE t(a); INSERT INTO t VALUES('";
    QTest::newRow("byte-order mark dropped") << "\xEF\xBB\xBF" + insert + "ok');" << u"ok"_s;
    // The byte 0xFF never occurs in valid UTF-8. The literal is split because "\xFFb" would be
    // read as one longer hex escape.
    QTest::newRow("malformed UTF-8 replaced") << insert + "a\xFF" "b');" << u"a\uFFFDb"_s;
    QTest::newRow("ends at U+0000") << insert + "x'); \0 DROP TABLE t;" << u"x"_s;
    // What follows the last statement holds no SQL to run, and the runner must end normally there
    // instead of reporting an error.
    QTest::newRow("comments and blanks only after")
        << insert + "y'); -- done\n  /* nothing */ \n" << u"y"_s;
}

void DatabaseCellsAndScriptsTest::scriptText()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, stored);
    QTemporaryDir dir;
    std::optional<SqliteConnection> connection;
    const std::optional<QString> failure = runInto(dir, script, &connection);
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    const TableData data = readTable(connection->handle(), u"t"_s);
    QCOMPARE(data.rows.size(), 1);
    // std::get throws if the cell holds another type, so this also checks that the value came back
    // as text.
    QCOMPARE(std::get<QString>(data.rows[0][0]), stored);
}

// A failing statement of megabytes is not shown whole, nor is SQLite's message when it quotes a huge token.
void DatabaseCellsAndScriptsTest::longFailingStatementIsCut()
{
    QTemporaryDir dir;
    // 1 << 20 makes a single name of 1048576 characters, which can swell both the quoted statement
    // and SQLite's own message.
    const QByteArray huge = "SELECT " + QByteArray(1 << 20, 'x') + " FROM nowhere;";
    const std::optional<QString> failure = runInto(dir, huge);
    QVERIFY(failure);
    QVERIFY2(failure->size() < 1000, qPrintable(failure->left(300)));
    // The cut must keep the error code and the start of the statement, so the reader can still
    // tell what failed.
    QVERIFY2(failure->contains(u"(código 1) en «SELECT xxx"_s), qPrintable(failure->left(300)));
}

QTEST_GUILESS_MAIN(DatabaseCellsAndScriptsTest)
#include "database_cells_and_scripts_test.moc"
