#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A connection problem or a refused folder, with the complete Spanish text that screens show unchanged.
class SftpConnectionException : public std::exception
{
public:
    explicit SftpConnectionException(QString message);
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString message;

private:
    QByteArray m_utf8;
};

// A server that showed a host key other than the one remembered for its host and port.
struct HostKeyChange
{
    QString host;
    qint64 port = 0;
    QString keyType;
    QString rememberedFingerprint;
    QString offeredFingerprint;
};

// A connection refused because the server's host key is not the remembered one. Carries both keys, so that
// the user can compare them and, deliberately, trust the new one.
class HostKeyChangedException : public SftpConnectionException
{
public:
    HostKeyChangedException(QString message, HostKeyChange change)
        : SftpConnectionException(std::move(message)), change(std::move(change))
    {
    }
    const HostKeyChange change;
};

// An attempt of a remote operation that did not finish within the runner's time limit.
class SftpTimeoutError : public std::exception
{
public:
    const char *what() const noexcept override;
};
