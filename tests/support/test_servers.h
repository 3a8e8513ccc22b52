#pragma once

#include "host_process.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// Starts OpenSSH's `program` (ssh, sftp) under `sshpass -e`, which types the password at its prompt. The password
// goes through the child's environment, which only its own user can read, never through a command line, which
// every local user can list. OpenSSH's sftp needs "-o BatchMode=no" among the arguments: -b turns it on, and it
// stops sshpass.
void startWithPassword(HostProcess &process, const QString &password, const QString &program,
                       const QStringList &arguments);
// The same as a local process, for the benchmarks, which time OpenSSH's own client on this machine.
void startWithPassword(QProcess &process, const QString &password, const QString &program,
                       const QStringList &arguments);

// A fault that the asyncssh server applies to the SFTP requests of `kind` ("open", "opendir", "readdir", "read",
// "stat", "lstat", "fstat", "realpath", "close" or "*") on `path` (as the client sends it, a trailing "/" aside;
// a handle stands for the path it was opened with; "*" for any). `action`: "hold" answers `seconds` late while
// the connection's other requests are answered as usual, "drop" closes the TCP connection when the request
// arrives, "refuse" answers "Permission denied" (or `message`, when given), "nosize" strips the size attribute from the reply, "size" sets
// every size in the reply to `size` (decimal, up to 2^64 - 1), "endless" makes a READDIR at the end of its folder
// get the folder's last batch of names again (ten times over), so the listing never ends. `count` requests are affected; 0 means
// all of them.
struct SftpFault
{
    QString kind;
    QString path;
    QString action;
    int seconds = 0;
    int count = 1;
    QString size = {};
    QString message = {};
};

// One throwaway SSH/SFTP server on 127.0.0.1 (or ::1) for a test, on a port of its own choosing. Kind::AsyncSsh checks the
// credentials in code and relays the "sftp" subsystem to OpenSSH's sftp-server through a relay that injects faults;
// Kind::OpenSsh is a real sshd that lets in the system user made by create-test-user.sh, for SFTP only. The server
// runs as a child process driven by JSON lines over its stdin and stdout; its diagnostics go to the test's stderr.
// The host keys live as long as this object, so a restart keeps them; so does the asyncssh server's password.
class TestSshServer
{
public:
    enum class Kind { AsyncSsh, OpenSsh };
    struct Options
    {
        Kind kind = Kind::AsyncSsh;
        // AsyncSsh: sftp-server's start folder (the temporary folder when empty); clients still reach every path.
        QString root;
        // OpenSsh: "default", "modern" (AEAD ciphers and -etm MACs only), "rsa" or "ed25519" (that host key only).
        QString variant = QStringLiteral("default");
        // AsyncSsh: offer keyboard-interactive with one password prompt instead of "password".
        bool kbdIntOnly = false;
        // OpenSsh: "password" (the default), "keys" (public keys only), "any" (a key or the password) or
        // "publickey,password" (a key, then the password); the public keys allowed are the lines of authorizedKeys, a file read at each login.
        QString login = QStringLiteral("password");
        QString authorizedKeys = {};
        // OpenSsh: sshd's MaxAuthTries; 0 keeps sshd's own (6).
        int maxAuthTries = 0;
        // OpenSsh: listen on IPv6's loopback address "::1" only, instead of 127.0.0.1.
        bool ipv6Only = false;
    };

    TestSshServer();
    ~TestSshServer();
    TestSshServer(const TestSshServer &) = delete;
    TestSshServer &operator=(const TestSshServer &) = delete;

    // Starts the server and waits for its port; false with lastError() when it did not come up in time.
    bool start(const Options &options);
    void stop();
    bool isRunning() const;

    quint16 port() const;
    // "127.0.0.1", or "::1" for a server listening on IPv6 only.
    QString host() const;
    QString username() const;
    // Random, known once started: the asyncssh server makes its own; the OpenSSH server hands over the password
    // that create-test-user.sh last gave the system user, and keeps it from changing while it runs.
    QString password() const;
    QString lastError() const;

    // AsyncSsh only.
    bool addFault(const SftpFault &fault);
    bool clearFaults();
    // AsyncSsh only: the next `count` connections are cut, the TCP connection closed without an SSH goodbye, at
    // `stage` of their start: "kex" (when the client's key exchange starts, after the banners), "auth" (when
    // the password arrives), "channel" (when a session channel is asked for) or "subsystem" (when "sftp" is).
    // "auth-goodbye" ends the connection with a disconnect message instead, when the password arrives: too many
    // authentication failures, as OpenSSH says at MaxAuthTries; "auth-refused-goodbye" says only that the login is
    // refused.
    bool cutAt(const QString &stage, int count = 1);
    // AsyncSsh only: the next `count` session channels misbehave: "hold-channel" (the channel open is never
    // answered), "hold-subsystem" (the "sftp" request is never answered), "hold-version" (the subsystem starts but
    // never answers the SFTP version), "shell-line" (the account's shell prints shellLine() and exits instead of
    // starting sftp-server), "stderr" (the session first writes stderrBytes bytes to its stderr, then serves SFTP).
    bool misbehaveSessions(const QString &behaviour, int count = 1, qint64 stderrBytes = 0);
    // What the "shell-line" account's shell prints, colour codes and line end included.
    static QByteArray shellLine();
    // AsyncSsh only: connections accepted from now on see a new ed25519 host key.
    bool newHostKey();
    // Cuts every open connection at once.
    bool dropAll();
    // AsyncSsh only: cuts every open connection at once with a TCP reset, as a server that died with bytes unread.
    bool resetAll();
    // Connections accepted since start, or -1 when the server did not answer.
    int acceptedConnections();
    // AsyncSsh only: SFTP requests of one kind ("realpath", "readdir", ...) seen since start, or -1.
    int requestCount(const QString &kind);
    // AsyncSsh only: waits (blocking, up to 30 seconds) until `count` requests of the kind have arrived since
    // start; false when they did not.
    bool waitForRequests(const QString &kind, int count);
    // OpenSsh only: sshd's log lines so far, once every connection's sshd process has ended (it waits up to 5
    // seconds for them), so that how each connection ended is written down.
    QStringList serverLog();
    // The SHA-256 fingerprint of the host key of that type as OpenSSH prints it ("SHA256:..."), or empty.
    QString hostKeyFingerprint(const QString &keyType = QStringLiteral("ssh-ed25519"));

private:
    std::optional<QJsonObject> command(const QJsonObject &request, int timeoutMs = 10000);
    std::optional<QJsonObject> asyncSshCommand(const QJsonObject &request, int timeoutMs = 10000);
    std::optional<QByteArray> readLine(int timeoutMs);
    QStringList arguments() const;
    bool fetchPassword();
    bool fail(const QString &message);

    std::unique_ptr<HostProcess> m_process;
    QTemporaryDir m_stateDir;
    Options m_options;
    quint16 m_port = 0;
    QString m_password;
    QString m_lastError;
};
