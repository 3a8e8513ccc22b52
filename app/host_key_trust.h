#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class SecureStore;

// Trust on first use: the first fingerprint seen for a host and port is remembered in the secure store,
// and later connections are accepted only with that same fingerprint.
QCoro::Task<bool> trustHostKey(SecureStore &store, QString host, qint64 port, QString fingerprint);

// The store key under which the fingerprint of host and port is remembered.
QString hostKeyStoreKey(const QString &host, qint64 port);
