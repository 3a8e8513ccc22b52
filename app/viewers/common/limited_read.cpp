/*
 * Reads a remote file whole under a size limit and words both refusals alike, whether the listed
 * size or the read itself shows the file to be too large.
 */
#include "app/viewers/common/limited_read.h"

#include "app/remote/sftp_browser_service.h"
#include "app/viewers/common/viewer_errors.h"
#include "sftp/sftp_errors.h"

#include <optional>

QCoro::Task<QByteArray> readWithinLimit(std::shared_ptr<SftpBrowserService> service, QString path, qint64 listedSize,
                                        qint64 limit, QString tooLargePrefix,
                                        std::function<void(qint64, qint64)> progress)
{
    refuseAbove(listedSize, limit, tooLargePrefix);
    std::optional<qint64> reportedSize;
    try {
        QByteArray bytes = co_await service->readBytes(path, limit, std::move(progress));
        co_return bytes;
    } catch (const SftpFileTooLarge &refusal) {
        reportedSize = refusal.size;
    }
    // Reached only through the handler above: a finished read has returned and other exceptions
    // pass straight to the caller, so reportedSize holds a value here.
    throw PlainMessageError(tooLargeText(tooLargePrefix, *reportedSize));
}
