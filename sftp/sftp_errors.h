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
