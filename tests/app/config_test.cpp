/*
 * Checks how integer texts are parsed and how FilesConfig is loaded from, saved to and judged
 * complete against keychain entries. Storage tests start from freshStore(), write single entries
 * or save a whole config, then load it back and compare. The store calls are asynchronous, so
 * testing::await wraps them and hands back their result before the next step runs. Rows for a
 * table-driven slot come from the slot with the same name plus _data, paired by name and not by
 * position.
 */
#include "await_task.h"
#include "app/config/config.h"
#include "test_store.h"

#include <QtTest>

// Stored settings against the real keychain of the test session.
class ConfigTest : public QObject
{
    Q_OBJECT

private slots:
    // An empty Port means the text is refused. Outer blanks are dropped, but the rest must be a
    // number to its last character: "22abc" gives nothing, not 22.
    void readsIntegers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("expected");
        using Port = std::optional<qint64>;
        QTest::newRow("decimal") << "2222" << Port(2222);
        QTest::newRow("spaces around") << "  22 \t" << Port(22);
        QTest::newRow("plus sign") << "+22" << Port(22);
        QTest::newRow("minus sign") << "-1" << Port(-1);
        QTest::newRow("hex lower") << "0x16" << Port(22);
        QTest::newRow("hex upper prefix and digits") << "0XFF" << Port(255);
        QTest::newRow("signed hex") << "-0x10" << Port(-16);
        // Both ends of the qint64 range must be read exactly. The smallest value is one further
        // from zero than the largest, so reading the digits as a positive qint64 and negating
        // afterwards would overflow. One above the largest gives no value and is neither wrapped
        // nor clamped.
        QTest::newRow("largest") << "9223372036854775807" << Port(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest") << "-9223372036854775808" << Port(std::numeric_limits<qint64>::min());
        QTest::newRow("too large") << "9223372036854775808" << Port();
        QTest::newRow("empty") << "" << Port();
        QTest::newRow("spaces only") << "   " << Port();
        QTest::newRow("trailing letters") << "22abc" << Port();
        QTest::newRow("inner space") << "2 2" << Port();
        QTest::newRow("sign only") << "+" << Port();
        QTest::newRow("prefix only") << "0x" << Port();
        QTest::newRow("two signs") << "+-2" << Port();
        QTest::newRow("decimal point") << "22.0" << Port();
        // These are digits to Unicode, and QChar::isDigit() accepts them, so a parser built on it
        // would let this row through.
        QTest::newRow("non-ASCII digits") << QStringLiteral("٢٢") << Port();
    }
    void readsIntegers()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(readInteger(text), expected);
    }

    // Missing entries are not an error: the port falls back to 22 and the texts are empty, which
    // leaves the config incomplete.
    void nothingStored()
    {
        KeychainStore &store = freshStore();
        const FilesConfig config = testing::await(FilesConfig::load(store));
        QCOMPARE(config, FilesConfig(QString(), 22, QString(), QString(), QString()));
        QVERIFY(!config.isComplete());
    }

    // The password has spaces at both ends, so trimming on either the way in or the way out would
    // break the comparison.
    void saveThenLoadGivesTheSameValues()
    {
        KeychainStore &store = freshStore();
        const FilesConfig saved(QStringLiteral("vps.example.org"), 2222, QStringLiteral("ana"),
                                QStringLiteral("  clave con espacios  "), QStringLiteral("/srv/datos"));
        testing::await(saved.save(store));
        QCOMPARE(testing::await(FilesConfig::load(store)), saved);
        // The round trip alone would pass with any key name used alike by save and load. Reading
        // the raw entry pins the name and the decimal text.
        QCOMPARE(testing::await(store.read(QStringLiteral("vps_port"))), std::optional<QString>(u"2222"_qs));
    }

    // An empty start directory must come back as a present entry holding empty text, not as
    // std::nullopt. The port is written as given, even at -5.
    void savesEveryEntryIncludingEmptyOnes()
    {
        KeychainStore &store = freshStore();
        testing::await(FilesConfig(u"h"_qs, -5, u"u"_qs, u"p"_qs, QString()).save(store));
        QCOMPARE(testing::await(store.read(u"vps_start_dir"_qs)), std::optional<QString>(QString()));
        QCOMPARE(testing::await(store.read(u"vps_port"_qs)), std::optional<QString>(u"-5"_qs));
    }

    // The stored text is read by the integer rules above, so "0x16" gives 22 as well. Text that is
    // no integer falls back to 22, while 70000 is kept although it exceeds the highest TCP port,
    // 65535.
    void storedPortTexts_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint64>("port");
        QTest::newRow("spaces") << " 2200 " << qint64(2200);
        QTest::newRow("plus") << "+2200" << qint64(2200);
        QTest::newRow("hex") << "0x16" << qint64(22);
        QTest::newRow("out of range kept") << "70000" << qint64(70000);
        QTest::newRow("garbage") << "ssh" << qint64(22);
        QTest::newRow("empty") << "" << qint64(22);
    }
    void storedPortTexts()
    {
        QFETCH(QString, stored);
        QFETCH(qint64, port);
        KeychainStore &store = freshStore();
        testing::await(store.write(u"vps_port"_qs, stored));
        QCOMPARE(testing::await(FilesConfig::load(store)).port(), port);
    }

    // Complete means a non-empty host and user plus one way to log in: a password, a key path or
    // the agent. Arguments run host, port, user, password, start directory, then key path,
    // passphrase and agent. A host of one space counts, so nothing is trimmed here.
    void completeness_data()
    {
        QTest::addColumn<FilesConfig>("config");
        QTest::addColumn<bool>("complete");
        QTest::newRow("all three") << FilesConfig(u"h"_qs, 22, u"u"_qs, u"p"_qs, QString()) << true;
        QTest::newRow("host of one space") << FilesConfig(u" "_qs, 22, u"u"_qs, u"p"_qs, QString()) << true;
        QTest::newRow("no host") << FilesConfig(QString(), 22, u"u"_qs, u"p"_qs, u"/x"_qs) << false;
        QTest::newRow("no user") << FilesConfig(u"h"_qs, 22, QString(), u"p"_qs, QString()) << false;
        QTest::newRow("no password") << FilesConfig(u"h"_qs, 22, u"u"_qs, QString(), QString()) << false;
        QTest::newRow("key file, no password")
            << FilesConfig(u"h"_qs, 22, u"u"_qs, QString(), QString(), u"/k/id"_qs, QString(), false) << true;
        QTest::newRow("agent, no password")
            << FilesConfig(u"h"_qs, 22, u"u"_qs, QString(), QString(), QString(), QString(), true) << true;
        // A passphrase only unlocks a key, so without a key path it is no way to log in.
        QTest::newRow("passphrase alone")
            << FilesConfig(u"h"_qs, 22, u"u"_qs, QString(), QString(), QString(), u"pp"_qs, false) << false;
        QTest::newRow("key file, no user")
            << FilesConfig(u"h"_qs, 22, QString(), QString(), QString(), u"/k/id"_qs, QString(), true) << false;
        QTest::newRow("agent, no host")
            << FilesConfig(QString(), 22, u"u"_qs, QString(), QString(), QString(), QString(), true) << false;
    }

    // Settings saved before keys existed: the five entries alone load as they always did.
    void settingsWithoutKeyEntriesLoadUnchanged()
    {
        KeychainStore &store = freshStore();
        const QList<std::pair<QString, QString>> fiveEntries = {
            {u"vps_host"_qs, u"vps"_qs},     {u"vps_port"_qs, u"2222"_qs},     {u"vps_username"_qs, u"ana"_qs},
            {u"vps_password"_qs, u"pw"_qs}, {u"vps_start_dir"_qs, u"/srv"_qs}};
        for (const auto &[key, value] : fiveEntries)
            testing::await(store.write(key, value));
        const FilesConfig loaded = testing::await(FilesConfig::load(store));
        QCOMPARE(loaded, FilesConfig(u"vps"_qs, 2222, u"ana"_qs, u"pw"_qs, u"/srv"_qs));
        // Checked one by one, so that a failure names the absent entry whose default changed.
        QCOMPARE(loaded.keyPath(), QString());
        QCOMPARE(loaded.keyPassphrase(), QString());
        QVERIFY(!loaded.useAgent());
        QVERIFY(loaded.isComplete());
    }

    // An empty optional means the entry is not written at all, unlike Text(u""_qs), which stores
    // empty text. Of the agent texts listed, just "1" switches it on; "yes" and empty text load as
    // off.
    void storedKeyEntries_data()
    {
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<std::optional<QString>>("passphrase");
        QTest::addColumn<std::optional<QString>>("agent");
        QTest::addColumn<bool>("useAgent");
        using Text = std::optional<QString>;
        QTest::newRow("agent 1") << Text() << Text() << Text(u"1"_qs) << true;
        QTest::newRow("agent 0") << Text() << Text() << Text(u"0"_qs) << false;
        QTest::newRow("agent neither 1 nor 0") << Text() << Text() << Text(u"yes"_qs) << false;
        QTest::newRow("agent empty") << Text() << Text() << Text(u""_qs) << false;
        QTest::newRow("path and passphrase with spaces")
            << Text(u"C:\\Users\\ana\\.ssh\\id_ed25519"_qs) << Text(u" frase  "_qs) << Text() << false;
        QTest::newRow("path alone") << Text(u"/home/ana/.ssh/id_rsa"_qs) << Text() << Text(u"1"_qs) << true;
    }
    void storedKeyEntries()
    {
        QFETCH(std::optional<QString>, path);
        QFETCH(std::optional<QString>, passphrase);
        QFETCH(std::optional<QString>, agent);
        QFETCH(bool, useAgent);
        KeychainStore &store = freshStore();
        if (path)
            testing::await(store.write(u"vps_key_path"_qs, *path));
        if (passphrase)
            testing::await(store.write(u"vps_key_passphrase"_qs, *passphrase));
        if (agent)
            testing::await(store.write(u"vps_use_agent"_qs, *agent));
        const FilesConfig loaded = testing::await(FilesConfig::load(store));
        QCOMPARE(loaded.keyPath(), path.value_or(QString()));
        QCOMPARE(loaded.keyPassphrase(), passphrase.value_or(QString()));
        QCOMPARE(loaded.useAgent(), useAgent);
    }

    // In the second row the saved path is empty, so saving must overwrite "/old/key" with empty
    // text; otherwise the next load would bring the old key back.
    void keySettingsRoundTripAsEightEntries_data()
    {
        QTest::addColumn<FilesConfig>("saved");
        QTest::addColumn<QString>("agentText");
        QTest::newRow("key and agent")
            << FilesConfig(u"h"_qs, 22, u"u"_qs, QString(), QString(), u"/home/u/.ssh/id"_qs, u" pp "_qs, true)
            << "1";
        QTest::newRow("password only, after a key was removed")
            << FilesConfig(u"h"_qs, 22, u"u"_qs, u"pw"_qs, QString()) << "0";
    }
    void keySettingsRoundTripAsEightEntries()
    {
        QFETCH(FilesConfig, saved);
        QFETCH(QString, agentText);
        KeychainStore &store = freshStore();
        // A key stored before is replaced by an empty path: the store never removes an entry.
        testing::await(store.write(u"vps_key_path"_qs, u"/old/key"_qs));
        testing::await(saved.save(store));
        QCOMPARE(testing::await(FilesConfig::load(store)), saved);
        // Raw reads show that each entry exists even when its value is empty, and that the agent
        // flag is stored as "1" or "0".
        QCOMPARE(testing::await(store.read(u"vps_key_path"_qs)), std::optional<QString>(saved.keyPath()));
        QCOMPARE(testing::await(store.read(u"vps_key_passphrase"_qs)), std::optional<QString>(saved.keyPassphrase()));
        QCOMPARE(testing::await(store.read(u"vps_use_agent"_qs)), std::optional<QString>(agentText));
    }
    void completeness()
    {
        QFETCH(FilesConfig, config);
        QFETCH(bool, complete);
        QCOMPARE(config.isComplete(), complete);
    }
};

// Creates a QCoreApplication, which gives asynchronous calls an event loop without needing a
// display. The moc include below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ConfigTest)
#include "config_test.moc"
