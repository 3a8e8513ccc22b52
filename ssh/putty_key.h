#pragma once

#include <QByteArray>

// PuTTY's private key files (.ppk), versions 2 and 3, plain or encrypted with a passphrase.
namespace puttykey {

// Whether the file's bytes are a PuTTY key file, judged by its first line.
bool isPuttyKey(const QByteArray &file);

// The key as an unencrypted OpenSSH private key text, in memory. Throws SshError: KeyPassphrase when the key is
// encrypted and the passphrase does not open it (or is empty), KeyFormat when the file is damaged or holds a key
// type other than Ed25519, ECDSA or RSA.
QByteArray toOpenSshText(const QByteArray &file, const QByteArray &passphrase);

} // namespace puttykey
