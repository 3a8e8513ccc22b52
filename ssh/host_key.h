#pragma once

#include <QByteArray>
#include <QString>

#include <libssh/libssh.h>

struct HostKey
{
    QString type;              // e.g. "ssh-ed25519"
    QString sha256Fingerprint; // e.g. "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s"
};

// The server's host key once the key exchange has finished; throws SshError when libssh has none.
HostKey serverHostKey(ssh_session session);
// OpenSSH's notation of a SHA-256 digest: "SHA256:" and the base64 text without "=" padding.
QString openSshFingerprint(const QByteArray &sha256Digest);
