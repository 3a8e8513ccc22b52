#include "app/remote/host_key_trust.h"

#include "async/thread_hop.h"
#include "securestore/secure_store.h"

#include <QCoreApplication>
#include <QHash>
#include <QPromise>

namespace {

// Who decides on a host and port's key now. A decision takes the turn after the one before it has ended,
// and holds it while it reads and writes the store. GUI thread only, like the store.
class DecisionTurns
{
public:
    // Ends the turn when it goes.
    class Turn
    {
    public:
        explicit Turn(std::shared_ptr<QPromise<void>> done) : m_done(std::move(done)) {}
        Turn(Turn &&) = default;
        Turn &operator=(Turn &&) = default;
        ~Turn()
        {
            if (m_done)
                m_done->finish();
        }

    private:
        std::shared_ptr<QPromise<void>> m_done;
    };

    static QCoro::Task<Turn> take(QString key)
    {
        // One finished entry stays per host and port the app has met: a handful.
        static QHash<QString, QFuture<void>> lastTurns;
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        const std::optional<QFuture<void>> before =
            lastTurns.contains(key) ? std::optional(lastTurns.value(key)) : std::nullopt;
        lastTurns.insert(key, done->future());
        if (before)
            co_await awaitFor(*before, std::chrono::milliseconds(-1));
        co_return Turn(done);
    }
};

} // namespace

QString hostKeyStoreKey(const QString &host, qint64 port)
{
    return QStringLiteral("vps_host_key:%1:%2").arg(host).arg(port);
}

HostKeyTrust::HostKeyTrust(SecureStore &store, QString host, qint64 port)
    : m_store(store)
    , m_host(std::move(host))
    , m_port(port)
    , m_key(hostKeyStoreKey(m_host, port))
{
    SecureStore *reader = &store;
    const QString key = m_key;
    m_remembered = startOn(QCoreApplication::instance(), [reader, key] { return reader->read(key); });
}

QCoro::Task<bool> HostKeyTrust::accepts(QString keyType, QString fingerprint)
{
    // The usual case, a known server showing its known key, needs no turn: a remembered key only changes
    // by the user's word.
    const auto read = co_await awaitFor(m_remembered, std::chrono::milliseconds(-1));
    const std::optional<QString> prefetched = *read;
    if (prefetched == fingerprint)
        co_return true;
    const bool accepted = co_await decideInTurn(keyType, fingerprint);
    co_return accepted;
}

QCoro::Task<bool> HostKeyTrust::decideInTurn(QString keyType, QString fingerprint)
{
    const DecisionTurns::Turn turn = co_await DecisionTurns::take(m_key);
    const std::optional<QString> remembered = co_await m_store.read(m_key);
    if (!remembered) {
        co_await m_store.write(m_key, fingerprint);
        co_return true;
    }
    if (*remembered == fingerprint)
        co_return true;
    m_refusal = HostKeyChange{m_host, m_port, keyType, *remembered, fingerprint};
    co_return false;
}

// The check runs on the network thread; the secure store lives on the GUI thread.
HostKeyCheck hostKeyCheck(std::shared_ptr<HostKeyTrust> trust)
{
    return [trust](QString keyType, QString fingerprint) {
        return callOn(QCoreApplication::instance(),
                      [trust, keyType, fingerprint]() { return trust->accepts(keyType, fingerprint); });
    };
}

QCoro::Task<bool> trustChangedHostKey(SecureStore &store, HostKeyChange change)
{
    const QString key = hostKeyStoreKey(change.host, change.port);
    const DecisionTurns::Turn turn = co_await DecisionTurns::take(key);
    const std::optional<QString> remembered = co_await store.read(key);
    if (remembered != change.rememberedFingerprint)
        co_return false;
    co_await store.write(key, change.offeredFingerprint);
    co_return true;
}
