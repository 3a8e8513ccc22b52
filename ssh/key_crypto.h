#pragma once

#include <QByteArray>

#include <QByteArrayView>

#include <initializer_list>
#include <optional>

// The few primitives a PuTTY key file needs to be opened: AES-256-CBC without padding, Argon2, SHA and HMAC. All from
// OpenSSL and libargon2, which clear their working state when they free it: the state holds the passphrase or keys.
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

enum class Digest { Sha1, Sha256 };

// The digest of the parts one after another, as if joined.
QByteArray digest(Digest digest, std::initializer_list<QByteArrayView> parts);

// HMAC of data under key.
QByteArray hmac(Digest digest, const QByteArray &key, const QByteArray &data);

// Overwrites the bytes in place, so that a secret does not linger in freed memory.
void wipe(QByteArray &bytes);

} // namespace keycrypto
