#include "app/remote/read_runner.h"
#include "sftp/large_buffer.h"
#include "sftp/sftp_client.h"

#include <QFile>

namespace {

// A size from the server is trusted for one up-front allocation only up to this; larger files grow as they come.
constexpr qint64 kLargestReservation = 256 * 1024 * 1024;

// Reads the whole file into sink and closes it, also when the read fails.
QCoro::Task<void> readWholeFile(SftpClient &client, QString path, qint64 maxSize, SftpClient::ChunkSink sink)
{
    const SftpHandle handle = co_await client.openForReading(path);
    std::exception_ptr readFailure;
    try {
        co_await client.readAll(handle, maxSize, std::move(sink));
    } catch (...) {
        readFailure = std::current_exception();
    }
    if (!readFailure) {
        co_await client.close(handle);
        co_return;
    }
    try {
        co_await client.close(handle);
    } catch (...) {
        // the read's failure is the one that counts
    }
    std::rethrow_exception(readFailure);
}

// One attempt of readBytes: the file into memory.
QCoro::Task<QByteArray> readIntoMemory(RemoteSession &session, QString path, qint64 maxSize,
                                       std::shared_ptr<ReadAttempt> attempt)
{
    QByteArray content;
    bool reserved = false;
    const SftpClient::ChunkSink keep = [&content, &reserved, &attempt](QByteArrayView chunk, qint64 size) {
        attempt->throwIfAbandoned();
        if (!reserved)
            content = reserveLargeBuffer(qsizetype(std::min(size, kLargestReservation)));
        reserved = true;
        content.append(chunk);
        attempt->arrived(content.size(), size);
    };
    co_await readWholeFile(session.sftp(), path, maxSize, keep);
    co_return content;
}

// One attempt of downloadToFile: the file written to `target` from its first byte, chunk by chunk as it comes. A
// write of one chunk into the system's cache is short enough for the network thread. The attempt, once given up,
// closes the file at once, so that the caller may remove it (Windows removes no open file) and a later attempt may
// start it again.
QCoro::Task<qint64> readIntoFile(RemoteSession &session, QString path, qint64 maxSize, QString target,
                                 std::shared_ptr<ReadAttempt> attempt)
{
    auto file = std::make_shared<QFile>(target);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw LocalFileError(file->errorString());
    attempt->onAbandon([weakFile = std::weak_ptr<QFile>(file)] {
        if (const auto open = weakFile.lock())
            open->close();
    });
    qint64 written = 0;
    const SftpClient::ChunkSink write = [&file, &written, &attempt](QByteArrayView chunk, qint64 size) {
        attempt->throwIfAbandoned();
        if (file->write(chunk.data(), chunk.size()) != chunk.size())
            throw LocalFileError(file->errorString());
        written += chunk.size();
        attempt->arrived(written, size);
    };
    co_await readWholeFile(session.sftp(), path, maxSize, write);
    file->close();
    co_return written;
}

} // namespace

// A second attempt reads from the first byte again, into memory as into the file: resuming would trust that a
// file of the same size and modification time holds the same bytes, and SFTP's times have whole seconds only.
QCoro::Task<QByteArray> SftpBrowserService::readBytes(QString path, qint64 maxSize, ReadProgress progress)
{
    ReadOperation<QByteArray> read = [path, maxSize](RemoteSession &session, std::shared_ptr<ReadAttempt> attempt) {
        return readIntoMemory(session, path, maxSize, std::move(attempt));
    };
    QByteArray bytes = co_await _runRead(read, std::move(progress), std::stop_token());
    co_return bytes;
}

QCoro::Task<void> SftpBrowserService::downloadToFile(QString path, qint64 maxSize, QString target,
                                                     ReadProgress progress, std::stop_token cancel)
{
    ReadOperation<qint64> download = [path, maxSize, target](RemoteSession &session,
                                                             std::shared_ptr<ReadAttempt> attempt) {
        return readIntoFile(session, path, maxSize, target, std::move(attempt));
    };
    co_await _runRead(download, std::move(progress), std::move(cancel));
}
