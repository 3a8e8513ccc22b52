#include "await_task.h"
#include "app/config/config.h"
#include "test_store.h"

#include <QtTest>

// Stored settings against the real keychain of the test session.
class ConfigTest : public QObject
{
    Q_OBJECT

private slots:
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
        QTest::newRow("non-ASCII digits") << QStringLiteral("٢٢") << Port();
    }
    void readsIntegers()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(readInteger(text), expected);
    }

    void nothingStored()
    {
        KeychainStore &store = freshStore();
        const FilesConfig config = testing::await(FilesConfig::load(store));
        QCOMPARE(config, FilesConfig(QString(), 22, QString(), QString(), QString()));
        QVERIFY(!config.isComplete());
    }

    void saveThenLoadGivesTheSameValues()
    {
        KeychainStore &store = freshStore();
        const FilesConfig saved(QStringLiteral("vps.example.org"), 2222, QStringLiteral("ana"),
                                QStringLiteral("  clave con espacios  "), QStringLiteral("/srv/datos"));
        testing::await(saved.save(store));
        QCOMPARE(testing::await(FilesConfig::load(store)), saved);
        QCOMPARE(testing::await(store.read(QStringLiteral("vps_port"))), std::optional<QString>(u"2222"_qs));
    }

    void savesEveryEntryIncludingEmptyOnes()
    {
        KeychainStore &store = freshStore();
        testing::await(FilesConfig(u"h"_qs, -5, u"u"_qs, u"p"_qs, QString()).save(store));
        QCOMPARE(testing::await(store.read(u"vps_start_dir"_qs)), std::optional<QString>(QString()));
        QCOMPARE(testing::await(store.read(u"vps_port"_qs)), std::optional<QString>(u"-5"_qs));
    }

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

    void completeness_data()
    {
        QTest::addColumn<FilesConfig>("config");
        QTest::addColumn<bool>("complete");
        QTest::newRow("all three") << FilesConfig(u"h"_qs, 22, u"u"_qs, u"p"_qs, QString()) << true;
        QTest::newRow("host of one space") << FilesConfig(u" "_qs, 22, u"u"_qs, u"p"_qs, QString()) << true;
        QTest::newRow("no host") << FilesConfig(QString(), 22, u"u"_qs, u"p"_qs, u"/x"_qs) << false;
        QTest::newRow("no user") << FilesConfig(u"h"_qs, 22, QString(), u"p"_qs, QString()) << false;
        QTest::newRow("no password") << FilesConfig(u"h"_qs, 22, u"u"_qs, QString(), QString()) << false;
    }
    void completeness()
    {
        QFETCH(FilesConfig, config);
        QFETCH(bool, complete);
        QCOMPARE(config.isComplete(), complete);
    }
};

QTEST_GUILESS_MAIN(ConfigTest)
#include "config_test.moc"
