#include "ssh/private_key.h"

#include "ssh/key_crypto.h"
#include "ssh/pkcs8_ed25519.h"
#include "ssh/putty_key.h"
#include "ssh/ssh_error.h"

#include <QFile>

#include <libssh/libssh.h>

#include <cstring>

namespace {

// Far above any key file; a larger file is no key, and is not read whole.
constexpr qint64 largestKeyFile = 1 << 20;

QByteArray readKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SshError(SshError::Kind::KeyUnreadable, file.errorString());
    // Read in place: no reallocation leaves a copy of the key behind.
    QByteArray contents(largestKeyFile + 1, Qt::Uninitialized);
    const qint64 read = file.read(contents.data(), contents.size());
    if (read < 0) {
        keycrypto::wipe(contents);
        throw SshError(SshError::Kind::KeyUnreadable, file.errorString());
    }
    contents.truncate(read);
    return contents;
}

[[noreturn]] void notAKey()
{
    throw SshError(SshError::Kind::KeyFormat, QStringLiteral("el archivo no contiene una clave privada"));
}

// libssh tells a wrong passphrase from a file that is no key only by whether it asked for the passphrase, which
// it does for an encrypted key alone.
struct PassphraseAnswer
{
    const QByteArray &passphrase;
    bool asked = false;
};

int answerPassphrase(const char *, char *buffer, std::size_t length, int, int, void *userdata)
{
    auto *answer = static_cast<PassphraseAnswer *>(userdata);
    answer->asked = true;
    const auto size = std::size_t(answer->passphrase.size());
    if (size + 1 > length)
        return -1;
    std::memcpy(buffer, answer->passphrase.constData(), size);
    buffer[size] = '\0';
    return 0;
}

LibsshKey importKey(const QByteArray &text, const QByteArray &passphrase)
{
    PassphraseAnswer answer{passphrase};
    ssh_key key = nullptr;
    const int result = ssh_pki_import_privkey_base64(text.constData(), nullptr, answerPassphrase, &answer, &key);
    if (result == SSH_OK && key)
        return LibsshKey(key);
    ssh_key_free(key);
    if (answer.asked)
        throw SshError(SshError::Kind::KeyPassphrase, QStringLiteral("la frase de paso no abre la clave"));
    notAKey();
}

} // namespace

void LibsshKeyDeleter::operator()(ssh_key_struct *key) const
{
    ssh_key_free(key);
}

LibsshKey loadPrivateKey(const QString &path, const QString &passphrase)
{
    QByteArray contents = readKeyFile(path);
    QByteArray secret = passphrase.toUtf8();
    try {
        if (contents.size() > largestKeyFile || contents.contains('\0'))
            notAKey();
        std::optional<QByteArray> converted;
        if (puttykey::isPuttyKey(contents))
            converted = puttykey::toOpenSshText(contents, secret);
        else
            converted = pkcs8ed25519::toOpenSshText(contents, secret);
        if (converted) {
            keycrypto::wipe(contents);
            contents = std::move(*converted);
        }
        LibsshKey key = importKey(contents, secret);
        keycrypto::wipe(contents);
        keycrypto::wipe(secret);
        return key;
    } catch (...) {
        keycrypto::wipe(contents);
        keycrypto::wipe(secret);
        throw;
    }
}
