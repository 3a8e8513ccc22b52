#include "ssh/pkcs8_key.h"

#include "ssh/key_crypto.h"
#include "ssh/openssh_key_text.h"
#include "ssh/ssh_error.h"
#include "ssh/ssh_wire.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <QByteArrayView>

#include <cctype>
#include <memory>

namespace {

constexpr std::size_t ed25519Length = 32;
// PBKDF2: OpenSSL writes 2,048 iterations, today's advice is some 600,000; five million take a few seconds.
constexpr quint64 mostPbkdf2Iterations = 5'000'000;
// scrypt's work goes with N × r × p: OpenSSL writes 16,384 × 8 × 1; OpenSSL's own 32 MiB bound holds N × r alone.
constexpr quint64 mostScryptWork = quint64(1) << 22;

template<auto free>
struct Freer
{
    template<typename T>
    void operator()(T *object) const { free(object); }
};
using Bio = std::unique_ptr<BIO, Freer<BIO_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using EncryptedInfo = std::unique_ptr<X509_SIG, Freer<X509_SIG_free>>;
using PlainInfo = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Freer<PKCS8_PRIV_KEY_INFO_free>>;
using Pbe2Parameters = std::unique_ptr<PBE2PARAM, Freer<PBE2PARAM_free>>;
using Pbkdf2Parameters = std::unique_ptr<PBKDF2PARAM, Freer<PBKDF2PARAM_free>>;
using ScryptParameters = std::unique_ptr<SCRYPT_PARAMS, Freer<SCRYPT_PARAMS_free>>;
using PbeParameters = std::unique_ptr<PBEPARAM, Freer<PBEPARAM_free>>;

[[noreturn]] void notAKey()
{
    ERR_clear_error(); // what failed is told here, not left for libssh to find
    throw SshError(SshError::Kind::KeyFormat, QStringLiteral("el archivo PKCS#8 está dañado"));
}

[[noreturn]] void tooCostly(const QString &what)
{
    throw SshError(SshError::Kind::KeyTooCostly, what);
}

// Looks past leading white space without copying the text, which may hold a key in clear.
bool startsWith(const QByteArray &text, QByteArrayView start)
{
    qsizetype at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return QByteArrayView(text).sliced(at).startsWith(start);
}

Bio memoryOf(const QByteArray &text)
{
    Bio bio(BIO_new_mem_buf(text.constData(), int(text.size())));
    if (!bio)
        throw std::bad_alloc();
    return bio;
}

quint64 numberOf(const ASN1_INTEGER *number)
{
    uint64_t value = 0;
    if (!number || ASN1_INTEGER_get_uint64(&value, number) != 1)
        notAKey();
    return value;
}

template<typename Parameters>
Parameters unpack(const ASN1_ITEM *item, const ASN1_TYPE *parameter)
{
    Parameters unpacked(static_cast<typename Parameters::pointer>(ASN1_TYPE_unpack_sequence(item, parameter)));
    if (!unpacked)
        notAKey();
    return unpacked;
}

void checkPbes2(const X509_ALGOR *scheme)
{
    const auto pbes2 = unpack<Pbe2Parameters>(ASN1_ITEM_rptr(PBE2PARAM), scheme->parameter);
    const X509_ALGOR *derivation = pbes2->keyfunc;
    const int kind = OBJ_obj2nid(derivation->algorithm);
    if (kind == NID_id_pbkdf2) {
        const auto pbkdf2 = unpack<Pbkdf2Parameters>(ASN1_ITEM_rptr(PBKDF2PARAM), derivation->parameter);
        const quint64 iterations = numberOf(pbkdf2->iter);
        if (iterations > mostPbkdf2Iterations)
            tooCostly(QStringLiteral("%1 iteraciones de PBKDF2, más de las %2 admitidas")
                          .arg(iterations)
                          .arg(mostPbkdf2Iterations));
    } else if (kind == NID_id_scrypt) {
        const auto scrypt = unpack<ScryptParameters>(ASN1_ITEM_rptr(SCRYPT_PARAMS), derivation->parameter);
        const quint64 n = numberOf(scrypt->costParameter);
        const quint64 r = numberOf(scrypt->blockSize);
        const quint64 p = numberOf(scrypt->parallelizationParameter);
        if (n > mostScryptWork || r > mostScryptWork || p > mostScryptWork || n * r * p > mostScryptWork)
            tooCostly(QStringLiteral("scrypt con N = %1, r = %2 y p = %3, más trabajo del admitido").arg(n).arg(r).arg(p));
    }
    // Any other derivation is one OpenSSL does not know, and it refuses the key itself.
}

// The key derivation's work, before any of it is done.
void checkDerivation(const X509_SIG *encrypted)
{
    const X509_ALGOR *scheme = nullptr;
    X509_SIG_get0(encrypted, &scheme, nullptr);
    if (!scheme || !scheme->parameter)
        notAKey();
    if (OBJ_obj2nid(scheme->algorithm) == NID_pbes2) {
        checkPbes2(scheme);
        return;
    }
    // PKCS#5 version 1 and PKCS#12 schemes: one iteration count.
    const auto pbe = unpack<PbeParameters>(ASN1_ITEM_rptr(PBEPARAM), scheme->parameter);
    const quint64 iterations = numberOf(pbe->iter);
    if (iterations > mostPbkdf2Iterations)
        tooCostly(QStringLiteral("%1 iteraciones de la derivación de clave, más de las %2 admitidas")
                      .arg(iterations)
                      .arg(mostPbkdf2Iterations));
}

PlainInfo decrypt(const QByteArray &text, const QByteArray &passphrase)
{
    const Bio bio = memoryOf(text);
    const EncryptedInfo encrypted(PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr));
    if (!encrypted)
        notAKey();
    checkDerivation(encrypted.get());
    PlainInfo plain(PKCS8_decrypt(encrypted.get(), passphrase.constData(), int(passphrase.size())));
    ERR_clear_error();
    if (!plain)
        throw SshError(SshError::Kind::KeyPassphrase, QStringLiteral("la frase de paso no abre la clave"));
    return plain;
}

PlainInfo readPlain(const QByteArray &text)
{
    const Bio bio = memoryOf(text);
    PlainInfo plain(PEM_read_bio_PKCS8_PRIV_KEY_INFO(bio.get(), nullptr, nullptr, nullptr));
    if (!plain)
        notAKey();
    return plain;
}

QByteArray ed25519Text(EVP_PKEY *key)
{
    QByteArray seed(ed25519Length, Qt::Uninitialized);
    QByteArray point(ed25519Length, Qt::Uninitialized);
    std::size_t seedLength = ed25519Length;
    std::size_t pointLength = ed25519Length;
    if (EVP_PKEY_get_raw_private_key(key, reinterpret_cast<unsigned char *>(seed.data()), &seedLength) != 1
        || EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(point.data()), &pointLength) != 1
        || seedLength != ed25519Length || pointLength != ed25519Length) {
        keycrypto::wipe(seed);
        notAKey();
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

// Unencrypted PKCS#8 in PEM. OpenSSL's memory buffers clear what they free and what they outgrow.
QByteArray plainPemText(const PKCS8_PRIV_KEY_INFO *plain)
{
    const Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PKCS8_PRIV_KEY_INFO(bio.get(), plain) != 1)
        throw std::bad_alloc();
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    QByteArray text(data, length);
    return text;
}

} // namespace

std::optional<QByteArray> pkcs8key::toLibsshText(const QByteArray &text, const QByteArray &passphrase)
{
    const bool encrypted = startsWith(text, "-----BEGIN ENCRYPTED PRIVATE KEY-----");
    if (!encrypted && !startsWith(text, "-----BEGIN PRIVATE KEY-----"))
        return std::nullopt;
    const PlainInfo plain = encrypted ? decrypt(text, passphrase) : readPlain(text);
    const Key key(EVP_PKCS82PKEY(plain.get()));
    ERR_clear_error();
    if (!key)
        notAKey();
    if (EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_ED25519)
        return ed25519Text(key.get());
    if (!encrypted)
        return std::nullopt;
    return plainPemText(plain.get());
}
