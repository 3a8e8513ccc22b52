#include "ssh/private_key.h"

#include "ssh/key_crypto.h"
#include "ssh/openssh_key_rounds.h"
#include "ssh/pkcs8_key.h"
#include "ssh/putty_key.h"
#include "ssh/ssh_error.h"

#include <QFile>
#include <QFileInfo>

#include <libssh/libssh.h>

namespace {

// Far above any key file; a larger file is no key, and is not read whole.
constexpr qint64 largestKeyFile = 1 << 20;

[[noreturn]] void unreadable(const QString &path, const QFile &file)
{
    // The common reasons in the user's language; the system's own words for the rare ones.
    const QFileInfo info(path);
    QString reason = file.errorString();
    if (!info.exists())
        reason = QStringLiteral("el archivo no existe");
    else if (info.isDir())
        reason = QStringLiteral("es una carpeta, no un archivo");
    else if (!info.isReadable())
        reason = QStringLiteral("no hay permiso para leer el archivo");
    throw SshError(SshError::Kind::KeyUnreadable, reason);
}

QByteArray readKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        unreadable(path, file);
    // Read in place: no reallocation leaves a copy of the key behind.
    QByteArray contents(largestKeyFile + 1, Qt::Uninitialized);
    const qint64 read = file.read(contents.data(), contents.size());
    if (read < 0) {
        keycrypto::wipe(contents);
        unreadable(path, file);
    }
    contents.truncate(read);
    return contents;
}

[[noreturn]] void notAKey()
{
    throw SshError(SshError::Kind::KeyFormat, QStringLiteral("el archivo no contiene una clave privada"));
}

// libssh asks for a passphrase only for an encrypted key, and before any work on it: asked this way first, with no
// answer, it tells an encrypted key from a plain one and from no key at all.
int refusePassphrase(const char *, char *, std::size_t, int, int, void *userdata)
{
    *static_cast<bool *>(userdata) = true;
    return -1;
}

ssh_key importWithoutPassphrase(const QByteArray &text, bool &asked)
{
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_base64(text.constData(), nullptr, refusePassphrase, &asked, &key) == SSH_OK)
        return key;
    ssh_key_free(key);
    return nullptr;
}

// The passphrase goes to libssh whole: its prompt callback has room for 127 bytes only.
LibsshKey importKey(const QByteArray &text, const QByteArray &passphrase)
{
    bool encrypted = false;
    if (ssh_key plain = importWithoutPassphrase(text, encrypted))
        return LibsshKey(plain);
    if (!encrypted)
        notAKey();
    ssh_key key = nullptr;
    if (!passphrase.isEmpty()
        && ssh_pki_import_privkey_base64(text.constData(), passphrase.constData(), nullptr, nullptr, &key) == SSH_OK)
        return LibsshKey(key);
    ssh_key_free(key);
    throw SshError(SshError::Kind::KeyPassphrase, QStringLiteral("la frase de paso no abre la clave"));
}

// What libssh is to read: the file itself, or the key rewritten in a form libssh reads without a passphrase.
std::optional<QByteArray> convertedForLibssh(const QByteArray &contents, const QByteArray &passphrase)
{
    if (puttykey::isPuttyKey(contents))
        return puttykey::toOpenSshText(contents, passphrase);
    opensshkey::checkRounds(contents);
    return pkcs8key::toLibsshText(contents, passphrase);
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
        if (std::optional<QByteArray> converted = convertedForLibssh(contents, secret)) {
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
