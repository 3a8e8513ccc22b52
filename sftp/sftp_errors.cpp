/*
 * Builds the exceptions of the SFTP client in two families, refusals with a status code and all
 * other failures. Each base keeps a UTF-8 copy of its message, because what() returns a pointer
 * that must outlive the call.
 */
#include "sftp/sftp_errors.h"

#include "channel/link_failures.h"
#include "sftp/sftp_packet.h"

SftpStatusError::SftpStatusError(quint32 code, const QString &message)
    : code(code)
    , message(message)
    , m_what(message.toUtf8())
{
}

const char *SftpStatusError::what() const noexcept
{
    return m_what.constData();
}

// The Failure code is set here, so handlers of SftpStatusError catch this too.
SftpListingTooLong::SftpListingTooLong(const QString &message)
    : SftpStatusError(SftpStatusCode::Failure, message)
{
}

SftpFileTooLarge::SftpFileTooLarge(qint64 size, qint64 limit)
    : SftpStatusError(SftpStatusCode::Failure,
                      QStringLiteral("el archivo ocupa %1 bytes, más de los %2 que se leen").arg(size).arg(limit))
    , size(size)
    , limit(limit)
{
}

SftpError::SftpError(const QString &message)
    : message(message)
    , m_what(message.toUtf8())
{
}

const char *SftpError::what() const noexcept
{
    return m_what.constData();
}

SftpAbandoned::SftpAbandoned()
    : SftpError(linkFailureText(LinkFailure::OperationAbandoned))
{
}
