#include "ssh/putty_key.h"

#include "ssh/key_crypto.h"
#include "ssh/openssh_key_text.h"
#include "ssh/ssh_error.h"
#include "ssh/ssh_wire.h"

#include <QList>

#include <algorithm>

namespace {

const QByteArray firstLinePrefix = QByteArrayLiteral("PuTTY-User-Key-File-");
constexpr int aesKeyLength = 32;
constexpr int aesBlock = 16;
// Bounds on what a file may ask of Argon2: far above what PuTTY writes (8 MiB, passes enough for a tenth of a
// second), far below what would stall the login. The time goes with memory times passes (a GiB a second or so),
// so that product has a bound of its own: the largest memory and the most passes together would take minutes.
constexpr quint32 largestArgon2MemoryKib = 1024 * 1024;
constexpr quint32 mostArgon2Passes = 1000;
constexpr quint64 mostArgon2WorkKib = 4ull * 1024 * 1024; // memory × passes: a few seconds
constexpr quint32 mostArgon2Lanes = 64;

[[noreturn]] void notAKey()
{
    throw SshError(SshError::Kind::KeyFormat, QStringLiteral("el archivo de PuTTY está dañado o no es una clave"));
}

[[noreturn]] void wrongPassphrase()
{
    throw SshError(SshError::Kind::KeyPassphrase, QStringLiteral("la frase de paso no abre la clave de PuTTY"));
}

// The file's fields, in the order PuTTY writes them.
struct PuttyFile
{
    int version = 0;
    QByteArray algorithm;
    QByteArray encryption;
    QByteArray comment;
    QByteArray publicBlob;
    QByteArray privateBlob; // as stored: enciphered when encryption is not "none"
    QByteArray keyDerivation;
    keycrypto::Argon2Parameters argon2;
    QByteArray mac;
};

// Reads "Name: value" lines one after another; PuTTY writes LF, and CR LF or CR alone are read too.
class LineReader
{
public:
    explicit LineReader(const QByteArray &file)
    {
        QByteArray normalised = file;
        normalised.replace("\r\n", "\n").replace('\r', '\n');
        m_lines = normalised.split('\n');
        keycrypto::wipe(normalised);
    }
    ~LineReader()
    {
        for (QByteArray &line : m_lines)
            keycrypto::wipe(line);
    }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    QByteArray peekName() const
    {
        if (m_next >= m_lines.size())
            return QByteArray();
        const QByteArray &line = m_lines[m_next];
        return line.left(line.indexOf(':'));
    }

    QByteArray value(const QByteArray &name)
    {
        if (m_next >= m_lines.size())
            notAKey();
        const QByteArray &line = m_lines[m_next++];
        const qsizetype colon = line.indexOf(": ");
        if (colon < 0 || line.left(colon) != name)
            notAKey();
        return line.mid(colon + 2);
    }

    quint32 number(const QByteArray &name)
    {
        bool ok = false;
        const quint32 number = value(name).toUInt(&ok);
        if (!ok)
            notAKey();
        return number;
    }

    // "<name>-Lines: n" and the n lines of base64 after it.
    QByteArray base64Lines(const QByteArray &name)
    {
        const quint32 count = number(name + "-Lines");
        if (count > quint32(m_lines.size() - m_next))
            notAKey();
        qsizetype length = 0;
        for (quint32 line = 0; line < count; ++line)
            length += m_lines[m_next + line].size();
        QByteArray base64;
        base64.reserve(length); // no reallocation leaves a copy behind: the private lines may be in clear
        for (quint32 line = 0; line < count; ++line)
            base64.append(m_lines[m_next++]);
        const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        keycrypto::wipe(base64);
        if (!decoded)
            notAKey();
        return decoded.decoded;
    }

private:
    QList<QByteArray> m_lines;
    qsizetype m_next = 0;
};

keycrypto::Argon2Flavour argon2Flavour(const QByteArray &name)
{
    if (name == "Argon2id")
        return keycrypto::Argon2Flavour::Id;
    if (name == "Argon2i")
        return keycrypto::Argon2Flavour::I;
    if (name == "Argon2d")
        return keycrypto::Argon2Flavour::D;
    notAKey();
}

void readArgon2Lines(LineReader &lines, PuttyFile &file)
{
    file.keyDerivation = lines.value("Key-Derivation");
    file.argon2.flavour = argon2Flavour(file.keyDerivation);
    file.argon2.memoryKib = lines.number("Argon2-Memory");
    file.argon2.passes = lines.number("Argon2-Passes");
    file.argon2.parallelism = lines.number("Argon2-Parallelism");
    file.argon2.salt = QByteArray::fromHex(lines.value("Argon2-Salt"));
    if (file.argon2.memoryKib > largestArgon2MemoryKib || file.argon2.passes > mostArgon2Passes
        || quint64(file.argon2.memoryKib) * file.argon2.passes > mostArgon2WorkKib
        || file.argon2.parallelism > mostArgon2Lanes)
        throw SshError(SshError::Kind::KeyTooCostly,
                       QStringLiteral("Argon2 con %1 KiB, %2 pasadas y %3 carriles, más trabajo del admitido")
                           .arg(file.argon2.memoryKib)
                           .arg(file.argon2.passes)
                           .arg(file.argon2.parallelism));
}

PuttyFile parse(const QByteArray &bytes)
{
    LineReader lines(bytes);
    PuttyFile file;
    const QByteArray versionName = lines.peekName();
    file.version = versionName.mid(firstLinePrefix.size()).toInt();
    if (!versionName.startsWith(firstLinePrefix) || (file.version != 2 && file.version != 3))
        notAKey();
    file.algorithm = lines.value(versionName);
    file.encryption = lines.value("Encryption");
    if (file.encryption != "none" && file.encryption != "aes256-cbc")
        notAKey();
    file.comment = lines.value("Comment");
    file.publicBlob = lines.base64Lines("Public");
    if (file.version == 3 && file.encryption != "none")
        readArgon2Lines(lines, file);
    file.privateBlob = lines.base64Lines("Private");
    file.mac = QByteArray::fromHex(lines.value("Private-MAC"));
    return file;
}

// What the passphrase gives: the cipher's key and IV (when encrypted) and the MAC's key.
struct FileKeys
{
    QByteArray cipherKey;
    QByteArray iv;
    QByteArray macKey;
    ~FileKeys()
    {
        keycrypto::wipe(cipherKey);
        keycrypto::wipe(iv);
        keycrypto::wipe(macKey);
    }
};

QByteArray sha1(QByteArrayView first, QByteArrayView second)
{
    return keycrypto::digest(keycrypto::Digest::Sha1, {first, second});
}

// Version 2: SHA-1 of a counter and the passphrase for the cipher key, a zero IV, SHA-1 of a fixed text and the
// passphrase for the MAC key (the passphrase is empty for an unencrypted file).
void deriveVersion2(const PuttyFile &file, const QByteArray &passphrase, FileKeys &keys)
{
    const bool encrypted = file.encryption != "none";
    const QByteArray secret = encrypted ? passphrase : QByteArray();
    keys.macKey = sha1("putty-private-key-file-mac-key", secret);
    if (!encrypted)
        return;
    QByteArray first = sha1(QByteArrayView("\0\0\0\0", 4), secret);
    QByteArray second = sha1(QByteArrayView("\0\0\0\1", 4), secret);
    keys.cipherKey.reserve(first.size() + second.size()); // no reallocation leaves a copy behind
    keys.cipherKey.append(first).append(second).truncate(aesKeyLength);
    keycrypto::wipe(first);
    keycrypto::wipe(second);
    keys.iv = QByteArray(aesBlock, '\0');
}

// Version 3: Argon2 gives the cipher key, the IV and the MAC key at once; an unencrypted file has an empty MAC key.
void deriveVersion3(const PuttyFile &file, const QByteArray &passphrase, FileKeys &keys)
{
    if (file.encryption == "none")
        return;
    constexpr int macKeyLength = 32;
    std::optional<QByteArray> derived = keycrypto::argon2(passphrase, file.argon2, aesKeyLength + aesBlock + macKeyLength);
    if (!derived)
        notAKey();
    keys.cipherKey = derived->left(aesKeyLength);
    keys.iv = derived->mid(aesKeyLength, aesBlock);
    keys.macKey = derived->mid(aesKeyLength + aesBlock);
    keycrypto::wipe(*derived);
}

QByteArray macOf(const PuttyFile &file, const QByteArray &privateBlob, const QByteArray &macKey)
{
    QByteArray covered;
    for (const QByteArray *field : {&file.algorithm, &file.encryption, &file.comment, &file.publicBlob, &privateBlob})
        sshwire::putString(covered, *field);
    const auto algorithm = file.version == 2 ? keycrypto::Digest::Sha1 : keycrypto::Digest::Sha256;
    const QByteArray mac = keycrypto::hmac(algorithm, macKey, covered);
    keycrypto::wipe(covered);
    return mac;
}

// The private blob in clear, once the MAC proves the passphrase right and the file whole.
QByteArray openPrivateBlob(const PuttyFile &file, const QByteArray &passphrase)
{
    const bool encrypted = file.encryption != "none";
    if (encrypted && passphrase.isEmpty())
        wrongPassphrase();
    FileKeys keys;
    if (file.version == 2)
        deriveVersion2(file, passphrase, keys);
    else
        deriveVersion3(file, passphrase, keys);
    QByteArray plain = file.privateBlob;
    if (encrypted) {
        std::optional<QByteArray> deciphered = keycrypto::decryptAes256Cbc(file.privateBlob, keys.cipherKey, keys.iv);
        if (!deciphered)
            notAKey();
        plain = std::move(*deciphered);
    }
    if (macOf(file, plain, keys.macKey) != file.mac) {
        keycrypto::wipe(plain);
        encrypted ? wrongPassphrase() : notAKey();
    }
    return plain;
}

QByteArray need(std::optional<QByteArray> field)
{
    if (!field)
        notAKey();
    return std::move(*field);
}

// PuTTY reads the private value as a little-endian number and uses its low 32 bytes, so a shorter string stands for
// a seed whose last bytes are zero, and a longer one may end in zero bytes. puttygen writes all 32 bytes; this reads
// what PuTTY itself would.
bool asSeed(QByteArray &value)
{
    constexpr qsizetype seedLength = 32;
    for (qsizetype at = seedLength; at < value.size(); ++at) {
        if (value[at] != '\0')
            return false;
    }
    if (value.isEmpty() || value.size() == seedLength)
        return !value.isEmpty();
    QByteArray seed(seedLength, '\0');
    std::copy_n(value.constData(), std::min(value.size(), seedLength), seed.data());
    keycrypto::wipe(value);
    value = std::move(seed);
    return true;
}

// OpenSSH's private fields of each key type, from PuTTY's public and private blobs.
QByteArray ed25519Fields(sshwire::Reader &publicPart, sshwire::Reader &privatePart)
{
    const QByteArray point = need(publicPart.string());
    QByteArray seed = need(privatePart.string());
    if (!asSeed(seed) || point.size() != 32) {
        keycrypto::wipe(seed);
        notAKey();
    }
    QByteArray fields;
    sshwire::putString(fields, "ssh-ed25519");
    sshwire::putString(fields, point);
    QByteArray secret = seed + point; // OpenSSH keeps the seed with the public point after it
    sshwire::putString(fields, secret);
    keycrypto::wipe(secret);
    keycrypto::wipe(seed);
    return fields;
}

QByteArray rsaFields(sshwire::Reader &publicPart, sshwire::Reader &privatePart)
{
    QByteArray e = need(publicPart.string());
    QByteArray n = need(publicPart.string());
    QByteArray d = need(privatePart.string());
    QByteArray p = need(privatePart.string());
    QByteArray q = need(privatePart.string());
    QByteArray iqmp = need(privatePart.string());
    QByteArray fields;
    fields.reserve(4 + 7 + 6 * 4 + n.size() + e.size() + d.size() + iqmp.size() + p.size() + q.size());
    sshwire::putString(fields, "ssh-rsa");
    for (const QByteArray *number : {&n, &e, &d, &iqmp, &p, &q})
        sshwire::putString(fields, *number);
    for (QByteArray *secret : {&d, &p, &q, &iqmp})
        keycrypto::wipe(*secret);
    return fields;
}

QByteArray ecdsaFields(const QByteArray &algorithm, sshwire::Reader &publicPart, sshwire::Reader &privatePart)
{
    const QByteArray curve = need(publicPart.string());
    const QByteArray point = need(publicPart.string());
    QByteArray exponent = need(privatePart.string());
    if (algorithm != "ecdsa-sha2-" + curve)
        notAKey();
    QByteArray fields;
    sshwire::putString(fields, algorithm);
    sshwire::putString(fields, curve);
    sshwire::putString(fields, point);
    sshwire::putString(fields, exponent);
    keycrypto::wipe(exponent);
    return fields;
}

QByteArray privateFields(const PuttyFile &file, const QByteArray &privateBlob)
{
    sshwire::Reader publicPart(file.publicBlob);
    sshwire::Reader privatePart(privateBlob);
    const QByteArray algorithm = need(publicPart.string());
    if (algorithm != file.algorithm)
        notAKey();
    if (algorithm == "ssh-ed25519")
        return ed25519Fields(publicPart, privatePart);
    if (algorithm == "ssh-rsa")
        return rsaFields(publicPart, privatePart);
    if (algorithm == "ecdsa-sha2-nistp256" || algorithm == "ecdsa-sha2-nistp384" || algorithm == "ecdsa-sha2-nistp521")
        return ecdsaFields(algorithm, publicPart, privatePart);
    notAKey();
}

} // namespace

bool puttykey::isPuttyKey(const QByteArray &file)
{
    return file.startsWith(firstLinePrefix);
}

QByteArray puttykey::toOpenSshText(const QByteArray &bytes, const QByteArray &passphrase)
{
    PuttyFile file = parse(bytes);
    QByteArray privateBlob;
    OpenSshKeyParts parts{file.publicBlob, QByteArray(), file.comment};
    try {
        privateBlob = openPrivateBlob(file, passphrase);
        parts.privateFields = privateFields(file, privateBlob);
    } catch (...) {
        keycrypto::wipe(privateBlob);
        keycrypto::wipe(file.privateBlob); // in clear when the file is not encrypted
        throw;
    }
    keycrypto::wipe(privateBlob);
    keycrypto::wipe(file.privateBlob);
    QByteArray text = openSshKeyText(parts);
    keycrypto::wipe(parts.privateFields);
    return text;
}
