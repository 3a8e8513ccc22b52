#include "ssh/openssh_key_text.h"

#include "ssh/key_crypto.h"
#include "ssh/ssh_wire.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

constexpr int paddingBlock = 8; // the block size of the "none" cipher
constexpr int lineLength = 70;

QByteArray privateSection(const OpenSshKeyParts &parts)
{
    // Two equal numbers that let a reader tell a right passphrase from a wrong one; unencrypted here.
    const quint32 check = QRandomGenerator::system()->generate();
    QByteArray section;
    // Room for all of it at once: no reallocation leaves a copy of the private fields behind.
    section.reserve(8 + parts.privateFields.size() + 4 + parts.comment.size() + paddingBlock);
    sshwire::putUint32(section, check);
    sshwire::putUint32(section, check);
    section.append(parts.privateFields);
    sshwire::putString(section, parts.comment);
    for (char pad = 1; section.size() % paddingBlock != 0; ++pad)
        section.append(pad);
    return section;
}

} // namespace

QByteArray openSshKeyText(const OpenSshKeyParts &parts)
{
    QByteArray section = privateSection(parts);
    QByteArray blob("openssh-key-v1", 15); // with its terminating zero byte
    blob.reserve(15 + 3 * 4 + 8 + 4 + 4 + 4 + parts.publicBlob.size() + 4 + section.size());
    sshwire::putString(blob, "none");      // cipher
    sshwire::putString(blob, "none");      // key derivation
    sshwire::putString(blob, QByteArray()); // key derivation options
    sshwire::putUint32(blob, 1);            // one key
    sshwire::putString(blob, parts.publicBlob);
    sshwire::putString(blob, section);
    keycrypto::wipe(section);
    QByteArray base64 = blob.toBase64();
    keycrypto::wipe(blob);
    QByteArray text;
    text.reserve(base64.size() + base64.size() / lineLength + 80); // no reallocation leaves a copy behind
    text.append("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    for (qsizetype at = 0; at < base64.size(); at += lineLength)
        text.append(base64.constData() + at, std::min<qsizetype>(lineLength, base64.size() - at)).append('\n');
    text.append("-----END OPENSSH PRIVATE KEY-----\n");
    keycrypto::wipe(base64);
    return text;
}
