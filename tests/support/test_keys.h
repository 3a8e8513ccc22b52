#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>

// How a test key is made, by the real tool of each format: "openssh", "pem" and "pkcs8" by ssh-keygen, "openssl"
// (PKCS#8, the only form OpenSSL writes an Ed25519 key in) by `openssl genpkey`, "ppk2" and "ppk3" by PuTTY's
// puttygen. type: "ed25519", "ecdsa" or "rsa". An empty passphrase leaves the key unencrypted.
struct TestKeyRecipe
{
    QString format;
    QString type;
    QString passphrase;
};

// Private keys made at test time in a folder of their own, and the authorized-keys file an OpenSSH test server
// reads (TestSshServer::Options::authorizedKeys).
class TestKeys
{
public:
    TestKeys();

    // The new key's file, or nothing (lastError() says why).
    std::optional<QString> make(const TestKeyRecipe &recipe);
    // Lets the key of that file log in: its public key joins the authorized-keys file.
    bool authorize(const QString &keyFile);
    QString authorizedKeysPath() const;
    // A file in the keys' folder (not made).
    QString path(const QString &name) const;
    QString lastError() const { return m_lastError; }

private:
    bool run(const QString &program, const QStringList &arguments);
    bool writePublicKey(const TestKeyRecipe &recipe, const QString &keyFile);
    std::optional<QString> fail(const QString &message);

    QTemporaryDir m_dir;
    int m_made = 0;
    QString m_lastError;
};
