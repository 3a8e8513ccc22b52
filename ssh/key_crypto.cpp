/*
 * Wraps OpenSSL and libargon2 calls so that callers deal in QByteArray values. Decryption and key
 * derivation report unusable input by returning nothing, while digest and HMAC throw
 * std::bad_alloc when the library call fails. OpenSSL contexts are held by smart pointers, so each
 * early return frees them.
 */
#include "ssh/key_crypto.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <new>

namespace {

constexpr int aesBlock = 16;
constexpr int aes256KeyLength = 32;

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

argon2_type typeOf(keycrypto::Argon2Flavour flavour)
{
    switch (flavour) {
    case keycrypto::Argon2Flavour::D:
        return Argon2_d;
    case keycrypto::Argon2Flavour::I:
        return Argon2_i;
    case keycrypto::Argon2Flavour::Id:
        break;
    }
    // Id leaves the switch by break, so this return serves it and also gives the function a value
    // on every path.
    return Argon2_id;
}

struct DigestContextDeleter
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

const EVP_MD *algorithmOf(keycrypto::Digest digest)
{
    return digest == keycrypto::Digest::Sha1 ? EVP_sha1() : EVP_sha256();
}

const unsigned char *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

} // namespace

std::optional<QByteArray> keycrypto::decryptAes256Cbc(const QByteArray &data, const QByteArray &key,
                                                       const QByteArray &iv)
{
    // Checked up front because OpenSSL gets bare pointers to key and IV and would read 32 and 16
    // bytes whatever their real size.
    if (key.size() != aes256KeyLength || iv.size() != aesBlock || data.size() % aesBlock != 0)
        return std::nullopt;
    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    // With padding off, the last block is returned as it is. A wrong key therefore yields garbage
    // of the right length instead of an error, and the caller has to verify the result by other
    // means.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, bytesOf(key), bytesOf(iv)) != 1
        || EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
        return std::nullopt;
    // OpenSSL may ask for one block more than the input when decrypting. For 32 bytes of data the
    // buffer has 48, and the truncation below brings it back to the 32 written.
    QByteArray plain(data.size() + aesBlock, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    int written = 0;
    int last = 0;
    if (EVP_DecryptUpdate(context.get(), out, &written, bytesOf(data), int(data.size())) != 1
        || EVP_DecryptFinal_ex(context.get(), out + written, &last) != 1) {
        // Part of the plaintext may already be in the buffer when a step fails.
        wipe(plain);
        return std::nullopt;
    }
    plain.truncate(written + last);
    return plain;
}

std::optional<QByteArray> keycrypto::argon2(const QByteArray &passphrase, const Argon2Parameters &parameters,
                                            int length)
{
    QByteArray derived(length, Qt::Uninitialized);
    // The null pointer and 0 after the output stand for the encoded text form, which is not
    // wanted: just the raw bytes go into derived.
    const int result = argon2_hash(parameters.passes, parameters.memoryKib, parameters.parallelism,
                                   passphrase.constData(), std::size_t(passphrase.size()),
                                   parameters.salt.constData(), std::size_t(parameters.salt.size()), derived.data(),
                                   std::size_t(derived.size()), nullptr, 0, typeOf(parameters.flavour),
                                   ARGON2_VERSION_13);
    if (result != ARGON2_OK)
        return std::nullopt;
    return derived;
}

QByteArray keycrypto::digest(Digest digest, std::initializer_list<QByteArrayView> parts)
{
    const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    QByteArray result(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    bool done = context && EVP_DigestInit_ex(context.get(), algorithmOf(digest), nullptr) == 1;
    // Once a step has failed, done stays false and the remaining calls are skipped, down to the
    // single check below. Borders between parts leave no trace: "ab" and "c" give the same digest
    // as "abc".
    for (const QByteArrayView part : parts)
        done = done && EVP_DigestUpdate(context.get(), part.data(), std::size_t(part.size())) == 1;
    done = done && EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char *>(result.data()), &length) == 1;
    if (!done)
        throw std::bad_alloc();
    // The buffer has room for the longest digest OpenSSL knows; this leaves 20 bytes for SHA-1 and
    // 32 for SHA-256.
    result.truncate(length);
    return result;
}

QByteArray keycrypto::hmac(Digest digest, const QByteArray &key, const QByteArray &data)
{
    QByteArray result(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (!HMAC(algorithmOf(digest), key.constData(), int(key.size()), bytesOf(data), std::size_t(data.size()),
              reinterpret_cast<unsigned char *>(result.data()), &length))
        throw std::bad_alloc();
    result.truncate(length);
    return result;
}

void keycrypto::wipe(QByteArray &bytes)
{
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about
    // to be released. It has to run before clear(), which lets go of the buffer.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}
