#pragma once

#include "sftp/sftp_reply_future.h"

#include <QByteArray>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <optional>

class SftpClient;

// Reads one byte range of an open file with a window of pipelined READs: as many bytes in flight as the
// connection's pacing asks for (bandwidth × delay, bounded), short reads asked again for their remainder, and the
// chunks out in file order. Requests go out only as the reader takes chunks, so a slow reader holds no more than
// the window.
class SftpReadWindow
{
public:
    SftpReadWindow(SftpClient *client, QByteArray handle, qint64 offset, qint64 length);

    // The next chunk, or nullopt at the end of the range, at the end of the file or after cancel().
    // Static, so that a window dropped by its owner stays alive until a pending call has finished.
    static QCoro::Task<std::optional<SftpByteSlice>> next(std::shared_ptr<SftpReadWindow> self);
    // Stops reading; replies still on their way are discarded.
    void cancel();

private:
    struct Read
    {
        quint64 offset = 0;
        quint32 length = 0;
        SftpReplyFuture reply;
    };

    void fill();
    void push(Read read, bool atFront);
    Read popFront();
    Read request(quint64 offset, quint32 length);
    std::optional<SftpByteSlice> accept(const Read &read, SftpReply reply);
    void finish();

    QPointer<SftpClient> m_client;
    QByteArray m_handle;
    qint64 m_length;
    quint64 m_nextOffset;
    quint64 m_end;
    quint32 m_chunkSize;
    std::deque<Read> m_outstanding;
    quint64 m_outstandingBytes = 0;
    std::optional<SftpReplyFuture> m_firstReply; // the reply that other reads make way for
    bool m_finished = false;
    bool m_busy = false;
};
