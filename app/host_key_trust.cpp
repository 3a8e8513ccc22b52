/*
 * Compares a server's key fingerprint with the one stored for its host and port, storing it on
 * first contact.
 */
#include "host_key_trust.h"

#include "secure_store.h"

QString hostKeyStoreKey(const QString &host, qint64 port)
{
    return QStringLiteral("vps_host_key:%1:%2").arg(host).arg(port);
}

QCoro::Task<bool> trustHostKey(SecureStore &store, QString host, qint64 port, QString fingerprint)
{
    const QString key = hostKeyStoreKey(host, port);
    const std::optional<QString> remembered = co_await store.read(key);
    if (!remembered) {
        co_await store.write(key, fingerprint);
        co_return true;
    }
    // A mismatch leaves the stored fingerprint as it is.
    co_return *remembered == fingerprint;
}
