#include "app/remote/operation_runner.h"
#include "sftp/sftp_client.h"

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

QCoro::Task<QByteArray> SftpBrowserService::readBytes(QString path, qint64 maxSize)
{
    Operation<QByteArray> read = [path, maxSize](RemoteSession &session) {
        return readWholeFile(session.sftp(), path, maxSize);
    };
    QByteArray bytes = co_await _run(read);
    co_return bytes;
}
