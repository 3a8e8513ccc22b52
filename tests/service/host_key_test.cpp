#include "app/remote/host_key_trust.h"
#include "failure_text.h"
#include "service_fixture.h"
#include "test_store.h"

#include <QTest>

// Trust on first use when decisions overlap, and the deliberate way past a changed host key, against the real
// keychain and a real SSH server.

namespace {

// Both decisions started before either has ended; eager tasks run up to their first wait when called.
QCoro::Task<std::pair<bool, bool>> bothDecided(QCoro::Task<bool> first, QCoro::Task<bool> second)
{
    const bool firstAccepted = co_await std::move(first);
    const bool secondAccepted = co_await std::move(second);
    co_return std::pair(firstAccepted, secondAccepted);
}

// The change a listing met, or nothing when it did not fail with one.
std::optional<HostKeyChange> changeMetBy(SftpBrowserService &service, const QString &path)
{
    try {
        testing::await(service.list(path));
    } catch (const HostKeyChangedException &refused) {
        return refused.change;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

class HostKeyTest : public QObject
{
    Q_OBJECT

private slots:
    void overlappingFirstUsesTrustOneKey();
    void changedKeyIsTrustedOnlyDeliberately_data();
    void changedKeyIsTrustedOnlyDeliberately();
};

// Two first connections to one server, each meeting a different key (a reconnect racing one still under way):
// one key is remembered, the other connection is refused, and the store holds the one that was trusted.
void HostKeyTest::overlappingFirstUsesTrustOneKey()
{
    SecureStore &store = freshStore();
    const QString host = QStringLiteral("127.0.0.1");
    HostKeyTrust first(store, host, 2222);
    HostKeyTrust second(store, host, 2222);
    const QString one = QStringLiteral("SHA256:one");
    const QString two = QStringLiteral("SHA256:two");

    const auto [firstAccepted, secondAccepted] = testing::await(
        bothDecided(first.accepts(QStringLiteral("ssh-ed25519"), one), second.accepts(QStringLiteral("ssh-ed25519"), two)));

    QCOMPARE(int(firstAccepted) + int(secondAccepted), 1);
    const QString trusted = firstAccepted ? one : two;
    const HostKeyTrust &refused = firstAccepted ? second : first;
    QCOMPARE(testing::await(store.read(hostKeyStoreKey(host, 2222))), std::optional(trusted));
    QVERIFY(refused.refusal());
    QCOMPARE(refused.refusal()->rememberedFingerprint, trusted);
    QCOMPARE(refused.refusal()->offeredFingerprint, firstAccepted ? two : one);
}

void HostKeyTest::changedKeyIsTrustedOnlyDeliberately_data()
{
    QTest::addColumn<bool>("replacedMeanwhile");
    QTest::newRow("as shown to the user") << false;
    QTest::newRow("remembered key replaced meanwhile") << true;
}

// A changed key is refused with both fingerprints, and stays refused until the user trusts the new one; that
// replaces the remembered key only if it is still the one the user was shown.
void HostKeyTest::changedKeyIsTrustedOnlyDeliberately()
{
    QFETCH(bool, replacedMeanwhile);
    SKIP_UNLESS_RUNS_HERE(ServerKind::AsyncSsh);
    RemoteTree tree;
    TestSshServer server;
    QVERIFY2(startServer(server, ServerKind::AsyncSsh), qPrintable(server.lastError()));
    SecureStore &store = freshStore();
    const QString key = hostKeyStoreKey(server.host(), server.port());
    SftpBrowserService service(configFor(server), store);
    QCOMPARE(failureText(service.list(tree.path())), QStringLiteral("success"));
    const QString oldKey = server.hostKeyFingerprint();
    QCOMPARE(testing::await(store.read(key)), std::optional(oldKey));

    QVERIFY(server.newHostKey());
    testing::await(service.close());
    const QString newKey = server.hostKeyFingerprint();
    QVERIFY(newKey != oldKey);
    const std::optional<HostKeyChange> change = changeMetBy(service, tree.path());
    QVERIFY(change);
    QCOMPARE(change->rememberedFingerprint, oldKey);
    QCOMPARE(change->offeredFingerprint, newKey);
    QCOMPARE(change->keyType, QStringLiteral("ssh-ed25519"));
    QVERIFY(changeMetBy(service, tree.path()));
    QCOMPARE(testing::await(store.read(key)), std::optional(oldKey));

    const QString other = QStringLiteral("SHA256:set-by-another-decision");
    if (replacedMeanwhile)
        testing::await(store.write(key, other));
    QCOMPARE(testing::await(service.trustChangedHostKey(*change)), !replacedMeanwhile);

    QCOMPARE(testing::await(store.read(key)), std::optional(replacedMeanwhile ? other : newKey));
    if (!replacedMeanwhile)
        QCOMPARE(failureText(service.list(tree.path())), QStringLiteral("success"));
    else
        QVERIFY(changeMetBy(service, tree.path()));
}

QTEST_MAIN(HostKeyTest)
#include "host_key_test.moc"
