#include "app/remote/remote_errors.h"

SftpConnectionException::SftpConnectionException(QString text)
    : message(std::move(text))
    , m_utf8(message.toUtf8())
{
}

const char *SftpTimeoutError::what() const noexcept
{
    return "la operación no terminó en 10 segundos";
}
