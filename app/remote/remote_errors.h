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

// An attempt of a remote operation that did not finish within the runner's time limit.
class SftpTimeoutError : public std::exception
{
public:
    const char *what() const noexcept override;
};
