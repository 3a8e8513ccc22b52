#include "ssh/openssh_key_rounds.h"

#include "ssh/key_crypto.h"
#include "ssh/ssh_error.h"
#include "ssh/ssh_wire.h"

#include <QByteArrayView>

#include <cctype>

namespace {

const QByteArrayView beginLine = "-----BEGIN OPENSSH PRIVATE KEY-----";
// ssh-keygen writes 16 rounds, -a 100 is the usual advice and -a 1000 a real choice; each round costs libssh some
// 8 ms. The bound keeps the work under about 20 s on a worker, well within the two minutes OpenSSH's server waits for
// a login (LoginGraceTime) while the connection waits for the key, even on a slower computer.
constexpr quint32 mostBcryptRounds = 2048;
// Enough base64 for the header up to the rounds: the magic, the cipher and KDF names and the KDF's salt.
constexpr qsizetype headerBase64 = 160;

qsizetype afterSpace(const QByteArray &text, qsizetype at)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

// The first bytes of the blob, decoded from the base64 lines without copying the rest of the text.
QByteArray headerOf(const QByteArray &text, qsizetype at)
{
    QByteArray base64;
    base64.reserve(headerBase64);
    for (; at < text.size() && base64.size() < headerBase64; ++at) {
        const char c = text[at];
        if (c == '-')
            break;
        if (!std::isspace(static_cast<unsigned char>(c)))
            base64.append(c);
    }
    base64.truncate(base64.size() - base64.size() % 4);
    QByteArray header = QByteArray::fromBase64(base64);
    keycrypto::wipe(base64);
    return header;
}

} // namespace

bool opensshkey::isOpenSshKey(const QByteArray &text)
{
    return QByteArrayView(text).sliced(afterSpace(text, 0)).startsWith(beginLine);
}

void opensshkey::checkRounds(const QByteArray &text)
{
    if (!isOpenSshKey(text))
        return;
    QByteArray header = headerOf(text, afterSpace(text, 0) + beginLine.size());
    const QByteArray magic("openssh-key-v1", 15); // with its terminating zero byte
    std::optional<quint32> rounds;
    if (header.startsWith(magic)) {
        const QByteArray fields = header.mid(magic.size());
        sshwire::Reader reader(fields);
        const std::optional<QByteArray> cipher = reader.string();
        const std::optional<QByteArray> kdf = reader.string();
        const std::optional<QByteArray> options = reader.string();
        if (cipher && kdf == "bcrypt" && options) {
            sshwire::Reader kdfOptions(*options);
            const std::optional<QByteArray> salt = kdfOptions.string();
            rounds = salt ? kdfOptions.uint32() : std::nullopt;
        }
    }
    keycrypto::wipe(header);
    if (rounds && *rounds > mostBcryptRounds)
        throw SshError(SshError::Kind::KeyTooCostly,
                       QStringLiteral("%1 rondas de bcrypt, más de las %2 admitidas").arg(*rounds).arg(mostBcryptRounds));
}
