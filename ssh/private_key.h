#pragma once

#include <QString>

#include <memory>

struct ssh_key_struct;

struct LibsshKeyDeleter
{
    void operator()(ssh_key_struct *key) const;
};
using LibsshKey = std::unique_ptr<ssh_key_struct, LibsshKeyDeleter>;

// Reads a private key file: OpenSSH's own format, PEM and PKCS#8 (see pkcs8_key.h), and PuTTY's .ppk, decoded here
// and handed to libssh in memory. Opening an encrypted key may take seconds of work, within bounds: call it on a
// worker thread (see private_key_file.h). The file's contents and the passphrase stay in this process's memory, wiped
// once used. Throws SshError: KeyUnreadable with the reason, KeyFormat when the file holds no key, KeyPassphrase when
// the key is encrypted and the passphrase does not open it (an empty one included), KeyTooCostly when opening it
// would ask for more work than any usual tool writes.
LibsshKey loadPrivateKey(const QString &path, const QString &passphrase);
