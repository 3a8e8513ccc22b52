#include "test_servers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Debian's interpreter, where python3-asyncssh lives; the first python3 on PATH may be another one.
const QString python = QStringLiteral("/usr/bin/python3");
// The system user that create-test-user.sh makes; the asyncssh server takes the same name.
const QString testUser = QStringLiteral("orviktest");

constexpr int startTimeoutMs = 15000;
constexpr int commandTimeoutMs = 10000;
// For the commands that wait on the server's side (up to 30 seconds).
constexpr int waitCommandTimeoutMs = 40000;
constexpr int stopTimeoutMs = 5000;

QString supportFile(const char *name)
{
    return QStringLiteral(ORVIK_TEST_SUPPORT_DIR "/") + QLatin1String(name);
}

QString commandName(const QJsonObject &request)
{
    return request.value(QLatin1String("cmd")).toString();
}

} // namespace

TestSshServer::TestSshServer() = default;

TestSshServer::~TestSshServer()
{
    stop();
}

bool TestSshServer::start(const Options &options)
{
    stop();
    m_options = options;
    m_lastError.clear();
    if (!m_stateDir.isValid())
        return fail(QStringLiteral("no temporary folder for the server: ") + m_stateDir.errorString());
    m_process = std::make_unique<HostProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(python, arguments());
    if (!m_process->waitForStarted(startTimeoutMs))
        return fail(QStringLiteral("could not start %1: %2").arg(python, m_process->errorString()));
    const auto line = readLine(startTimeoutMs);
    const quint16 port = line && line->startsWith("PORT ") ? line->mid(5).toUShort() : 0;
    if (port == 0) {
        stop();
        return fail(QStringLiteral("the server reported no port (its messages are on stderr)"));
    }
    m_port = port;
    if (!fetchPassword()) {
        stop();
        return false;
    }
    return true;
}

bool TestSshServer::fetchPassword()
{
    const auto reply = command({{"cmd", "password"}});
    if (!reply)
        return false; // command() has told why
    m_password = reply->value(QLatin1String("password")).toString();
    return !m_password.isEmpty() || fail(QStringLiteral("the server gave an empty password"));
}

void TestSshServer::stop()
{
    if (!m_process)
        return;
    // A closed stdin is the server's cue to end, and ends its connections and per-connection processes with it.
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(stopTimeoutMs)) {
        m_process->kill();
        m_process->waitForFinished(stopTimeoutMs);
    }
    m_process.reset();
    m_port = 0;
}

bool TestSshServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

quint16 TestSshServer::port() const
{
    return m_port;
}

QString TestSshServer::host() const
{
    return m_options.ipv6Only ? QStringLiteral("::1") : QStringLiteral("127.0.0.1");
}

QString TestSshServer::username() const
{
    return testUser;
}

QString TestSshServer::password() const
{
    return m_password;
}

QString TestSshServer::lastError() const
{
    return m_lastError;
}

bool TestSshServer::addFault(const SftpFault &fault)
{
    QJsonObject request{{"cmd", "fault"},     {"kind", fault.kind},       {"path", fault.path},
                        {"action", fault.action}, {"seconds", fault.seconds}, {"count", fault.count}};
    if (!fault.size.isEmpty())
        request.insert(QStringLiteral("size"), fault.size);
    if (!fault.message.isEmpty())
        request.insert(QStringLiteral("message"), fault.message);
    return asyncSshCommand(request).has_value();
}

bool TestSshServer::clearFaults()
{
    return asyncSshCommand({{"cmd", "clear_faults"}}).has_value();
}

bool TestSshServer::cutAt(const QString &stage, int count)
{
    return asyncSshCommand({{"cmd", "cut"}, {"stage", stage}, {"count", count}}).has_value();
}

bool TestSshServer::misbehaveSessions(const QString &behaviour, int count, qint64 stderrBytes)
{
    return asyncSshCommand({{"cmd", "session"}, {"behaviour", behaviour}, {"count", count}, {"bytes", stderrBytes}})
        .has_value();
}

QByteArray TestSshServer::shellLine()
{
    return QByteArrayLiteral("\x1b[1;31mThis account is currently not available.\x1b[0m\r\n");
}

bool TestSshServer::newHostKey()
{
    return asyncSshCommand({{"cmd", "new_host_key"}}).has_value();
}

bool TestSshServer::dropAll()
{
    return command({{"cmd", "drop_all"}}).has_value();
}

bool TestSshServer::resetAll()
{
    return asyncSshCommand({{"cmd", "drop_all"}, {"reset", true}}).has_value();
}

int TestSshServer::acceptedConnections()
{
    const auto reply = command({{"cmd", "stats"}});
    return reply ? reply->value(QLatin1String("connections")).toInt(-1) : -1;
}

int TestSshServer::requestCount(const QString &kind)
{
    const auto reply = asyncSshCommand({{"cmd", "stats"}});
    return reply ? reply->value(QLatin1String("requests")).toObject().value(kind).toInt(0) : -1;
}

bool TestSshServer::waitForRequests(const QString &kind, int count)
{
    const auto reply = asyncSshCommand({{"cmd", "wait_requests"}, {"kind", kind}, {"count", count}}, waitCommandTimeoutMs);
    return reply && reply->value(QLatin1String("reached")).toBool();
}

QStringList TestSshServer::serverLog()
{
    if (m_options.kind != Kind::OpenSsh) {
        fail(QStringLiteral("the log needs the OpenSSH server"));
        return {};
    }
    const auto reply = command({{"cmd", "log"}});
    QStringList lines;
    for (const QJsonValue &line : reply ? reply->value(QLatin1String("lines")).toArray() : QJsonArray())
        lines.append(line.toString());
    return lines;
}

QString TestSshServer::hostKeyFingerprint(const QString &keyType)
{
    const auto reply = command({{"cmd", "host_key"}});
    return reply ? reply->value(QLatin1String("fingerprints")).toObject().value(keyType).toString() : QString();
}

std::optional<QJsonObject> TestSshServer::asyncSshCommand(const QJsonObject &request, int timeoutMs)
{
    if (m_options.kind != Kind::AsyncSsh) {
        fail(commandName(request) + QStringLiteral(" needs the asyncssh server"));
        return std::nullopt;
    }
    return command(request, timeoutMs);
}

// One command line out, one reply line back: the server writes nothing else after its PORT line.
std::optional<QJsonObject> TestSshServer::command(const QJsonObject &request, int timeoutMs)
{
    if (!isRunning()) {
        fail(QStringLiteral("the server is not running"));
        return std::nullopt;
    }
    m_process->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_process->waitForBytesWritten(commandTimeoutMs);
    const auto line = readLine(timeoutMs);
    if (!line) {
        fail(QStringLiteral("no answer to ") + commandName(request));
        return std::nullopt;
    }
    const QJsonObject reply = QJsonDocument::fromJson(*line).object();
    if (!reply.value(QLatin1String("ok")).toBool()) {
        fail(commandName(request) + QStringLiteral(": ") + reply.value(QLatin1String("error")).toString(
                 QString::fromUtf8(*line)));
        return std::nullopt;
    }
    return reply;
}

std::optional<QByteArray> TestSshServer::readLine(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process->canReadLine()) {
        if (m_process->state() != QProcess::Running || deadline.hasExpired())
            return std::nullopt;
        m_process->waitForReadyRead(int(deadline.remainingTime()));
    }
    return m_process->readLine().trimmed();
}

QStringList TestSshServer::arguments() const
{
    if (m_options.kind == Kind::OpenSsh) {
        QStringList arguments{supportFile("sshd_listener.py"), QStringLiteral("--dir"),
                              m_stateDir.filePath(QStringLiteral("sshd")), QStringLiteral("--variant"),
                              m_options.variant, QStringLiteral("--user"), testUser,
                              QStringLiteral("--login"), m_options.login};
        if (!m_options.authorizedKeys.isEmpty())
            arguments << QStringLiteral("--authorized-keys") << m_options.authorizedKeys;
        if (m_options.maxAuthTries > 0)
            arguments << QStringLiteral("--max-auth-tries") << QString::number(m_options.maxAuthTries);
        if (m_options.ipv6Only)
            arguments << QStringLiteral("--ipv6-only");
        return arguments;
    }
    QStringList arguments{supportFile("sftp_test_server.py"),
                          QStringLiteral("--root"), m_options.root.isEmpty() ? QDir::tempPath() : m_options.root,
                          QStringLiteral("--user"), testUser,
                          QStringLiteral("--state-dir"), m_stateDir.filePath(QStringLiteral("asyncssh"))};
    if (m_options.kbdIntOnly)
        arguments << QStringLiteral("--kbdint-only");
    return arguments;
}

void startWithPassword(HostProcess &process, const QString &password, const QString &program,
                       const QStringList &arguments)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("SSHPASS"), password);
    process.setEnvironmentAdditions(environment);
    process.start(QStringLiteral("sshpass"), QStringList{QStringLiteral("-e"), program} + arguments);
}

void startWithPassword(QProcess &process, const QString &password, const QString &program,
                       const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSHPASS"), password);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("sshpass"), QStringList{QStringLiteral("-e"), program} + arguments);
}

bool TestSshServer::fail(const QString &message)
{
    m_lastError = message;
    return false;
}
