#pragma once

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class SftpReadWindow;

// A stream of the chunks of one byte range of an open file, read ahead with pipelined requests.
class SftpRangeReader
{
public:
    explicit SftpRangeReader(std::shared_ptr<SftpReadWindow> window);
    // Cancels the reading.
    ~SftpRangeReader();
    SftpRangeReader(const SftpRangeReader &) = delete;
    SftpRangeReader &operator=(const SftpRangeReader &) = delete;

    // The next chunk in file order; nullopt once the length or the end of the file is reached, or after
    // cancel(). Throws on failure, and at once for a negative length.
    QCoro::Task<std::optional<QByteArray>> next();
    // Stops reading; replies still on their way are discarded.
    void cancel();

private:
    static QCoro::Task<std::optional<QByteArray>> nextChunk(std::shared_ptr<SftpReadWindow> window);

    std::shared_ptr<SftpReadWindow> m_window;
};
