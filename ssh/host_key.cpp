/*
 * Asks libssh for the key the server presented and describes it by type name and SHA-256
 * fingerprint. Failures in libssh become an SshError carrying the session's error text.
 */
#include "ssh/host_key.h"

#include "ssh/ssh_error.h"

#include <memory>

namespace {

struct KeyDeleter
{
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyHandle = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyDeleter>;

QByteArray sha256Digest(ssh_session session, ssh_key key)
{
    unsigned char *hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
        throw SshError(SshError::Kind::Other, QString::fromUtf8(ssh_get_error(session)));
    // Copied first, because the buffer belongs to libssh's allocator and is freed on the next
    // line.
    QByteArray digest(reinterpret_cast<const char *>(hash), static_cast<qsizetype>(length));
    ssh_clean_pubkey_hash(&hash);
    return digest;
}

} // namespace

HostKey serverHostKey(ssh_session session)
{
    ssh_key rawKey = nullptr;
    if (ssh_get_server_publickey(session, &rawKey) != SSH_OK)
        throw SshError(SshError::Kind::Other, QString::fromUtf8(ssh_get_error(session)));
    // Owns the key from here on, so it is freed even when sha256Digest() throws.
    const KeyHandle key(rawKey);
    return HostKey{QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key.get()))),
                   openSshFingerprint(sha256Digest(session, key.get()))};
}

QString openSshFingerprint(const QByteArray &sha256Digest)
{
    // A 32-byte digest encodes to 44 characters, the last a "=", so 43 remain.
    return QStringLiteral("SHA256:")
        + QString::fromLatin1(sha256Digest.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}
