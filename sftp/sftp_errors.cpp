#include "sftp/sftp_errors.h"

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

SftpError::SftpError(const QString &message)
    : message(message)
    , m_what(message.toUtf8())
{
}

const char *SftpError::what() const noexcept
{
    return m_what.constData();
}
