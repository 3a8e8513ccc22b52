/*
 * Turns the slices of a shared read window into byte arrays, one per call, until the window
 * reports its end.
 */
#include "sftp/sftp_range_reader.h"

#include "sftp/sftp_read_window.h"

SftpRangeReader::SftpRangeReader(std::shared_ptr<SftpReadWindow> window)
    : m_window(std::move(window))
{
}

SftpRangeReader::~SftpRangeReader()
{
    m_window->cancel();
}

QCoro::Task<std::optional<QByteArray>> SftpRangeReader::next()
{
    // The static coroutine holds the window itself, so a pending call does not depend on this
    // reader staying alive.
    return nextChunk(m_window);
}

QCoro::Task<std::optional<QByteArray>> SftpRangeReader::nextChunk(std::shared_ptr<SftpReadWindow> window)
{
    const auto slice = co_await SftpReadWindow::next(std::move(window));
    if (!slice)
        co_return std::nullopt;
    co_return slice->toByteArray();
}

void SftpRangeReader::cancel()
{
    m_window->cancel();
}
