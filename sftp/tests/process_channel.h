#pragma once

#include "channel/byte_channel.h"
#include "host_process.h"

// A ByteChannel to OpenSSH's own sftp-server, run as a local process and spoken to over its stdin and stdout.
class ProcessChannel : public ByteChannel
{
    Q_OBJECT
public:
    static QString serverProgram();

    explicit ProcessChannel(QObject *parent = nullptr);
    ~ProcessChannel() override;

    // Starts the server in `startFolder`; false, with errorString(), if it could not start.
    bool start(const QString &startFolder);
    QString errorString() const;
    // Ends the server process as a dropped connection would.
    void killServer();
    qint64 bytesReceived() const;

    void write(const QByteArray &bytes) override;
    QByteArray readAll() override;
    void close() override;
    bool isOpen() const override;

private:
    void onFinished(int exitCode, QProcess::ExitStatus status);

    HostProcess m_process;
    bool m_open = false;
    qint64 m_bytesReceived = 0;
};
