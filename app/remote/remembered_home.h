#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class SecureStore;

// The folder a server last gave as the user's home, remembered in the secure store for that host, port and user
// (never in the cache file), so that a start without a start folder can show that folder's cached listing while
// the server cannot be reached.

// The store key for the home of `username` on host and port.
QString rememberedHomeStoreKey(const QString &host, qint64 port, const QString &username);

// The remembered folder; nothing when none is, or when the store cannot be read.
QCoro::Task<std::optional<QString>> readRememberedHome(SecureStore &store, QString key);

// Remembers the folder; a store that cannot be written is left as it is, as the folder only matters once the
// server is out of reach.
QCoro::Task<void> rememberHome(SecureStore &store, QString key, QString folder);
