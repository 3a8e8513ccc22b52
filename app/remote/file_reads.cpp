#include "app/remote/operation_runner.h"
#include "sftp/sftp_client.h"

#include <QFile>

namespace {

// Reads the whole file and closes it, also when the read fails.
QCoro::Task<QByteArray> readWholeFile(SftpClient &client, QString path, qint64 maxSize)
{
    const SftpHandle handle = co_await client.openForReading(path);
    QByteArray bytes;
    std::exception_ptr readFailure;
    try {
        bytes = co_await client.readAll(handle, maxSize);
    } catch (...) {
        readFailure = std::current_exception();
    }
    if (!readFailure) {
        co_await client.close(handle);
        co_return bytes;
    }
    try {
        co_await client.close(handle);
    } catch (...) {
        // the read's failure is the one that counts
    }
    std::rethrow_exception(readFailure);
}

} // namespace

QCoro::Task<QByteArray> SftpBrowserService::readBytes(QString path, qint64 maxSize, ReadProgress progress)
{
    Operation<QByteArray> read = [path, maxSize](RemoteSession &session) {
        return readWholeFile(session.sftp(), path, maxSize);
    };
    QByteArray bytes = co_await _run(read);
    if (progress)
        progress(bytes.size(), bytes.size());
    co_return bytes;
}

// Interim: reads the whole file, then writes it.
QCoro::Task<void> SftpBrowserService::downloadToFile(QString path, qint64 maxSize, QString target,
                                                     ReadProgress progress, std::stop_token cancel)
{
    QByteArray bytes = co_await readBytes(path, maxSize, progress);
    if (cancel.stop_requested())
        throw SftpAbandoned();
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw LocalFileError(file.errorString());
}
