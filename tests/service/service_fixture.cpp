/*
 * Builds what the service tests run against: a folder tree on the Linux side, a server of either
 * kind, a service configured for it, and a reader that pulls audio chunks through the network
 * thread. The server comes first, since configFor and serviceFor take host, port and login from
 * it. Names and links that Windows cannot make are created by commands on the Linux side, so that
 * the server sees them as intended.
 */
#include "service_fixture.h"

#include "ssh/network_thread.h"
#include "app/remote/sftp_browser_service.h"
#include "test_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace {

// The error text in arrivedChunk repeats this number, so change both together.
constexpr auto chunkWait = std::chrono::seconds(30);

// Mode 0755: others may list and enter, but not write.
const QFileDevice::Permissions openToAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Asks the network thread for the stream's next chunk. Its callers await it themselves: built by MinGW-w64's GCC 12,
// a coroutine of its own between them and the stream overwrote its caller's frame after the first chunk.
QFuture<std::optional<QByteArray>> startNextChunk(const std::shared_ptr<SftpAudioStream> &stream)
{
    // The lambda holds its own shared pointer, which keeps the stream alive while the request is
    // pending.
    auto next = [stream]() { return stream->next(); };
    return NetworkThread::start(std::move(next));
}

// The outer optional is empty when the wait ran out, which throws; the inner one is empty at the
// end of the stream and is returned as it is.
std::optional<QByteArray> arrivedChunk(const std::optional<std::optional<QByteArray>> &arrived)
{
    if (!arrived)
        throw std::runtime_error("no chunk within 30 seconds");
    return *arrived;
}

// A name Windows cannot hold: under Wine it would reach Linux changed, so the Linux side makes it.
bool madeOnTheLinuxSide(const QString &relative)
{
    // The slash is left out because relative paths such as "sub/f" use it as separator.
    static const QRegularExpression reservedOnWindows(QStringLiteral(R"([<>:"|?*\\])"));
    return HostProcess::bridged() && relative.contains(reservedOnWindows);
}

} // namespace

const char *kindName(ServerKind kind)
{
    return kind == ServerKind::AsyncSsh ? "asyncssh" : "openssh";
}

// Returns the row with the kind already filled in, so a caller with more columns streams the rest
// in order. The suffix must not be null; an empty one gives "openssh" without a trailing blank.
QTestData &kindRow(ServerKind kind, const char *suffix)
{
    if (*suffix == '\0')
        return QTest::addRow("%s", kindName(kind)) << kind;
    return QTest::addRow("%s %s", kindName(kind), suffix) << kind;
}

void bothKinds()
{
    QTest::addColumn<ServerKind>("kind");
    kindRow(ServerKind::AsyncSsh, "");
    kindRow(ServerKind::OpenSsh, "");
}

// m_root is computed from m_dir, so m_dir must be declared first in the class. The canonical path
// has links resolved, to match what a server reports for the folder.
RemoteTree::RemoteTree()
    : m_dir(QStringLiteral("/tmp/orvik-service-XXXXXX"))
    , m_root(linuxSidePath(QFileInfo(m_dir.path()).canonicalFilePath()))
{
    // Temporary folders are made for their owner alone, which would shut out a server logged in as
    // another user.
    setLinuxPermissions(m_root, openToAll);
}

bool RemoteTree::isValid() const
{
    return m_dir.isValid() && !m_root.isEmpty();
}

QString RemoteTree::path(const QString &relative) const
{
    return relative.isEmpty() ? m_root : m_root + u'/' + relative;
}

// Missing parents are created too, but the permissions are set on the last folder alone.
void RemoteTree::folder(const QString &relative) const
{
    if (madeOnTheLinuxSide(relative))
        runOnLinuxSide(QStringLiteral("mkdir"), {QStringLiteral("-p"), QStringLiteral("--"), path(relative)});
    else
        QDir().mkpath(path(relative));
    setLinuxPermissions(path(relative), openToAll);
}

// The parent folder must exist already: call folder("sub") before file("sub/f").
void RemoteTree::file(const QString &relative, const QByteArray &bytes) const
{
    if (madeOnTheLinuxSide(relative)) {
        // The second "sh" becomes $0 and the path $1. Quoted as an argument, the path keeps its
        // special characters, and the content arrives through standard input.
        runOnLinuxSide(QStringLiteral("sh"),
                       {QStringLiteral("-c"), QStringLiteral(R"(cat > "$1")"), QStringLiteral("sh"), path(relative)},
                       bytes);
        return;
    }
    QFile out(path(relative));
    if (out.open(QIODevice::WriteOnly))
        out.write(bytes);
}

void RemoteTree::file(const QString &relative, qint64 size, char fill) const
{
    file(relative, QByteArray(size, fill));
}

// The target is stored as given, not placed under the root, so a relative one is resolved from the
// link's own folder.
void RemoteTree::symlink(const QString &relative, const QString &target) const
{
    // On Windows QFile::link makes a shortcut file, which the server would list as a plain file.
    if (HostProcess::bridged()) {
        runOnLinuxSide(QStringLiteral("ln"), {QStringLiteral("-s"), QStringLiteral("--"), target, path(relative)});
        return;
    }
    QFile::link(target, path(relative));
}

QString openSshVariant()
{
    const QString named = qEnvironmentVariable("ORVIK_TEST_OPENSSH_VARIANT");
    return named.isEmpty() ? QStringLiteral("default") : named;
}

// The variant concerns OpenSSH alone, so a run with a named variant does not repeat the asyncssh
// cases.
bool kindRunsHere(ServerKind kind)
{
    return kind == ServerKind::OpenSsh || openSshVariant() == QLatin1String("default");
}

bool startServer(TestSshServer &server, ServerKind kind, const QString &root)
{
    TestSshServer::Options options;
    options.kind = kind;
    options.root = root;
    options.variant = openSshVariant();
    return server.start(options);
}

// Only nullopt falls back to the server's password; an empty string is passed on as the password.
FilesConfig configFor(const TestSshServer &server, const QString &startDir, const std::optional<QString> &password)
{
    return FilesConfig(server.host(), server.port(), server.username(), password.value_or(server.password()),
                       startDir);
}

std::unique_ptr<SftpBrowserService> serviceFor(const TestSshServer &server, const QString &startDir)
{
    return std::make_unique<SftpBrowserService>(configFor(server, startDir), freshStore());
}

// asyncssh is told to refuse opendir, while for OpenSSH the folder loses all its permission bits.
// Call it after the folder is made, since RemoteTree::folder would open it again.
bool refuseFolder(TestSshServer &server, ServerKind kind, const QString &folder)
{
    if (kind == ServerKind::AsyncSsh)
        return server.addFault({QStringLiteral("opendir"), folder, QStringLiteral("refuse"), 0, 0});
    return setLinuxPermissions(folder, {});
}

NetworkStream::NetworkStream(SftpAudioStreamPtr stream)
    : m_stream(std::move(stream))
{
}

QCoro::Task<std::optional<QByteArray>> NetworkStream::next()
{
    QFuture<std::optional<QByteArray>> chunk = startNextChunk(m_stream);
    co_return arrivedChunk(co_await awaitFor(chunk, chunkWait));
}

QCoro::Task<QByteArray> NetworkStream::readToEnd()
{
    // A copy in the coroutine's frame keeps the stream alive across the waits, even if this object
    // is gone by then.
    const std::shared_ptr<SftpAudioStream> stream = m_stream;
    QByteArray bytes;
    for (;;) {
        QFuture<std::optional<QByteArray>> chunk = startNextChunk(stream);
        const std::optional<QByteArray> arrived = arrivedChunk(co_await awaitFor(chunk, chunkWait));
        // An absent chunk ends the loop; a present but empty one does not. The 30 seconds apply to
        // each chunk, not to the whole read.
        if (!arrived)
            break;
        bytes += *arrived;
    }
    co_return bytes;
}

QStringList namesOf(const QList<BrowserEntry> &entries)
{
    QStringList names;
    for (const BrowserEntry &entry : entries)
        names.append(entry.name);
    return names;
}

QString testUserHome()
{
    HostProcess getent;
    getent.start(QStringLiteral("getent"), {QStringLiteral("passwd"), QStringLiteral("orviktest")});
    getent.waitForFinished();
    const QList<QByteArray> fields = getent.readAllStandardOutput().trimmed().split(':');
    // A passwd entry is name:password:uid:gid:comment:home:shell, so the home is field 5 counting
    // from 0. An unknown user gives no output, hence a single field and an empty result.
    return fields.size() > 5 ? QString::fromUtf8(fields.at(5)) : QString();
}
