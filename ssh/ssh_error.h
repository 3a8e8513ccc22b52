#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of the SSH transport. The kind tells callers which user message applies; message is the detail text.
class SshError : public std::exception
{
public:
    enum class Kind {
        Socket,          // opening the TCP connection failed; message is the operating system's text
        Authentication,  // every method was rejected, or the connection ended before authentication finished
        HostKeyRejected, // the host-key check refused the server's key
        KeyRefused,      // only keys were offered (the file's or the agent's), and the server accepted none
        KeyUnreadable,   // the key file could not be read; message is the operating system's text
        KeyFormat,       // the key file holds no key this app can read
        KeyPassphrase,   // the key file is encrypted and the passphrase is wrong or missing
        KeyTooCostly,    // opening the key file would take more work than any usual tool asks; message says how much
        KeysNotAccepted, // a key was to be used, and the server offers no key login (nor a password that was given)
        PasswordNeededToo, // the server accepted the key and asks for the password too, and there is none
        KeysOnly,        // a password was given, and the server lets in with keys only
        AgentUnavailable, // the SSH agent was chosen but cannot be reached; message says why
        TooManyAttempts, // the server ended the connection after too many authentication attempts
        Other,           // anything else; message is libssh's or our own description
    };

    SshError(Kind kind, QString message)
        : kind(kind), message(std::move(message)), m_what(this->message.toUtf8())
    {
    }

    const char *what() const noexcept override { return m_what.constData(); }

    Kind kind;
    QString message;

private:
    QByteArray m_what;
};
