#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

// A local path as the Linux side sees it (the test servers, the programs a HostProcess starts): Wine shows Linux's
// root as the Z: drive, so on Windows a "Z:" path loses its drive and takes forward slashes; a path anywhere else is
// returned as it is, as is every path on other systems.
QString linuxSidePath(const QString &path);
// Runs a Linux program to its end (through the bridge when there is one), with `input` on its standard input: its
// standard output, or nothing when it failed or took longer than 20 seconds.
std::optional<QByteArray> runOnLinuxSide(const QString &program, const QStringList &arguments,
                                         const QByteArray &input = {});
// QFile::setPermissions as the Linux side sees it: through the bridge, Linux's chmod sets the mode (a Windows program
// cannot set Unix permissions, which the test servers' users go by); otherwise QFile does.
bool setLinuxPermissions(const QString &path, QFileDevice::Permissions permissions);
// A file's size as Linux gives it (and so an SFTP server): a folder's too, which Windows gives as 0.
qint64 linuxFileSize(const QString &path);

// A Linux program that a test starts (a test server, OpenSSH's tools, ssh-keygen, openssl, ...), with the part of
// QProcess's interface the tests use. A Windows test under Wine cannot start Linux programs: when
// ORVIK_HOST_BRIDGE names a host_bridge.py ("host:port"), the program runs there, reached over TCP with the
// secret of ORVIK_HOST_BRIDGE_TOKEN; otherwise it is a plain local QProcess. Through the bridge the program gets
// the bridge's environment with the additions given here, never this process's whole environment, and Wine's
// "Z:" paths in its arguments, environment and working folder become Linux paths again.
// ForwardedErrorChannel hands the program's stderr to this process's own stderr either way.
class HostProcess : public QObject
{
    Q_OBJECT
public:
    explicit HostProcess(QObject *parent = nullptr);
    // Kills a program still running, as QProcess does.
    ~HostProcess() override;
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    // True when programs go through the bridge.
    static bool bridged();

    // Set before start().
    void setProcessChannelMode(QProcess::ProcessChannelMode mode);
    // QProcess::nullDevice() only: the tests give programs no other input file.
    void setStandardInputFile(const QString &fileName);
    void setWorkingDirectory(const QString &directory);
    // Variables added to (or replacing those of) the environment the program would get anyway.
    void setEnvironmentAdditions(const QProcessEnvironment &additions);

    void start(const QString &program, const QStringList &arguments = {});
    bool waitForStarted(int msecs = 30000);
    bool waitForReadyRead(int msecs = 30000);
    bool waitForBytesWritten(int msecs = 30000);
    bool waitForFinished(int msecs = 30000);

    qint64 write(const QByteArray &bytes);
    void closeWriteChannel();

    // Standard output (with the errors in MergedChannels).
    bool canReadLine() const;
    QByteArray readLine();
    QByteArray readAll();
    QByteArray readAllStandardOutput();
    QByteArray readAllStandardError();

    QProcess::ProcessState state() const;
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;
    QString errorString() const;
    void kill();
    void terminate();

signals:
    void readyReadStandardOutput();
    void finished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    void startLocally(const QString &program, const QStringList &arguments);
    void startThroughBridge(const QString &program, const QStringList &arguments);
    QByteArray header(const QString &program, const QStringList &arguments) const;
    void sendFrame(char type, const QByteArray &data = {});
    void takeFrames();
    void takeFrame(char type, const QByteArray &data);
    void onBridgeFinished(const QByteArray &data);
    void onBridgeLost();
    void endBridged(int exitCode, QProcess::ExitStatus status);
    bool waitUntil(const std::function<bool()> &reached, int msecs);

    // Set up before start().
    QProcess::ProcessChannelMode m_channelMode = QProcess::SeparateChannels;
    bool m_nullStdin = false;
    QString m_workingDirectory;
    QProcessEnvironment m_additions;

    std::unique_ptr<QProcess> m_local;

    std::unique_ptr<QTcpSocket> m_bridge;
    QByteArray m_received;
    QByteArray m_stdout;
    QByteArray m_stderr;
    QProcess::ProcessState m_state = QProcess::NotRunning;
    // Set once the program ran and ended; a start that failed never sets it.
    bool m_finished = false;
    bool m_broken = false;
    // Standard output arrived that no waitForReadyRead() has reported and no read has taken.
    bool m_unseenOutput = false;
    int m_exitCode = 0;
    QProcess::ExitStatus m_exitStatus = QProcess::NormalExit;
    QString m_errorString;
};
