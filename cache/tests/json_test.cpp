/*
 * Checks JsonDocument::parse and JsonWriter, mostly against tables of texts. A slot ending in
 * _data fills the rows, and Qt Test then calls the slot of the same name once per row, which
 * fetches the columns by name. The first three tables exercise the reader alone: what it accepts,
 * how it decodes strings and how it converts numbers. The fourth writes a string, compares the
 * bytes and feeds them back to the reader. The last test has no table and checks the punctuation
 * of one nested document.
 */
#include "cache/json_reader.h"
#include "cache/json_writer.h"

#include <QtTest>

#include <limits>

// The cache's own JSON reader and writer: strict about what they accept, exact about numbers and text.
class JsonTest : public QObject
{
    Q_OBJECT

private slots:
    void acceptsOnlyStrictJson_data()
    {
        // Bytes rather than a QString, so that rows can hold malformed UTF-8.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");

        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("white space around every token")
            << QByteArray(" \t\r\n{ \"a\" : [ 1 , -2.5E+3 , true , false , null , \"\" ] } \n") << true;
        QTest::newRow("scalar at the top") << QByteArray("-0") << true;
        // A parser that called itself for each bracket would need 100000 nested calls here.
        QTest::newRow("deep nesting") << QByteArray(100000, '[') + QByteArray(100000, ']') << true;
        QTest::newRow("four-byte character") << QByteArray("\"\xF0\x9F\x98\x80\"") << true;
        // U+10FFFF; the row "above U+10FFFF" holds the very next value, so the two pin the limit
        // from both sides.
        QTest::newRow("highest code point") << QByteArray("\"\xF4\x8F\xBF\xBF\"") << true;
        // The grammar asks for four hex digits and nothing more, and JsonWriter itself writes such
        // escapes.
        QTest::newRow("unpaired surrogate escape") << QByteArray("\"\\ud800\"") << true;

        QTest::newRow("empty text") << QByteArray("") << false;
        QTest::newRow("only white space") << QByteArray(" \n") << false;
        QTest::newRow("trailing comma in object") << QByteArray("{\"a\":1,}") << false;
        QTest::newRow("trailing comma in array") << QByteArray("[1,]") << false;
        QTest::newRow("leading comma") << QByteArray("[,1]") << false;
        QTest::newRow("member without value") << QByteArray("{\"a\"}") << false;
        QTest::newRow("member without colon") << QByteArray("{\"a\" 1}") << false;
        QTest::newRow("number as member name") << QByteArray("{1:2}") << false;
        QTest::newRow("single quotes") << QByteArray("{'a':1}") << false;
        QTest::newRow("leading zero") << QByteArray("01") << false;
        QTest::newRow("negative leading zero") << QByteArray("-01") << false;
        QTest::newRow("bare minus") << QByteArray("-") << false;
        QTest::newRow("point without fraction") << QByteArray("1.") << false;
        QTest::newRow("fraction without integer") << QByteArray(".5") << false;
        QTest::newRow("plus sign") << QByteArray("+1") << false;
        QTest::newRow("exponent without digits") << QByteArray("1e+") << false;
        QTest::newRow("hexadecimal") << QByteArray("0x10") << false;
        QTest::newRow("NaN") << QByteArray("NaN") << false;
        QTest::newRow("cut literal") << QByteArray("tru") << false;
        QTest::newRow("capital literal") << QByteArray("True") << false;
        QTest::newRow("unterminated string") << QByteArray("\"abc") << false;
        QTest::newRow("unknown escape") << QByteArray("\"\\x\"") << false;
        // The closing quote stands where the third hex digit should be.
        QTest::newRow("short unicode escape") << QByteArray("\"\\u12\"") << false;
        QTest::newRow("bad hex digit") << QByteArray("\"\\u12G4\"") << false;
        QTest::newRow("raw tab in string") << QByteArray("\"a\tb\"") << false;
        QTest::newRow("raw line break in string") << QByteArray("\"a\nb\"") << false;
        QTest::newRow("trailing garbage") << QByteArray("{} x") << false;
        QTest::newRow("two values") << QByteArray("{}{}") << false;
        QTest::newRow("unclosed arrays") << QByteArray("[[[") << false;
        QTest::newRow("mismatched brackets") << QByteArray("[}") << false;
        QTest::newRow("truncated object") << QByteArray("{\"a\":[{\"n\":\"x\"") << false;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}") << false;
        // C2 A0 is U+00A0. JSON counts just space, tab, line feed and carriage return as white
        // space.
        QTest::newRow("no-break space between tokens") << QByteArray("[1,\xC2\xA0 2]") << false;
        // Would decode to U+0000, which has a one-byte form; UTF-8 allows the shortest form alone.
        // The next row does the same with '/' in three bytes.
        QTest::newRow("overlong two-byte NUL") << QByteArray("\"\xC0\x80\"") << false;
        QTest::newRow("overlong three-byte form") << QByteArray("\"\xE0\x80\xAF\"") << false;
        QTest::newRow("encoded surrogate") << QByteArray("\"\xED\xA0\x80\"") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("\"\xF4\x90\x80\x80\"") << false;
        QTest::newRow("lead byte F5") << QByteArray("\"\xF5\x80\x80\x80\"") << false;
        QTest::newRow("lone continuation byte") << QByteArray("\"\x80\"") << false;
        // E2 announces three bytes, but the third is the quote, which is no continuation byte. In
        // the next row the text ends there instead.
        QTest::newRow("sequence cut by the quote") << QByteArray("\"\xE2\x82\"") << false;
        QTest::newRow("sequence cut by the end") << QByteArray("\"\xE2\x82") << false;
        QTest::newRow("byte FF") << QByteArray("\"\xFF\"") << false;
    }
    void acceptsOnlyStrictJson()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QCOMPARE(JsonDocument::parse(text).has_value(), valid);
    }

    void decodesStrings_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << QByteArray("\"plain\"") << QStringLiteral("plain");
        QTest::newRow("short escapes") << QByteArray("\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"")
                                       << QStringLiteral("a\"b\\c/d\b\f\n\r\t");
        QTest::newRow("unicode escapes") << QByteArray(R"("\u00e9\u4E2D\u0000")")
                                         << QStringLiteral("é中") + QChar(u'\0');
        // Each escape gives one UTF-16 unit, D83D and then DE00; side by side they already form
        // the pair, so no joining step is needed.
        QTest::newRow("surrogate pair escape") << QByteArray(R"("\ud83d\ude00")") << QStringLiteral("😀");
        QTest::newRow("unpaired surrogate escape")
            << QByteArray(R"("\ud800x")") << QString(QChar(char16_t(0xD800))) + QLatin1Char('x');
        QTest::newRow("raw UTF-8") << QByteArray("\"ñandú 😀 中\"") << QStringLiteral("ñandú 😀 中");
        // The escapes make toString() decode the raw sequences itself, and the emoji's four bytes
        // become two units.
        QTest::newRow("raw UTF-8 beside escapes") << QByteArray("\"ñ\\n😀\\u0041\"") << QStringLiteral("ñ\n😀A");
    }
    void decodesStrings()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        const std::optional<JsonDocument> document = JsonDocument::parse(text);
        QVERIFY(document);
        QCOMPARE(document->root().toString(), expected);
    }

    void convertsNumbers_data()
    {
        constexpr qint64 largest = std::numeric_limits<qint64>::max();
        constexpr qint64 smallest = std::numeric_limits<qint64>::min();
        QTest::addColumn<QByteArray>("text");
        // Tells how the number is spelled, not its value or range: 12.0 is expected to be false,
        // and 9223372036854775808, which does not fit a qint64, true.
        QTest::addColumn<bool>("integer");
        QTest::addColumn<qint64>("cutTowardZero");

        QTest::newRow("integer") << QByteArray("12") << true << qint64(12);
        QTest::newRow("negative integer") << QByteArray("-12") << true << qint64(-12);
        QTest::newRow("fraction of zero") << QByteArray("12.0") << false << qint64(12);
        QTest::newRow("exponent") << QByteArray("1e3") << false << qint64(1000);
        QTest::newRow("fraction") << QByteArray("1500.7") << false << qint64(1500);
        QTest::newRow("negative fraction") << QByteArray("-1500.7") << false << qint64(-1500);
        QTest::newRow("fraction and exponent") << QByteArray("1.5E1") << false << qint64(15);
        // Two integer digits and exponent -1 leave one whole digit, the 1.
        QTest::newRow("negative exponent") << QByteArray("15e-1") << false << qint64(1);
        // One integer digit plus exponent 5 makes six whole digits, 0 0 0 1 2 3, which read as
        // 123.
        QTest::newRow("leading zeros of a fraction") << QByteArray("0.00123e5") << false << qint64(123);
        // A double would round this to 100000000000000000, so the row fails if the conversion ever
        // goes through floating point.
        QTest::newRow("beyond double precision") << QByteArray("99999999999999999.9") << false
                                                 << qint64(99999999999999999);
        QTest::newRow("largest") << QByteArray("9223372036854775807") << true << largest;
        // Before the last digit the magnitude is 922337203685477580; with an 8 to add, the most it
        // may be is 922337203685477579, so it clamps.
        QTest::newRow("one above largest") << QByteArray("9223372036854775808") << true << largest;
        // Reached without clamping, since the limit for negative numbers is one higher.
        QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true << smallest;
        QTest::newRow("one below smallest") << QByteArray("-9223372036854775809") << true << smallest;
        QTest::newRow("thirty digits") << QByteArray("123456789012345678901234567890") << true << largest;
        QTest::newRow("huge exponent") << QByteArray("1e400") << false << largest;
        QTest::newRow("negative huge exponent") << QByteArray("-1e400") << false << smallest;
        // The count of whole digits is 1 - 400, below zero, so the digit loop never runs.
        QTest::newRow("tiny") << QByteArray("1e-400") << false << qint64(0);
        // The exponent is capped at 2^40, and the loop stops once the written digits are used up
        // and the magnitude is still zero. Without that stop it would go round about 2^40 times.
        QTest::newRow("zero with vast exponent") << QByteArray("0e99999999999999999999") << false << qint64(0);
        // Cutting goes toward zero, so this is 0 and not -1.
        QTest::newRow("negative half") << QByteArray("-0.5") << false << qint64(0);
    }
    void convertsNumbers()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, integer);
        QFETCH(qint64, cutTowardZero);
        const std::optional<JsonDocument> document = JsonDocument::parse(text);
        QVERIFY(document);
        QCOMPARE(document->root().isInteger(), integer);
        QCOMPARE(document->root().toInt64(), cutTowardZero);
    }

    // Every text comes back exactly as it went in, unpaired surrogates included.
    void writesStringsThatReadBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("plain") << QStringLiteral("plain") << QByteArray("\"plain\"");
        QTest::newRow("quote, backslash, controls")
            << QStringLiteral("a\"b\\c\n\t\x01\x1f\x7f") << QByteArray("\"a\\\"b\\\\c\\n\\t\\u0001\\u001f\x7f\"");
        QTest::newRow("slash stays") << QStringLiteral("a/b") << QByteArray("\"a/b\"");
        QTest::newRow("non-ASCII as raw UTF-8") << QStringLiteral("ñ中😀") << QByteArray("\"ñ中😀\"");
        // The unit after the high surrogate is no low one, so the surrogate is escaped alone and
        // the x must still be written.
        QTest::newRow("unpaired high surrogate")
            << QString(QChar(char16_t(0xD83D))) + QLatin1Char('x') << QByteArray("\"\\ud83dx\"");
        QTest::newRow("unpaired low surrogate at the end")
            << QLatin1String("x") + QChar(char16_t(0xDE00)) << QByteArray("\"x\\ude00\"");
        // A null QString is written as an empty string; it still compares equal to what is read
        // back, as QString treats null and empty as equal.
        QTest::newRow("empty") << QString() << QByteArray("\"\"");
    }
    void writesStringsThatReadBack()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        JsonWriter writer;
        writer.string(text);
        const QByteArray written = writer.take();
        // Comparing the bytes first keeps a writer and a reader that err in the same way from
        // passing the round trip.
        QCOMPARE(written, expected);
        const std::optional<JsonDocument> document = JsonDocument::parse(written);
        QVERIFY(document);
        QCOMPARE(document->root().toString(), text);
    }

    // Covers the places where a comma is due or must be left out: after an opening bracket, after
    // a key, between values, and after a nested value has closed.
    void writesNestedValuesCompactly()
    {
        JsonWriter writer;
        writer.beginObject();
        writer.key(u"a");
        writer.beginArray();
        // The longest text an integer can have, 20 characters, which fills exactly the room
        // integer() asks for.
        writer.integer(std::numeric_limits<qint64>::min());
        writer.boolean(true);
        writer.beginObject();
        writer.endObject();
        // Follows a closed empty object, so the comma here depends on close() setting the flag
        // again after open() cleared it.
        writer.beginArray();
        writer.endArray();
        writer.endArray();
        writer.key(u"b");
        writer.boolean(false);
        writer.endObject();
        QCOMPARE(writer.take(), QByteArray(R"({"a":[-9223372036854775808,true,{},[]],"b":false})"));
    }
};

QTEST_GUILESS_MAIN(JsonTest)
#include "json_test.moc"
