#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The server refused a request with an SFTP status reply. `message` is the server's own text.
class SftpStatusError : public std::exception
{
public:
    SftpStatusError(quint32 code, const QString &message);
    const char *what() const noexcept override;

    quint32 code;
    QString message;

private:
    QByteArray m_what;
};

// A folder listing longer than the client holds in memory. It counts as a refusal of that folder: the connection
// is sound, and another attempt would only meet the same folder again. The message is meant for the user.
class SftpListingTooLong : public SftpStatusError
{
public:
    explicit SftpListingTooLong(const QString &message);
};

// A whole-file read of a file the server reports larger than the reader takes. Like a refused request it is a
// refusal of that file: the connection is sound and another attempt would meet the same size.
class SftpFileTooLarge : public SftpStatusError
{
public:
    SftpFileTooLarge(qint64 size, qint64 limit);

    qint64 size;  // what the server reports
    qint64 limit; // what the reader takes
};

// Any other failure of the SFTP client: a protocol violation, a lost connection, a missing size and the like.
class SftpError : public std::exception
{
public:
    explicit SftpError(const QString &message);
    const char *what() const noexcept override;

    QString message;

private:
    QByteArray m_what;
};

// An operation given up by its caller (SftpRequestGroup::abandon()): not a failure of the connection, which stays
// as it is.
class SftpAbandoned : public SftpError
{
public:
    SftpAbandoned();
};
