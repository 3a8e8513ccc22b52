// A whole-file read from other kinds of SSH server, in front of the same sftp-server, on loopback: asyncssh (SSH in
// Python) and, when /usr/sbin/dropbear is there (Debian's dropbear-bin), Dropbear, the server of many routers and
// NAS boxes. Both clients use the same cipher on each (AES-128-GCM on asyncssh; ChaCha20-Poly1305, Dropbear's
// first, on Dropbear), so the ciphers do not tell them apart. Besides the times, each client's own CPU time per
// read: on a small machine, the CPU a client spends is taken from the server.
#include "benchmarks.h"

#include "bench_measure.h"

#include "await_task.h"
#include "app/remote/sftp_browser_service.h"
#include "test_servers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr qint64 kFileSize = 100LL << 20;
constexpr int kRounds = 5;

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval &value) { return double(value.tv_sec) + double(value.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QCoro::Task<bool> readWhole(SftpBrowserService *service, QString path)
{
    bool complete = false;
    try {
        complete = (co_await service->readBytes(path, kFileSize)).size() == kFileSize;
    } catch (const SftpConnectionException &error) {
        std::printf("ours failed: %s\n", qPrintable(error.message));
    }
    co_await service->close();
    co_return complete;
}

struct Timed
{
    double seconds = 0;
    double cpu = 0;
};

std::optional<Timed> ownRound(const bench::SftpLogin &server, SecureStore &store, const QString &path)
{
    SftpBrowserService service(FilesConfig(server.host, server.port, server.username, server.password, {}), store);
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    if (!testing::await(readWhole(&service, path)))
        return std::nullopt;
    return Timed{clock.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_SELF) - cpuBefore};
}

// sshpass, ssh and sftp are reaped children once the batch ends, so their CPU time is counted by then.
std::optional<Timed> sftpRound(const bench::SftpLogin &server, const QString &path, const QString &cipher)
{
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto seconds = bench::timeSftpBatch(server, QStringLiteral("get \"%1\" /dev/null").arg(path), 120,
                                              {QStringLiteral("-o"), QStringLiteral("Ciphers=") + cipher});
    if (!seconds)
        return std::nullopt;
    return Timed{*seconds, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
}

QList<bench::ReportRow> compareOn(const QString &serverName, const bench::SftpLogin &server, const QString &cipher,
                                  SecureStore &store, const QString &path)
{
    ownRound(server, store, path); // the first large read of a process costs more than later ones
    sftpRound(server, path, cipher);
    QList<double> own, ownCpu, peer, peerCpu;
    for (int round = 0; round < kRounds; ++round) {
        const auto ours = ownRound(server, store, path);
        const auto sftp = sftpRound(server, path, cipher);
        std::printf("%s round %d: ours %s s (CPU %s s), sftp %s s (CPU %s s, sshpass and ssh included)\n",
                    qPrintable(serverName), round + 1,
                    ours ? qPrintable(QString::number(ours->seconds, 'f', 2)) : "failed",
                    ours ? qPrintable(QString::number(ours->cpu, 'f', 2)) : "-",
                    sftp ? qPrintable(QString::number(sftp->seconds, 'f', 2)) : "failed",
                    sftp ? qPrintable(QString::number(sftp->cpu, 'f', 2)) : "-");
        if (!ours || !sftp)
            continue;
        own.append(ours->seconds);
        ownCpu.append(ours->cpu);
        peer.append(sftp->seconds);
        peerCpu.append(sftp->cpu);
    }
    if (own.isEmpty())
        return {};
    const double ratio = bench::median(peer) / bench::median(own);
    const double cpuRatio = bench::median(ownCpu) > 0 ? bench::median(peerCpu) / bench::median(ownCpu) : 0;
    return {{QStringLiteral("readBytes %1 from %2 (s, with connect)").arg(bench::mebibytes(kFileSize), serverName),
             QString::number(bench::median(own), 'f', 2), QString::number(bench::median(peer), 'f', 2) + " (sftp get)",
             ratio, QStringLiteral(">= 1.0x"), ratio >= 1.0},
            {QStringLiteral("client CPU for that read (s)"), QString::number(bench::median(ownCpu), 'f', 2),
             QString::number(bench::median(peerCpu), 'f', 2) + " (sftp)", cpuRatio, QStringLiteral("-"), true}};
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The login shell of a system user, from the password database.
QString loginShell(const QString &user)
{
    QProcess getent;
    getent.start(QStringLiteral("getent"), {QStringLiteral("passwd"), user});
    getent.waitForFinished(5000);
    return QString::fromUtf8(getent.readAllStandardOutput().trimmed()).section(u':', 6);
}

// Dropbear in the foreground on 127.0.0.1, letting in the system test user with its password. Dropbear refuses a
// user whose shell is not in /etc/shells and starts sftp-server through that shell, so the test user, who has no
// login shell, gets /bin/sh while Dropbear runs and its own shell back afterwards (create-test-user.sh, which every
// test and benchmark run starts with, would put it back too).
class Dropbear
{
public:
    explicit Dropbear(QString user)
        : m_user(std::move(user))
        , m_shell(loginShell(m_user))
    {
    }

    bool start()
    {
        if (m_shell.isEmpty() || !setShell(QStringLiteral("/bin/sh")))
            return false;
        const QString key = m_folder.filePath(QStringLiteral("host_ed25519"));
        if (QProcess::execute(QStringLiteral("/usr/bin/dropbearkey"),
                              {QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-f"), key})
            != 0)
            return false;
        m_port = freeLoopbackPort();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/sbin/dropbear"),
                        {QStringLiteral("-F"), QStringLiteral("-E"), QStringLiteral("-r"), key, QStringLiteral("-p"),
                         QStringLiteral("127.0.0.1:%1").arg(m_port)});
        if (!m_process.waitForStarted(5000))
            return false;
        for (int attempt = 0; attempt < 50; ++attempt) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100))
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    ~Dropbear()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
        if (!m_shell.isEmpty())
            setShell(m_shell);
    }
    quint16 port() const { return m_port; }

private:
    bool setShell(const QString &shell)
    {
        return QProcess::execute(QStringLiteral("usermod"), {QStringLiteral("-s"), shell, m_user}) == 0;
    }

    QString m_user;
    QString m_shell;
    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace

QList<bench::ReportRow> benchmarkOtherServer(BenchContext &context)
{
    std::printf("== whole-file read of %s from other SSH servers, loopback\n", qPrintable(bench::mebibytes(kFileSize)));
    const QString path = context.files.makeFile(QStringLiteral("other-server.bin"), kFileSize);
    QList<bench::ReportRow> rows;
    TestSshServer asyncSsh;
    if (asyncSsh.start({}))
        rows += compareOn(QStringLiteral("asyncssh"),
                          {asyncSsh.host(), asyncSsh.port(), asyncSsh.username(), asyncSsh.password()},
                          QStringLiteral("aes128-gcm@openssh.com"), context.store, path);
    else
        std::printf("the asyncssh server did not start: %s\n", qPrintable(asyncSsh.lastError()));
    asyncSsh.stop();

    if (!QFile::exists(QStringLiteral("/usr/sbin/dropbear"))) {
        std::printf("no /usr/sbin/dropbear: Dropbear left out\n");
        return rows;
    }
    Dropbear dropbear(context.login.username);
    if (!dropbear.start()) {
        std::printf("Dropbear did not start\n");
        return rows;
    }
    rows += compareOn(QStringLiteral("Dropbear"), context.loginOn(dropbear.port()),
                      QStringLiteral("chacha20-poly1305@openssh.com"), context.store, path);
    return rows;
}
