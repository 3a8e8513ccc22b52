#pragma once

#include <QByteArray>

#include <optional>

// libssh 0.10 imports an Ed25519 key written in PKCS#8 (as OpenSSL writes it) but then fails to sign with it
// ("Out of memory"). Such a key is handed to libssh in OpenSSH's own format instead, made in memory.
namespace pkcs8ed25519 {

// The key as an unencrypted OpenSSH private key text when `text` is an Ed25519 key in PKCS#8 (plain or encrypted);
// nothing for any other text, which libssh then reads itself. Throws SshError KeyPassphrase when the key is
// encrypted and the passphrase does not open it.
std::optional<QByteArray> toOpenSshText(const QByteArray &text, const QByteArray &passphrase);

} // namespace pkcs8ed25519
