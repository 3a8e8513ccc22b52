#include "native/file_writer.h"

#include <QCoro/QCoroFuture>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace {

// The error's description, or nothing when the file was written and took the name.
std::optional<QString> writeReplacing(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString failure = file.errorString();
        file.cancelWriting();
        return failure;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace

FileWriteError::FileWriteError(QString description)
    : description(std::move(description))
    , m_utf8(this->description.toUtf8())
{
}

QCoro::Task<void> writeWholeFile(QString path, QByteArray bytes)
{
    const std::optional<QString> failure = co_await QtConcurrent::run(writeReplacing, path, bytes);
    if (failure)
        throw FileWriteError(*failure);
}
