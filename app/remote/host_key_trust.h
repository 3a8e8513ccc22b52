#pragma once

#include "ssh/ssh_connection.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>

#include <optional>

class SecureStore;

// Trust on first use: the first fingerprint seen for a host and port is remembered in the secure store,
// and later connections are accepted only with that same fingerprint. Lives on the GUI thread, with the store.
class HostKeyTrust
{
public:
    // Starts reading the remembered fingerprint at once, so that the store's round trip overlaps the
    // connection's handshake instead of following it.
    HostKeyTrust(SecureStore &store, const QString &host, qint64 port);

    // Whether a server showing this fingerprint is the one remembered; remembers it when none is.
    // Throws what the store throws.
    QCoro::Task<bool> accepts(QString fingerprint);

private:
    SecureStore &m_store;
    QString m_key;
    QFuture<std::optional<QString>> m_remembered;
};

// The store key under which the fingerprint of host and port is remembered.
QString hostKeyStoreKey(const QString &host, qint64 port);

// The host-key check for a connection to host and port, answered on the GUI thread by a HostKeyTrust.
HostKeyCheck hostKeyCheck(SecureStore &store, const QString &host, qint64 port);
