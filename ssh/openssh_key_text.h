#pragma once

#include <QByteArray>

// A private key in OpenSSH's own file format ("openssh-key-v1"), unencrypted, made in memory from the key's parts,
// so that libssh can import a key that came in a format it does not read.
struct OpenSshKeyParts
{
    QByteArray publicBlob;    // the public key as the SSH protocol sends it
    QByteArray privateFields; // the key type's private fields as OpenSSH stores them, already wire-encoded
    QByteArray comment;
};

// The whole text, "-----BEGIN OPENSSH PRIVATE KEY-----" to its end line.
QByteArray openSshKeyText(const OpenSshKeyParts &parts);
