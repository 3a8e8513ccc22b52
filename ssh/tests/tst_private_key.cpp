#include "ssh/private_key.h"
#include "ssh/ssh_error.h"
#include "test_keys.h"

#include <QFile>
#include <QTest>

// Reading key files without a server: PuTTY files that are damaged or ask too much, and files that are no key.
// Keys that log in, in every format, are the key-login service test's.

Q_DECLARE_METATYPE(SshError::Kind)

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The lines from the one where `name` starts to the one where it ends, replaced by `replacement` (removed when
// empty).
QByteArray withLine(QByteArray file, const QByteArray &name, const QByteArray &replacement)
{
    const qsizetype start = file.indexOf(name);
    if (start < 0)
        return file;
    const qsizetype end = file.indexOf('\n', start + name.size() - 1); // the line where `name` ends
    return file.replace(start, end - start + 1, replacement.isEmpty() ? QByteArray() : replacement + '\n');
}

} // namespace

class TestPrivateKey : public QObject
{
    Q_OBJECT

private slots:
    void damagedFiles_data();
    void damagedFiles();

private:
    TestKeys m_keys;
};

void TestPrivateKey::damagedFiles_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QByteArray>("line");        // the line to change, by its start
    QTest::addColumn<QByteArray>("replacement"); // empty: the line is removed
    QTest::addColumn<SshError::Kind>("kind");
    const QString secret = QStringLiteral("secreto");
    const auto format = SshError::Kind::KeyFormat;
    QTest::newRow("ppk, unchanged, CR LF lines") << "ppk3" << secret << QByteArray() << QByteArray()
                                                << SshError::Kind::Other;
    QTest::newRow("ppk, Argon2 memory past its bound")
        << "ppk3" << secret << QByteArray("Argon2-Memory") << QByteArray("Argon2-Memory: 4294967295") << format;
    // Each within its own bound, together 5 GiB of Argon2 work: many seconds of a stalled login.
    QTest::newRow("ppk, Argon2 memory times passes past its bound")
        << "ppk3" << secret << QByteArray("Argon2-Memory: 1024\nArgon2-Passes: 2")
        << QByteArray("Argon2-Memory: 1048576\nArgon2-Passes: 5") << format;
    QTest::newRow("ppk, unknown Argon2 flavour")
        << "ppk3" << secret << QByteArray("Key-Derivation") << QByteArray("Key-Derivation: Argon2x") << format;
    QTest::newRow("ppk, version 4") << "ppk3" << QString() << QByteArray("PuTTY-User-Key-File-3")
                                    << QByteArray("PuTTY-User-Key-File-4: ssh-ed25519") << format;
    QTest::newRow("ppk, unknown cipher") << "ppk2" << secret << QByteArray("Encryption")
                                         << QByteArray("Encryption: aes128-ctr") << format;
    QTest::newRow("ppk, more private lines than the file has")
        << "ppk2" << QString() << QByteArray("Private-Lines") << QByteArray("Private-Lines: 900") << format;
    QTest::newRow("ppk, no MAC") << "ppk3" << QString() << QByteArray("Private-MAC") << QByteArray() << format;
    QTest::newRow("ppk, broken base64") << "ppk2" << QString() << QByteArray("Public-Lines")
                                        << QByteArray("Public-Lines: 1\n!!!!") << format;
    QTest::newRow("ppk, another key type") << "ppk3" << QString() << QByteArray("PuTTY-User-Key-File-3")
                                           << QByteArray("PuTTY-User-Key-File-3: ssh-dss") << format;
    QTest::newRow("empty file") << "empty" << QString() << QByteArray() << QByteArray() << format;
    QTest::newRow("a file above 1 MiB") << "large" << QString() << QByteArray() << QByteArray() << format;
    QTest::newRow("a folder") << "folder" << QString() << QByteArray() << QByteArray()
                              << SshError::Kind::KeyUnreadable;
}

void TestPrivateKey::damagedFiles()
{
    QFETCH(QString, format);
    QFETCH(QString, passphrase);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, replacement);
    QFETCH(SshError::Kind, kind);

    QString path = m_keys.path(QStringLiteral("file-") + QString::fromLatin1(QTest::currentDataTag()));
    if (format == u"empty") {
        QVERIFY(writeAll(path, QByteArray()));
    } else if (format == u"large") {
        QVERIFY(writeAll(path, "-----BEGIN OPENSSH PRIVATE KEY-----\n" + QByteArray(2 << 20, 'A')));
    } else if (format == u"folder") {
        path = m_keys.path(QString());
    } else {
        const std::optional<QString> made = m_keys.make({format, QStringLiteral("ed25519"), passphrase});
        QVERIFY2(made, qPrintable(m_keys.lastError()));
        path = *made;
        QByteArray file = line.isEmpty() ? readAll(path).replace("\n", "\r\n") : withLine(readAll(path), line, replacement);
        QVERIFY(writeAll(path, file));
    }

    try {
        const LibsshKey key = loadPrivateKey(path, passphrase);
        QVERIFY(key);
        QCOMPARE(SshError::Kind::Other, kind); // "Other" stands for: the key loads
    } catch (const SshError &error) {
        QCOMPARE(error.kind, kind);
    }
}

QTEST_GUILESS_MAIN(TestPrivateKey)
#include "tst_private_key.moc"
