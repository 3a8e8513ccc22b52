#include "native/file_writer.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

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

// A rename that never copies: it fails across volumes, where the target could not be replaced in one step.
bool renameReplacing(const QString &source, const QString &target)
{
#ifdef _WIN32
    const QString from = QDir::toNativeSeparators(source);
    const QString to = QDir::toNativeSeparators(target);
    return MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()), reinterpret_cast<const wchar_t *>(to.utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        != 0;
#else
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
#endif
}

// The error's description, or nothing when the copy was written and took the name.
std::optional<QString> copyReplacing(const QString &source, const QString &target)
{
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        return from.errorString();
    QSaveFile to(target);
    if (!to.open(QIODevice::WriteOnly))
        return to.errorString();
    constexpr qint64 chunk = 1 << 20;
    while (!from.atEnd()) {
        const QByteArray bytes = from.read(chunk);
        if (bytes.isEmpty() && from.error() != QFileDevice::NoError) {
            to.cancelWriting();
            return from.errorString();
        }
        if (to.write(bytes) != bytes.size()) {
            const QString failure = to.errorString();
            to.cancelWriting();
            return failure;
        }
    }
    if (!to.commit())
        return to.errorString();
    return std::nullopt;
}

std::optional<QString> moveReplacing(const QString &source, const QString &target)
{
    // A file that was there keeps its permissions, as a copy through QSaveFile would.
    if (QFile::exists(target))
        QFile::setPermissions(source, QFile::permissions(target));
    if (renameReplacing(source, target))
        return std::nullopt;
    std::optional<QString> failure = copyReplacing(source, target);
    if (!failure)
        QFile::remove(source);
    return failure;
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

QCoro::Task<void> placeFile(QString source, QString target)
{
    const std::optional<QString> failure = co_await QtConcurrent::run(moveReplacing, source, target);
    if (failure)
        throw FileWriteError(*failure);
}
