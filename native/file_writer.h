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

// Puts the file at `source` under the name `target`, replacing whatever is there only once complete: renamed when
// both are on one volume, else copied into a new file beside `target` that then replaces it. `source` is gone
// afterwards when this succeeds and stays when it throws FileWriteError. Runs on a worker thread.
QCoro::Task<void> placeFile(QString source, QString target);
