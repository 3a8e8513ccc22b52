#pragma once

#include <QByteArray>

#include <optional>

// Keys in PKCS#8 ("BEGIN PRIVATE KEY", "BEGIN ENCRYPTED PRIVATE KEY"), as ssh-keygen -m PKCS8 and OpenSSL write them.
// An encrypted one is opened here rather than by libssh: its key derivation is checked against a bound first, and the
// passphrase reaches OpenSSL whole, whatever its length (libssh's and OpenSSL's passphrase callbacks cut it short).
// libssh 0.10 imports an Ed25519 key in PKCS#8 but then fails to sign with it ("Out of memory"): such a key is handed
// to libssh in OpenSSH's own format instead, made in memory.
namespace pkcs8key {

// For a PKCS#8 text: the key as a text libssh reads without a passphrase (OpenSSH's format for Ed25519, unencrypted
// PKCS#8 for the others). Nothing for any other text, and for an unencrypted key libssh reads as it is. Throws
// SshError: KeyPassphrase when the key is encrypted and the passphrase does not open it, KeyTooCostly when its key
// derivation asks for more work than any usual tool writes, KeyFormat when the text is damaged.
std::optional<QByteArray> toLibsshText(const QByteArray &text, const QByteArray &passphrase);

} // namespace pkcs8key
