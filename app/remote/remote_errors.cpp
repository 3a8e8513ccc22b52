/*
 * Builds the failures' texts and picks the one to show. Each text is also kept as UTF-8, since
 * what() returns a pointer that must outlive the call.
 */
#include "app/remote/remote_errors.h"

SftpConnectionException::SftpConnectionException(QString text)
    : message(std::move(text))
    , m_utf8(message.toUtf8())
{
}

PlainMessageError::PlainMessageError(QString text)
    : text(std::move(text))
    , m_utf8(this->text.toUtf8())
{
}

QString describeFailure(const std::exception_ptr &failure, const QString &prefix)
{
    try {
        // Rethrown to recover its type; the specific handlers must precede std::exception, their
        // base.
        std::rethrow_exception(failure);
    } catch (const SftpConnectionException &error) {
        return error.message;
    } catch (const PlainMessageError &error) {
        return error.text;
    } catch (const std::exception &error) {
        return prefix + QString::fromUtf8(error.what());
    } catch (...) {
        return prefix + QStringLiteral("fallo desconocido");
    }
}

const char *SftpTimeoutError::what() const noexcept
{
    return "la operación no terminó en 10 segundos";
}

LocalFileError::LocalFileError(QString text)
    : description(std::move(text))
    , m_utf8(description.toUtf8())
{
}
