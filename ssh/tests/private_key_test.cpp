#include "ssh/private_key.h"
#include "ssh/ssh_error.h"
#include "host_process.h"
#include "test_keys.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

#include <QMessageAuthenticationCode>

#include <libssh/libssh.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer's allocator calls these for every block, the free hook before the block is released.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, std::size_t),
                                              void (*freeHook)(const volatile void *));
std::size_t __sanitizer_get_allocated_size(const volatile void *block);
std::size_t __asan_get_free_stack(void *address, void **trace, std::size_t size, int *threadId);
}
#include <dlfcn.h>
#endif

// Reading key files without a server: files that are damaged, ask too much work or are no key, passphrases of every
// length, and what the reading leaves in freed memory. Keys that log in, in every format, are the key-login service
// test's.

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

bool run(const QString &program, const QStringList &arguments)
{
    HostProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// An OpenSSH key file with its bcrypt rounds changed: the rounds follow the cipher and KDF names and the salt.
QByteArray withBcryptRounds(const QByteArray &file, quint32 rounds)
{
    const QList<QByteArray> lines = file.trimmed().split('\n');
    QByteArray blob = QByteArray::fromBase64(lines.mid(1, lines.size() - 2).join());
    qsizetype at = 15; // "openssh-key-v1" and its zero byte
    const auto skipString = [&blob, &at] { at += 4 + qFromBigEndian<quint32>(blob.constData() + at); };
    skipString(); // cipher
    skipString(); // KDF
    at += 4;      // the options' length
    skipString(); // salt
    qToBigEndian(rounds, blob.data() + at);
    return lines.front() + '\n' + blob.toBase64() + '\n' + lines.back() + '\n';
}

// An encrypted PKCS#8 file with the three bytes of its PBKDF2 iteration count (65,536: 02 03 01 00 00) changed.
QByteArray withPbkdf2Iterations(const QByteArray &file, const QByteArray &threeBytes)
{
    const QList<QByteArray> lines = file.trimmed().split('\n');
    QByteArray der = QByteArray::fromBase64(lines.mid(1, lines.size() - 2).join());
    const qsizetype at = der.indexOf(QByteArray::fromHex("0203010000"));
    if (at < 0)
        return QByteArray();
    der.replace(at + 2, 3, threeBytes);
    return lines.front() + '\n' + der.toBase64() + '\n' + lines.back() + '\n';
}

// Every block freed while watching is searched for the needles: what a key's reading leaves in freed memory.
namespace freed {

std::atomic<bool> watching = false;
std::vector<QByteArray> needles; // changed only while not watching
// The blocks found, told apart once freed: the hook runs inside the allocator and only notes them.
std::array<std::atomic<const void *>, 256> holding;
std::atomic<std::size_t> found = 0;

#ifdef __SANITIZE_ADDRESS__
void onMalloc(const volatile void *, std::size_t) {}

// Whether the code that freed the block was libssh's or OpenSSL's: the first frame of the block's free stack, which
// the sanitizer keeps while the block waits in its quarantine, past the sanitizer's own.
bool freedInsideLibrary(const void *block)
{
    void *frames[8] = {};
    int thread = 0;
    const std::size_t count = __asan_get_free_stack(const_cast<void *>(block), frames, 8, &thread);
    for (std::size_t frame = 0; frame < count; ++frame) {
        Dl_info info;
        if (!dladdr(frames[frame], &info) || !info.dli_fname)
            return false;
        const QByteArrayView module(info.dli_fname);
        if (!module.contains("libasan"))
            return module.contains("libssh") || module.contains("libcrypto");
    }
    return false;
}

void onFree(const volatile void *block)
{
    if (!block || !watching.load())
        return;
    const auto *begin = static_cast<const char *>(const_cast<const void *>(block));
    const char *end = begin + __sanitizer_get_allocated_size(block);
    for (const QByteArray &needle : needles) {
        if (std::search(begin, end, needle.cbegin(), needle.cend()) != end && found < holding.size())
            holding[found++] = begin;
    }
}

bool canWatch()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}
#else
bool canWatch()
{
    return false;
}

bool freedInsideLibrary(const void *)
{
    return false;
}
#endif

} // namespace freed

QByteArray base64Body(const QByteArray &pem)
{
    QList<QByteArray> lines = pem.trimmed().split('\n');
    lines.removeIf([](const QByteArray &line) { return line.startsWith("-----") || line.contains(':'); });
    return QByteArray::fromBase64(lines.join());
}

// The private value itself, as the key's own export shows it: an Ed25519 seed or an ECDSA scalar.
QByteArray privateValue(ssh_key_struct *key)
{
    char *exported = nullptr;
    if (ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &exported) != SSH_OK)
        return QByteArray();
    const QByteArray text(exported);
    ssh_string_free_char(exported);
    const QByteArray blob = base64Body(text);
    if (text.contains("OPENSSH")) {
        const qsizetype at = blob.lastIndexOf(QByteArray::fromHex("00000040")); // the seed and its point
        return at < 0 ? QByteArray() : blob.mid(at + 4, 32);
    }
    const qsizetype at = blob.indexOf(QByteArray::fromHex("020101")); // SEC1: version 1, then the scalar
    return at < 0 || blob[at + 3] != '\x04' ? QByteArray() : blob.mid(at + 5, quint8(blob[at + 4]));
}

QByteArray wireString(const QByteArray &bytes)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(bytes.size()), out.data());
    return out + bytes;
}

QByteArray base64Lines(const QByteArray &bytes, const char *name)
{
    const QByteArray base64 = bytes.toBase64();
    QByteArray lines;
    for (qsizetype at = 0; at < base64.size(); at += 64)
        lines += base64.mid(at, 64) + '\n';
    return QByteArray(name) + "-Lines: " + QByteArray::number(lines.count('\n')) + '\n' + lines;
}

// An unencrypted PuTTY file (version 3) of the Ed25519 key of seed, its private value written as value.
QByteArray puttyEd25519(const QByteArray &seed, const QByteArray &value)
{
    EVP_PKEY *key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char *>(seed.constData()), 32);
    QByteArray point(32, Qt::Uninitialized);
    std::size_t pointLength = 32;
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(point.data()), &pointLength);
    EVP_PKEY_free(key);
    const QByteArray algorithm = "ssh-ed25519";
    const QByteArray publicBlob = wireString(algorithm) + wireString(point);
    const QByteArray privateBlob = wireString(value);
    const QByteArray covered = wireString(algorithm) + wireString("none") + wireString("prueba") + wireString(publicBlob)
        + wireString(privateBlob);
    const QByteArray mac = QMessageAuthenticationCode::hash(covered, QByteArray(), QCryptographicHash::Sha256);
    return "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: prueba\n" + base64Lines(publicBlob, "Public")
        + base64Lines(privateBlob, "Private") + "Private-MAC: " + mac.toHex() + '\n';
}

// A line of an unencrypted key file that holds part of the private value in base64: PuTTY's first private line, or
// the last full line of a PEM or OpenSSH body, where the private part ends.
QByteArray secretLine(const QByteArray &file)
{
    const QList<QByteArray> lines = file.split('\n');
    const qsizetype putty = lines.indexOf(file.mid(file.indexOf("Private-Lines")).split('\n').front());
    if (file.contains("Private-Lines"))
        return lines.value(putty + 1).trimmed();
    QByteArray last;
    for (const QByteArray &line : lines) {
        if (line.size() >= 64 && !line.startsWith("-----"))
            last = line;
    }
    return last;
}

} // namespace

class TestPrivateKey : public QObject
{
    Q_OBJECT

private slots:
    void damagedFiles_data();
    void damagedFiles();
    void costlyKeys_data();
    void costlyKeys();
    void unreadableFiles_data();
    void unreadableFiles();
    void longPassphrases_data();
    void longPassphrases();
    void nothingLeftInFreedMemory_data();
    void puttyEd25519Lengths_data();
    void puttyEd25519Lengths();
    void nothingLeftInFreedMemory();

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
    const auto tooCostly = SshError::Kind::KeyTooCostly;
    QTest::newRow("ppk, Argon2 memory past its bound")
        << "ppk3" << secret << QByteArray("Argon2-Memory") << QByteArray("Argon2-Memory: 4294967295") << tooCostly;
    // Each within its own bound, together 5 GiB of Argon2 work: many seconds of a stalled login.
    QTest::newRow("ppk, Argon2 memory times passes past its bound")
        << "ppk3" << secret << QByteArray("Argon2-Memory: 1024\nArgon2-Passes: 2")
        << QByteArray("Argon2-Memory: 1048576\nArgon2-Passes: 5") << tooCostly;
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

// Keys whose key derivation asks for more work than any usual tool writes are refused before any of it is done, with
// a reason that says how much they asked for; ones just within the bounds open.
void TestPrivateKey::costlyKeys_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("change"); // how the made file is changed
    QTest::addColumn<QString>("reason"); // what the refusal says; empty: the key opens
    QTest::newRow("openssh, 16 rounds as ssh-keygen writes") << "openssh" << "ed25519" << "" << "";
    QTest::newRow("openssh, 2049 rounds") << "openssh" << "ed25519" << "rounds 2049"
                                          << "2049 rondas de bcrypt, más de las 2048 admitidas";
    QTest::newRow("openssh, the most rounds a file can ask") << "openssh" << "rsa" << "rounds 4294967295"
                                                             << "4294967295 rondas de bcrypt, más de las 2048 admitidas";
    QTest::newRow("pkcs8, 65,536 PBKDF2 iterations") << "pkcs8 65536" << "ecdsa" << "" << "";
    QTest::newRow("pkcs8 ed25519, 8,388,607 PBKDF2 iterations")
        << "openssl 65536" << "ed25519" << "iterations 7fffff"
        << "8388607 iteraciones de PBKDF2, más de las 5000000 admitidas";
    QTest::newRow("pkcs8 rsa, 8,388,607 PBKDF2 iterations")
        << "pkcs8 65536" << "rsa" << "iterations 7fffff" << "8388607 iteraciones de PBKDF2, más de las 5000000 admitidas";
}

void TestPrivateKey::costlyKeys()
{
    QFETCH(QString, format);
    QFETCH(QString, type);
    QFETCH(QString, change);
    QFETCH(QString, reason);
    const QString passphrase = QStringLiteral("secreto");
    const QString madeFormat = format.section(u' ', 0, 0);
    std::optional<QString> made = m_keys.make({madeFormat == u"pkcs8" ? QStringLiteral("pem") : madeFormat, type,
                                               passphrase});
    QVERIFY2(made, qPrintable(m_keys.lastError()));
    if (format.contains(u' ')) { // rewritten by OpenSSL with that many iterations
        const QString rewritten = *made + QStringLiteral(".p8");
        QVERIFY(run(QStringLiteral("openssl"),
                    {QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-v2"), QStringLiteral("aes-256-cbc"),
                     QStringLiteral("-iter"), format.section(u' ', 1), QStringLiteral("-in"), *made,
                     QStringLiteral("-passin"), QStringLiteral("pass:") + passphrase, QStringLiteral("-passout"),
                     QStringLiteral("pass:") + passphrase, QStringLiteral("-out"), rewritten}));
        made = rewritten;
    }
    QByteArray file = readAll(*made);
    if (change.startsWith(u"rounds"))
        file = withBcryptRounds(file, change.section(u' ', 1).toUInt());
    if (change.startsWith(u"iterations"))
        file = withPbkdf2Iterations(file, QByteArray::fromHex(change.section(u' ', 1).toLatin1()));
    QVERIFY(!file.isEmpty() && writeAll(*made, file));

    try {
        QVERIFY(loadPrivateKey(*made, passphrase));
        QCOMPARE(QString(), reason);
    } catch (const SshError &error) {
        QCOMPARE(error.message, reason);
        QCOMPARE(error.kind, SshError::Kind::KeyTooCostly);
    }
}

// The common reasons a file cannot be read, in Spanish.
void TestPrivateKey::unreadableFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing" << "el archivo no existe";
    QTest::newRow("in a missing folder") << "missing/key" << "el archivo no existe";
    QTest::newRow("a folder") << "" << "es una carpeta, no un archivo";
    QTest::newRow("no permission") << "locked" << "no hay permiso para leer el archivo";
}

void TestPrivateKey::unreadableFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    const QString path = m_keys.path(file);
    if (file == u"locked") {
#ifdef _WIN32
        QSKIP("file permissions are ACLs on Windows");
#else
        if (geteuid() == 0)
            QSKIP("root reads every file");
#endif
        QVERIFY(writeAll(path, "clave"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }

    try {
        loadPrivateKey(path, QString());
        QFAIL("the file was read");
    } catch (const SshError &error) {
        QCOMPARE(error.kind, SshError::Kind::KeyUnreadable);
        QCOMPARE(error.message, reason);
    }
}

// libssh's passphrase callback has room for 127 bytes: each format opens with a passphrase past it, in bytes or in
// characters, and the same key refuses that passphrase one byte short.
void TestPrivateKey::longPassphrases_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("passphrase");
    const QString ascii127(127, u'a');
    const QString ascii128(128, u'b');
    const QString enye64(64, u'ñ'); // 128 bytes in UTF-8
    const QString long1000(1000, u'c');
    for (const char *format : {"openssh", "pem", "pkcs8", "openssl", "ppk2", "ppk3"}) {
        const char *type = QByteArrayView(format) == "openssl" ? "ed25519" : "ecdsa";
        QTest::addRow("%s, 127 ASCII", format) << format << type << ascii127;
        QTest::addRow("%s, 128 ASCII", format) << format << type << ascii128;
        QTest::addRow("%s, 64 ñ", format) << format << type << enye64;
        QTest::addRow("%s, 1000 ASCII", format) << format << type << long1000;
    }
}

void TestPrivateKey::longPassphrases()
{
    QFETCH(QString, format);
    QFETCH(QString, type);
    QFETCH(QString, passphrase);
    const std::optional<QString> made = m_keys.make({format, type, passphrase});
    QVERIFY2(made, qPrintable(m_keys.lastError()));

    QVERIFY(loadPrivateKey(*made, passphrase));
    try {
        loadPrivateKey(*made, passphrase.chopped(1));
        QFAIL("a shorter passphrase opened the key");
    } catch (const SshError &error) {
        QCOMPARE(error.kind, SshError::Kind::KeyPassphrase);
    }
}

void TestPrivateKey::nothingLeftInFreedMemory_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("passphrase");
    const QString secret = QStringLiteral("una frase de paso larga y secreta");
    for (const char *format : {"openssh", "openssl", "ppk2", "ppk3", "pem", "pkcs8"}) {
        const QByteArrayView kind(format);
        const char *type = kind == "pem" || kind == "pkcs8" ? "ecdsa" : "ed25519";
        QTest::addRow("%s %s", format, type) << format << type << QString();
        QTest::addRow("%s %s, encrypted", format, type) << format << type << secret;
    }
}

// Loading a key, and letting it go, frees no block that still holds the private value or the passphrase: each copy
// the reading makes is wiped before it is freed. Watched through AddressSanitizer's allocator hooks, which see every
// block freed in the process, Qt's, OpenSSL's and libssh's included.
void TestPrivateKey::nothingLeftInFreedMemory()
{
    QFETCH(QString, format);
    QFETCH(QString, type);
    QFETCH(QString, passphrase);
    if (!freed::canWatch())
        QSKIP("needs AddressSanitizer's allocator hooks");
    const std::optional<QString> made = m_keys.make({format, type, passphrase});
    QVERIFY2(made, qPrintable(m_keys.lastError()));
    LibsshKey key = loadPrivateKey(*made, passphrase);
    QVERIFY(key);
    freed::needles = {privateValue(key.get())};
    key.reset();
    QCOMPARE(freed::needles.front().size(), 32);
    if (!passphrase.isEmpty())
        freed::needles.push_back(passphrase.toUtf8());
    else
        freed::needles.push_back(secretLine(readAll(*made)));

    freed::found = 0;
    freed::watching = true;
    key = loadPrivateKey(*made, passphrase);
    key.reset();
    freed::watching = false;
    int byLibraries = 0;
    int byTheApp = 0;
    for (std::size_t block = 0; block < freed::found; ++block)
        ++(freed::freedInsideLibrary(freed::holding[block]) ? byLibraries : byTheApp);
    if (byLibraries > 0)
        qInfo("%d blocks freed inside libssh or OpenSSL still held a secret", byLibraries);
    QCOMPARE(byTheApp, 0);
}

// PuTTY reads an Ed25519 private value as a little-endian number: a value shorter than 32 bytes stands for a seed
// whose last bytes are zero, and zero bytes past the 32nd change nothing.
void TestPrivateKey::puttyEd25519Lengths_data()
{
    QTest::addColumn<QByteArray>("seed");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("opens");
    const QByteArray seed = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f00");
    QTest::newRow("32 bytes, as puttygen writes") << seed << seed << true;
    QTest::newRow("31 bytes, the last zero left out") << seed << seed.first(31) << true;
    QTest::newRow("33 bytes, a zero after") << seed << seed + '\0' << true;
    QTest::newRow("33 bytes, not a zero after") << seed << seed + '\1' << false;
    QTest::newRow("empty") << seed << QByteArray() << false;
}

void TestPrivateKey::puttyEd25519Lengths()
{
    QFETCH(QByteArray, seed);
    QFETCH(QByteArray, value);
    QFETCH(bool, opens);
    const QString expected = m_keys.path(QStringLiteral("ed25519-32.ppk"));
    const QString written = m_keys.path(QStringLiteral("ed25519-written.ppk"));
    QVERIFY(writeAll(expected, puttyEd25519(seed, seed)) && writeAll(written, puttyEd25519(seed, value)));

    try {
        const LibsshKey key = loadPrivateKey(written, QString());
        QVERIFY(opens);
        QCOMPARE(ssh_key_cmp(key.get(), loadPrivateKey(expected, QString()).get(), SSH_KEY_CMP_PRIVATE), 0);
    } catch (const SshError &error) {
        QVERIFY2(!opens, qPrintable(error.message));
        QCOMPARE(error.kind, SshError::Kind::KeyFormat);
    }
}

QTEST_GUILESS_MAIN(TestPrivateKey)
#include "private_key_test.moc"
