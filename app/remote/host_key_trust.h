#pragma once

#include "app/remote/remote_errors.h"
#include "ssh/ssh_connection.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

class SecureStore;

// Trust on first use: the first fingerprint seen for a host and port is remembered in the secure store,
// and later connections are accepted only with that same fingerprint. Lives on the GUI thread, with the store.
class HostKeyTrust
{
public:
    // Starts reading the remembered fingerprint at once, so that the store's round trip overlaps the
    // connection's handshake instead of following it.
    HostKeyTrust(SecureStore &store, QString host, qint64 port);

    // Whether a server showing this key is the one remembered; remembers it when none is. Decisions on one
    // host and port are taken one at a time, each on what the store holds at that moment, so two overlapping
    // first connections that meet different keys cannot both be trusted. Throws what the store throws.
    QCoro::Task<bool> accepts(QString keyType, QString fingerprint);

    // What made accepts() refuse, once it has.
    const std::optional<HostKeyChange> &refusal() const { return m_refusal; }

private:
    QCoro::Task<bool> decideInTurn(QString keyType, QString fingerprint);

    SecureStore &m_store;
    const QString m_host;
    const qint64 m_port;
    const QString m_key;
    QFuture<std::optional<QString>> m_remembered;
    std::optional<HostKeyChange> m_refusal;
};

// The store key under which the fingerprint of host and port is remembered.
QString hostKeyStoreKey(const QString &host, qint64 port);

// The host-key check of one connection attempt, answered on the GUI thread by trust.
HostKeyCheck hostKeyCheck(std::shared_ptr<HostKeyTrust> trust);

// Remembers the offered key of a change in place of the remembered one, the user having said so, but only while
// the store still holds the remembered one: a key replaced meanwhile is left alone. True when it was replaced.
QCoro::Task<bool> trustChangedHostKey(SecureStore &store, HostKeyChange change);
