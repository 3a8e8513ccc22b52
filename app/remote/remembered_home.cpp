#include "app/remote/remembered_home.h"

#include "securestore/secure_store.h"

QString rememberedHomeStoreKey(const QString &host, qint64 port, const QString &username)
{
    // A host holds no "@", so the last one ends the user name whatever it holds.
    return QStringLiteral("vps_home_dir:%1@%2:%3").arg(username, host).arg(port);
}

QCoro::Task<std::optional<QString>> readRememberedHome(SecureStore &store, QString key)
{
    std::optional<QString> folder;
    try {
        folder = co_await store.read(key);
    } catch (const SecureStoreError &) {
        folder.reset();
    }
    if (folder && folder->isEmpty())
        folder.reset();
    co_return folder;
}

QCoro::Task<void> rememberHome(SecureStore &store, QString key, QString folder)
{
    try {
        co_await store.write(key, folder);
    } catch (const SecureStoreError &) {
        // Left as it was: the listing shown now is unaffected.
    }
}
