#include "app/remote/host_key_trust.h"

#include "async/thread_hop.h"
#include "securestore/secure_store.h"

#include <QCoreApplication>

QString hostKeyStoreKey(const QString &host, qint64 port)
{
    return QStringLiteral("vps_host_key:%1:%2").arg(host).arg(port);
}

HostKeyTrust::HostKeyTrust(SecureStore &store, const QString &host, qint64 port)
    : m_store(store)
    , m_key(hostKeyStoreKey(host, port))
{
    SecureStore *reader = &store;
    const QString key = m_key;
    m_remembered = startOn(QCoreApplication::instance(), [reader, key] { return reader->read(key); });
}

QCoro::Task<bool> HostKeyTrust::accepts(QString fingerprint)
{
    const auto read = co_await awaitFor(m_remembered, std::chrono::milliseconds(-1));
    const std::optional<QString> remembered = *read;
    if (!remembered) {
        co_await m_store.write(m_key, fingerprint);
        co_return true;
    }
    co_return *remembered == fingerprint;
}

// The check runs on the network thread; the secure store lives on the GUI thread.
HostKeyCheck hostKeyCheck(SecureStore &store, const QString &host, qint64 port)
{
    auto trust = std::make_shared<HostKeyTrust>(store, host, port);
    return [trust](QString, QString fingerprint) {
        return callOn(QCoreApplication::instance(), [trust, fingerprint]() { return trust->accepts(fingerprint); });
    };
}
