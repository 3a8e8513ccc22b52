#include "ssh/pkcs8_ed25519.h"

#include "ssh/key_crypto.h"
#include "ssh/openssh_key_text.h"
#include "ssh/ssh_error.h"
#include "ssh/ssh_wire.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <memory>

namespace {

constexpr std::size_t ed25519Length = 32;

struct KeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};

struct BioDeleter
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};

struct PassphraseAnswer
{
    const QByteArray &passphrase;
    bool asked = false;
};

// OpenSSL asks only for an encrypted key.
int answerPassphrase(char *buffer, int size, int, void *userdata)
{
    auto *answer = static_cast<PassphraseAnswer *>(userdata);
    answer->asked = true;
    if (answer->passphrase.size() > size)
        return -1;
    std::memcpy(buffer, answer->passphrase.constData(), std::size_t(answer->passphrase.size()));
    return int(answer->passphrase.size());
}

bool isPkcs8(const QByteArray &text)
{
    const QByteArray start = text.trimmed();
    return start.startsWith("-----BEGIN PRIVATE KEY-----") || start.startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----");
}

std::unique_ptr<EVP_PKEY, KeyDeleter> readKey(const QByteArray &text, const QByteArray &passphrase)
{
    const std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(text.constData(), int(text.size())));
    PassphraseAnswer answer{passphrase};
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, answerPassphrase, &answer) : nullptr);
    ERR_clear_error(); // what failed is told here, not left for libssh to find
    if (!key && answer.asked)
        throw SshError(SshError::Kind::KeyPassphrase, QStringLiteral("la frase de paso no abre la clave"));
    return key;
}

} // namespace

std::optional<QByteArray> pkcs8ed25519::toOpenSshText(const QByteArray &text, const QByteArray &passphrase)
{
    if (!isPkcs8(text))
        return std::nullopt;
    const auto key = readKey(text, passphrase);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        return std::nullopt;
    QByteArray seed(ed25519Length, Qt::Uninitialized);
    QByteArray point(ed25519Length, Qt::Uninitialized);
    std::size_t seedLength = ed25519Length;
    std::size_t pointLength = ed25519Length;
    if (EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char *>(seed.data()), &seedLength) != 1
        || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(point.data()), &pointLength) != 1
        || seedLength != ed25519Length || pointLength != ed25519Length) {
        keycrypto::wipe(seed);
        return std::nullopt;
    }
    OpenSshKeyParts parts;
    sshwire::putString(parts.publicBlob, "ssh-ed25519");
    sshwire::putString(parts.publicBlob, point);
    sshwire::putString(parts.privateFields, "ssh-ed25519");
    sshwire::putString(parts.privateFields, point);
    QByteArray secret = seed + point; // OpenSSH keeps the seed with the public point after it
    sshwire::putString(parts.privateFields, secret);
    keycrypto::wipe(secret);
    keycrypto::wipe(seed);
    QByteArray openSsh = openSshKeyText(parts);
    keycrypto::wipe(parts.privateFields);
    return openSsh;
}
