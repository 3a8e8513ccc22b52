/*
 * Makes key pairs for the tests with ssh-keygen, openssl and puttygen, and lists public keys in an
 * authorized_keys file. make() writes a passphrase file, runs the tool that suits the recipe's
 * format and has writePublicKey() put the public half beside the key, where authorize() later
 * finds it. The tools run through HostProcess, locally or over its bridge. Failures go through
 * fail(), which keeps the message in m_lastError.
 */
#include "test_keys.h"

#include "host_process.h"

#include <QFile>
#include <QtEndian>

namespace {

// Limit for one run of a tool. A slower one counts as failed and is killed as its HostProcess is
// destroyed.
constexpr int toolTimeoutMs = 60000;

// SSH's wire form of a string, a big-endian length and then the bytes: "ssh-ed25519" gets 00 00 00
// 0b in front.
QByteArray sshString(const QByteArray &bytes)
{
    char length[4];
    qToBigEndian(quint32(bytes.size()), length);
    return QByteArray(length, 4) + bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure. Empty bytes succeed and leave an empty file, which the
    // constructor and an empty passphrase rely on.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened and an empty one look the same; authorize() rejects both.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TestKeys::TestKeys()
{
    writeFile(authorizedKeysPath(), QByteArray());
}

QString TestKeys::authorizedKeysPath() const
{
    return m_dir.filePath(QStringLiteral("authorized_keys"));
}

QString TestKeys::path(const QString &name) const
{
    return m_dir.filePath(name);
}

std::optional<QString> TestKeys::make(const TestKeyRecipe &recipe)
{
    // The counter keeps names apart when a recipe is used twice, as in "key1-openssh-ed25519" and
    // "key2-openssh-ed25519". ssh-keygen would otherwise ask before overwriting, with no input to
    // answer it.
    const QString file = path(QStringLiteral("key%1-%2-%3").arg(++m_made).arg(recipe.format, recipe.type));
    const QString passphraseFile = file + QStringLiteral(".passphrase");
    if (!writeFile(passphraseFile, recipe.passphrase.toUtf8()))
        return fail(QStringLiteral("cannot write ") + passphraseFile);
    bool made = false;
    if (recipe.format == u"openssh" || recipe.format == u"pem" || recipe.format == u"pkcs8") {
        QStringList arguments{QStringLiteral("-q"), QStringLiteral("-t"), recipe.type, QStringLiteral("-N"),
                              recipe.passphrase, QStringLiteral("-C"), QStringLiteral("orvik-test"),
                              QStringLiteral("-f"), file};
        if (recipe.type == u"rsa")
            arguments << QStringLiteral("-b") << QStringLiteral("2048");
        // ssh-keygen names these formats in capitals: "pem" becomes PEM and "pkcs8" becomes PKCS8.
        // Its own format is the default and needs no option.
        if (recipe.format != u"openssh")
            arguments << QStringLiteral("-m") << recipe.format.toUpper();
        made = run(QStringLiteral("ssh-keygen"), arguments);
    } else if (recipe.format == u"openssl") {
        QStringList arguments{QStringLiteral("genpkey"), QStringLiteral("-algorithm"), recipe.type,
                              QStringLiteral("-out"), file};
        // Without a cipher openssl writes the key unencrypted, so both options are left out for an
        // empty passphrase.
        if (!recipe.passphrase.isEmpty())
            arguments << QStringLiteral("-aes-256-cbc") << QStringLiteral("-pass")
                      << QStringLiteral("file:") + passphraseFile;
        made = run(QStringLiteral("openssl"), arguments);
    } else if (recipe.format == u"ppk2" || recipe.format == u"ppk3") {
        // Argon2 kept small (1 MiB, two passes) so that a test makes and opens many keys quickly.
        const QString parameters = recipe.format == u"ppk2" ? QStringLiteral("version=2")
                                                          : QStringLiteral("version=3,memory=1024,passes=2");
        // The passphrase file is passed even when empty, which makes an unencrypted key; without
        // the option puttygen would ask for a passphrase.
        QStringList arguments{QStringLiteral("-q"), QStringLiteral("-t"), recipe.type, QStringLiteral("-o"), file,
                              QStringLiteral("--new-passphrase"), passphraseFile, QStringLiteral("--ppk-param"),
                              parameters};
        if (recipe.type == u"ecdsa")
            arguments << QStringLiteral("-b") << QStringLiteral("256");
        made = run(QStringLiteral("puttygen"), arguments);
    } else {
        return fail(QStringLiteral("unknown key format ") + recipe.format);
    }
    // The public half is derived from the finished key file, so it is tried only once the tool has
    // succeeded.
    if (!made || !writePublicKey(recipe, file))
        return std::nullopt;
    return file;
}

// Beside the key as "<file>.pub", in authorized_keys form.
bool TestKeys::writePublicKey(const TestKeyRecipe &recipe, const QString &keyFile)
{
    const QString publicFile = keyFile + QStringLiteral(".pub");
    const QString passphraseFile = keyFile + QStringLiteral(".passphrase");
    if (recipe.format.startsWith(u"ppk")) {
        return run(QStringLiteral("puttygen"), {keyFile, QStringLiteral("--old-passphrase"), passphraseFile,
                                                QStringLiteral("-O"), QStringLiteral("public-openssh"),
                                                QStringLiteral("-o"), publicFile});
    }
    if (recipe.format != u"openssl")
        return true; // ssh-keygen wrote it
    // ssh-keygen reads no Ed25519 key in PKCS#8: the public point is the last 32 bytes of OpenSSL's DER form.
    HostProcess openssl;
    // Run directly and not through run(), which does not hand back standard output.
    QStringList arguments{QStringLiteral("pkey"), QStringLiteral("-in"), keyFile, QStringLiteral("-pubout"),
                          QStringLiteral("-outform"), QStringLiteral("DER")};
    if (!recipe.passphrase.isEmpty())
        arguments << QStringLiteral("-passin") << QStringLiteral("file:") + passphraseFile;
    openssl.start(QStringLiteral("openssl"), arguments);
    // fail() returns an empty optional, so has_value() turns it into the false this method has to
    // return.
    if (!openssl.waitForFinished(toolTimeoutMs) || openssl.exitCode() != 0)
        return fail(QStringLiteral("openssl pkey failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError()))
            .has_value();
    // An Ed25519 public key is 44 bytes in DER, a 12-byte header and the 32-byte point. Other
    // algorithms are laid out differently, so this branch holds for Ed25519 only.
    const QByteArray point = openssl.readAllStandardOutput().right(32);
    // Type name and point, each with its length: 4 + 11 + 4 + 32 = 51 bytes, or 68 characters in
    // base64.
    const QByteArray blob = sshString("ssh-ed25519") + sshString(point);
    return writeFile(publicFile, "ssh-ed25519 " + blob.toBase64() + " orvik-test\n");
}

bool TestKeys::authorize(const QString &keyFile)
{
    // Trimmed so that exactly one newline is added below, whichever tool wrote the file. Appending
    // keeps the keys authorized earlier.
    const QByteArray publicKey = readFile(keyFile + QStringLiteral(".pub")).trimmed();
    QFile authorized(authorizedKeysPath());
    if (publicKey.isEmpty() || !authorized.open(QIODevice::Append))
        return fail(QStringLiteral("cannot authorize ") + keyFile).has_value();
    return authorized.write(publicKey + '\n') == publicKey.size() + 1;
}

bool TestKeys::run(const QString &program, const QStringList &arguments)
{
    HostProcess process;
    // A tool that asks a question meets the end of its input and does not hang until the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // A failed start, a timeout, a crash and a non-zero exit are all reported alike, with whatever
    // the tool wrote to standard error.
    if (!process.waitForFinished(toolTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        fail(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

// Returns an empty optional so that make() can record the message and return in one statement. The
// message stays until the next failure; success does not clear it.
std::optional<QString> TestKeys::fail(const QString &message)
{
    m_lastError = message;
    return std::nullopt;
}
