/*
 * Runs sftp-server as a child process and presents its output and its end as those of a
 * ByteChannel. m_open turns true in start() and false in either close() or onFinished(), whichever
 * comes first; the other then returns early, so closed() is emitted once.
 */
#include "process_channel.h"

QString ProcessChannel::serverProgram()
{
    return QStringLiteral("/usr/lib/openssh/sftp-server");
}

ProcessChannel::ProcessChannel(QObject *parent)
    : ByteChannel(parent)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &HostProcess::readyReadStandardOutput, this, &ByteChannel::readyRead);
    connect(&m_process, &HostProcess::finished, this, &ProcessChannel::onFinished);
}

ProcessChannel::~ProcessChannel()
{
    // Disconnected first, because waitForFinished() can deliver finished(), and onFinished() would
    // then emit closed() from an object being destroyed.
    m_process.disconnect(this);
    m_process.kill();
    m_process.waitForFinished();
}

bool ProcessChannel::start(const QString &startFolder)
{
    m_process.start(serverProgram(), {QStringLiteral("-d"), startFolder});
    m_open = m_process.waitForStarted();
    return m_open;
}

QString ProcessChannel::errorString() const
{
    return m_process.errorString();
}

void ProcessChannel::killServer()
{
    // The signals stay connected, so the death arrives through onFinished() and closed() says
    // "sftp-server died".
    m_process.kill();
}

qint64 ProcessChannel::bytesReceived() const
{
    return m_bytesReceived;
}

void ProcessChannel::write(const QByteArray &bytes)
{
    if (m_open)
        m_process.write(bytes);
}

QByteArray ProcessChannel::readAll()
{
    QByteArray bytes = m_process.readAllStandardOutput();
    m_bytesReceived += bytes.size();
    return bytes;
}

void ProcessChannel::close()
{
    if (!m_open)
        return;
    m_open = false;
    // Without this, output and the end of the killed process would still be reported after the
    // close.
    m_process.disconnect(this);
    m_process.kill();
    emit closed(QStringLiteral("the channel to sftp-server was closed"));
}

bool ProcessChannel::isOpen() const
{
    return m_open;
}

void ProcessChannel::onFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!m_open)
        return;
    m_open = false;
    emit closed(status == QProcess::CrashExit ? QStringLiteral("sftp-server died")
                                              : QStringLiteral("sftp-server exited with code %1").arg(exitCode));
}
