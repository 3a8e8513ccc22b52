#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <exception>

// A file that could not be written, with the system's own description.
class FileWriteError : public std::exception
{
public:
    explicit FileWriteError(QString description);
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString description;

private:
    QByteArray m_utf8;
};

// Writes the bytes to `path` on a worker thread: into a new file beside it that then replaces it, so a failed
// write leaves whatever was there before. Throws FileWriteError.
QCoro::Task<void> writeWholeFile(QString path, QByteArray bytes);
