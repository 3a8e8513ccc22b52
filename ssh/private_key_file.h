#pragma once

#include "ssh/ssh_error.h"

#include <QFuture>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

struct ssh_key_struct;

// What loading a key file gave: the key, or why there is none.
struct LoadedKey
{
    std::shared_ptr<ssh_key_struct> key;
    std::optional<SshError> problem;
};

// The private key file of one set of connection settings, loaded on a worker thread, never on the network thread:
// opening an encrypted key may take seconds. Loaded once for its path and passphrase and kept for every later
// connection (the runner's retry, reconnects); only a file that could not be read is tried again, as it may appear.
// Thread-safe.
class PrivateKeyFile
{
public:
    PrivateKeyFile(QString path, QString passphrase);

    // The load under way or done, started now if there is none.
    QFuture<LoadedKey> load();

private:
    const QString m_path;
    const QString m_passphrase;
    QMutex m_mutex;
    std::optional<QFuture<LoadedKey>> m_loading;
};
