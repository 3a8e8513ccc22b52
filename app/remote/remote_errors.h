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

// A failure a screen detects itself, carrying nothing but the final text the screen shows unchanged.
class PlainMessageError : public std::exception
{
public:
    explicit PlainMessageError(QString text);
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString text;

private:
    QByteArray m_utf8;
};

// The text a screen shows for a failure: the complete text of an SftpConnectionException or a PlainMessageError
// unchanged, anything else after the screen's own prefix ("Error: ", "No se pudo leer el archivo: ", ...).
QString describeFailure(const std::exception_ptr &failure, const QString &prefix);

// A connection that could not be made at all: no TCP connection to the host and port.
class ServerUnreachableException : public SftpConnectionException
{
public:
    using SftpConnectionException::SftpConnectionException;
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

// A local file that could not be written (a download's target), with the system's own description.
class LocalFileError : public std::exception
{
public:
    explicit LocalFileError(QString description);
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString description;

private:
    QByteArray m_utf8;
};
