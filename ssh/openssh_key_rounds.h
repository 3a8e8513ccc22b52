#pragma once

#include <QByteArray>

// OpenSSH's own key format asks bcrypt for as many rounds as the file says (ssh-keygen -a): each round costs libssh
// some milliseconds, and nothing else bounds them.
namespace opensshkey {

// Whether the text is a key in OpenSSH's own format ("BEGIN OPENSSH PRIVATE KEY").
bool isOpenSshKey(const QByteArray &text);

// Throws SshError KeyTooCostly when an OpenSSH key's bcrypt asks for more rounds than any usual key has; any other
// text passes, and libssh judges it.
void checkRounds(const QByteArray &text);

} // namespace opensshkey
