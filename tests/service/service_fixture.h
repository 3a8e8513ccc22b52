#pragma once

#include "app/config/config.h"
#include "app/remote/sftp_audio_source.h"
#include "test_servers.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>

class SecureStore;
class SftpBrowserService;
struct BrowserEntry;

using ServerKind = TestSshServer::Kind;
Q_DECLARE_METATYPE(TestSshServer::Kind)

// The name of a server kind for row names and messages.
const char *kindName(ServerKind kind);

// Adds a row named "<kind> <suffix>" with the kind in its first column.
QTestData &kindRow(ServerKind kind, const char *suffix);

// The column "kind" with one row for each server kind, for the cases that need nothing else.
void bothKinds();

// A folder of test files under /tmp that the OpenSSH test user may read; removed with the object. Paths are the
// absolute real paths the servers see.
class RemoteTree
{
public:
    RemoteTree();

    bool isValid() const;
    QString path(const QString &relative = QString()) const;

    void folder(const QString &relative) const;
    void file(const QString &relative, const QByteArray &bytes) const;
    // A file of `size` bytes, every byte `fill`.
    void file(const QString &relative, qint64 size, char fill = 'x') const;
    void symlink(const QString &relative, const QString &target) const;

private:
    QTemporaryDir m_dir;
    QString m_root;
};

// The OpenSSH variant this run tests: "default", or what ORVIK_TEST_OPENSSH_VARIANT names ("modern", "rsa",
// "ed25519"). A run against another variant than the default leaves the asyncssh server's cases to the default run.
QString openSshVariant();
bool kindRunsHere(ServerKind kind);

// Skips the current test or row when this run leaves the kind out. A macro: QSKIP only leaves the function it is in.
#define SKIP_UNLESS_RUNS_HERE(kind)                                                                                \
    do {                                                                                                           \
        if (!kindRunsHere(kind))                                                                                   \
            QSKIP("the asyncssh server's cases run in the run against the default OpenSSH server");               \
    } while (false)

// A server of the kind started on `root` (AsyncSsh's start folder; OpenSsh starts in the user's home), OpenSsh in
// the variant of this run.
bool startServer(TestSshServer &server, ServerKind kind, const QString &root = QString());

// The settings that reach the server, with the right password unless another one is given.
FilesConfig configFor(const TestSshServer &server, const QString &startDir = QString(),
                      const std::optional<QString> &password = std::nullopt);

// The runner's limit per attempt in the tests that make a server hold its reply: far below the hold, far above
// what any reply takes on a loaded test machine, so that those tests take seconds and cannot flake.
inline constexpr std::chrono::seconds shortTimeLimit{3};
// How long a server holds a reply that must outlast every attempt: the test is over before it comes.
inline constexpr int heldPastEveryAttempt = 120;

// The service under test with a keychain service of its own.
std::unique_ptr<SftpBrowserService> serviceFor(const TestSshServer &server, const QString &startDir = QString());

// Makes the server refuse to open a folder: a fault on AsyncSsh (whose sftp-server runs as root), no permission
// bits at all on OpenSsh (the folder belongs to root, the test user may not enter it).
bool refuseFolder(TestSshServer &server, ServerKind kind, const QString &folder);

// A range stream held on the test thread; it is read on the network thread, where its reader lives.
class NetworkStream
{
public:
    explicit NetworkStream(SftpAudioStreamPtr stream);
    NetworkStream(const NetworkStream &) = delete;
    NetworkStream &operator=(const NetworkStream &) = delete;

    // The next chunk; nothing at the end. Throws the stream's failure, or when no chunk came in 30 seconds.
    QCoro::Task<std::optional<QByteArray>> next();
    // Every chunk until the end, joined.
    QCoro::Task<QByteArray> readToEnd();

private:
    std::shared_ptr<SftpAudioStream> m_stream;
};

// The names of the rows, in their order.
QStringList namesOf(const QList<BrowserEntry> &entries);

// The home folder of the OpenSSH test user.
QString testUserHome();
