#pragma once

#include <QByteArray>

#include <optional>

// The few primitives a PuTTY key file needs to be opened: AES-256-CBC without padding and Argon2. Hashes and MACs
// come from Qt (QCryptographicHash, QMessageAuthenticationCode).
namespace keycrypto {

enum class Argon2Flavour { D, I, Id };

struct Argon2Parameters
{
    Argon2Flavour flavour = Argon2Flavour::Id;
    quint32 memoryKib = 0;
    quint32 passes = 0;
    quint32 parallelism = 0;
    QByteArray salt;
};

// Deciphers whole blocks; nothing when the key or IV has the wrong length or the data is no whole number of blocks.
std::optional<QByteArray> decryptAes256Cbc(const QByteArray &data, const QByteArray &key, const QByteArray &iv);

// Argon2 version 1.3 with no secret and no associated data; nothing when the parameters are out of Argon2's range.
std::optional<QByteArray> argon2(const QByteArray &passphrase, const Argon2Parameters &parameters, int length);

// Overwrites the bytes in place, so that a secret does not linger in freed memory.
void wipe(QByteArray &bytes);

} // namespace keycrypto
