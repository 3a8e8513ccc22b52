#pragma once

#include <QString>

#include <memory>

struct ssh_key_struct;

struct LibsshKeyDeleter
{
    void operator()(ssh_key_struct *key) const;
};
using LibsshKey = std::unique_ptr<ssh_key_struct, LibsshKeyDeleter>;

// Reads a private key file, as an SSH client does at each connection: OpenSSH's own format, PEM and PKCS#8 (what
// libssh reads; an Ed25519 key in PKCS#8 is rewritten first, see pkcs8_ed25519.h), and PuTTY's .ppk, decoded here
// and handed to libssh in memory. The file's contents and the
// passphrase stay in this process's memory, wiped once used. Throws SshError: KeyUnreadable with the system's
// reason, KeyFormat when the file holds no key, KeyPassphrase when the key is encrypted and the passphrase does
// not open it (an empty one included).
LibsshKey loadPrivateKey(const QString &path, const QString &passphrase);
