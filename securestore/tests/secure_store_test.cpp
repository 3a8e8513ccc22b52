/*
 * Writes and reads entries through KeychainStore in one of two environments: with a working
 * keychain or, when ORVIK_EXPECT_STORE_UNAVAILABLE is set, without one. init() skips the tests
 * that belong to the other environment, so covering them all takes two runs. The store has no way
 * to remove an entry, which is why the tests work on fresh keys.
 */
#include "securestore/keychain_store.h"

#include "await_task.h"
#include <QUuid>
#include <optional>
#include <QtTest>

// Runs against the real platform keychain; the test command provides a throwaway unlocked one.
class SecureStoreTest : public QObject
{
    Q_OBJECT

private:
    static bool storeShouldBeUnavailable() { return qEnvironmentVariableIsSet("ORVIK_EXPECT_STORE_UNAVAILABLE"); }
    // A fresh key per case so runs never see each other's values.
    static QString freshKey() { return QStringLiteral("test_") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

private slots:
    void init()
    {
        // With the variable unset the left side is false, so only unavailableStoreFails, where the
        // right side is true, is skipped; with it set, the others are. QByteArray makes this a
        // comparison of text, not of pointers.
        if (storeShouldBeUnavailable() != (QTest::currentTestFunction() == QByteArray("unavailableStoreFails")))
            QSKIP("runs only in its own environment");
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QStringLiteral("hunter2");
        QTest::newRow("spaces at both ends") << QStringLiteral("  pass word  ");
        // QCOMPARE takes a null QString as equal to an empty one; has_value() is what tells an
        // empty entry from an absent key.
        QTest::newRow("empty") << QString();
        QTest::newRow("non-latin") << QStringLiteral("contraseña ñandú 🔑");
    }
    void roundTrip()
    {
        QFETCH(QString, value);
        KeychainStore store(QStringLiteral("Orvik Files test"));
        const QString key = freshKey();
        testing::await(store.write(key, value));
        const auto read = testing::await(store.read(key));
        QVERIFY(read.has_value());
        QCOMPARE(*read, value);
    }

    void absentKeyReadsAsNothing()
    {
        KeychainStore store(QStringLiteral("Orvik Files test"));
        QCOMPARE(testing::await(store.read(freshKey())), std::nullopt);
    }

    void overwriteKeepsLatest()
    {
        KeychainStore store(QStringLiteral("Orvik Files test"));
        const QString key = freshKey();
        testing::await(store.write(key, QStringLiteral("first")));
        testing::await(store.write(key, QStringLiteral("second")));
        QCOMPARE(testing::await(store.read(key)), std::optional<QString>(QStringLiteral("second")));
    }

    void servicesAreSeparate()
    {
        KeychainStore a(QStringLiteral("Orvik Files test A"));
        KeychainStore b(QStringLiteral("Orvik Files test B"));
        // Both stores get the same key, so only the service can keep the entries apart.
        const QString key = freshKey();
        testing::await(a.write(key, QStringLiteral("a")));
        QCOMPARE(testing::await(b.read(key)), std::nullopt);
    }

    void unavailableStoreFails()
    {
        KeychainStore store(QStringLiteral("Orvik Files test"));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, testing::await(store.write(freshKey(), QStringLiteral("x"))));
        // SecureStoreError has no default constructor, hence the optional; the copy outlives the
        // handler.
        std::optional<SecureStoreError> failure;
        try {
            testing::await(store.read(freshKey()));
        } catch (const SecureStoreError &error) {
            failure = error;
        }
        QVERIFY2(failure, "reading a store that is not there did not fail");
        // The store's own words reach the user, so there must be some.
        QVERIFY(!failure->message().isEmpty());
    }
};

QTEST_GUILESS_MAIN(SecureStoreTest)
#include "secure_store_test.moc"
