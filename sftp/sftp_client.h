#pragma once

#include "sftp/sftp_attributes.h"
#include "sftp/sftp_reply_future.h"
#include "sftp/sftp_transport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class ByteChannel;
class SftpRangeReader;

// An open remote file as this client hands it out; it stays unique even when the server reuses its own handles.
using SftpHandle = QByteArray;

// An SFTP version 3 client over a ByteChannel. Any number of operations run at once; their requests are
// written as they are made and the replies matched by id. Refused requests throw SftpStatusError, every other
// failure SftpError; a protocol violation or a closed channel fails every pending operation.
class SftpClient : public QObject
{
    Q_OBJECT
public:
    // What one listing may hold, counted as the server sends it ("." and ".." included): a bound on the memory
    // a hostile or broken server can make the client take, and an end to a listing that never ends.
    static constexpr qsizetype maxListingEntries = 100000;
    // The UTF-16 units of all names of one listing together, 16 MiB.
    static constexpr qsizetype maxListingNameUnits = 8 * 1024 * 1024;

    // Does not take ownership of the channel.
    explicit SftpClient(ByteChannel *channel, QObject *parent = nullptr);
    // Pending operations fail with SftpError before the client is gone.
    ~SftpClient() override;

    // The version exchange; must finish before any other operation.
    QCoro::Task<void> initialize();
    QCoro::Task<QString> realpath(const QString &path);
    // Follows symbolic links.
    QCoro::Task<SftpAttributes> stat(const QString &path);
    // Every entry in the server's order, "." and ".." included. Entries whose name cannot be a name in a folder
    // (empty, or holding "/" or U+0000) are left out. A listing over the limits above fails with
    // SftpListingTooLong. The caller may give it up through group (SftpRequestGroup::abandon()): it then fails with
    // SftpAbandoned at once, and the folder's handle is closed.
    QCoro::Task<QList<SftpEntry>> listDirectory(const QString &path, SftpPriority priority = SftpPriority::Normal,
                                                std::shared_ptr<SftpRequestGroup> group = {});
    QCoro::Task<SftpHandle> openForReading(const QString &path);
    // From offset 0 to the size the server reports, or to the end of the file if that comes first. A reported
    // size above maxSize fails with SftpFileTooLarge before anything is read, so at most maxSize bytes are held.
    QCoro::Task<QByteArray> readAll(const SftpHandle &handle, qint64 maxSize);
    // Each chunk of a whole file, in file order, and the size the server reported for it.
    using ChunkSink = std::function<void(QByteArrayView chunk, qint64 size)>;
    // The same read, with the chunks handed to sink as they come instead of held: at most the read window is in
    // memory. What sink throws ends the read.
    QCoro::Task<void> readAll(const SftpHandle &handle, qint64 maxSize, ChunkSink sink);
    // Nothing is read until the reader's next() is called.
    std::unique_ptr<SftpRangeReader> readRange(const SftpHandle &handle, qint64 offset, qint64 length);
    // A second close of the same handle does nothing.
    QCoro::Task<void> close(const SftpHandle &handle);
    // Fails every pending operation with SftpError(reason) and closes the channel.
    void shutdown(const QString &reason);
    bool isOpen() const;

    // The length of each READ request: 32 KiB, or what the server's limits allow.
    quint32 readChunkSize() const;

private:
    friend class SftpReadWindow;

    // The size fstat reports for an open file, refused when above maxSize.
    QCoro::Task<quint64> sizeForReading(QByteArray remote, qint64 maxSize);

    SftpReplyFuture sendRead(const SftpHandle &handle, quint64 offset, quint32 length, bool opensRead);

    QCoro::Task<void> applyServerLimits();
    QCoro::Task<QList<SftpEntry>> readDirectory(QByteArray remoteHandle, SftpPriority priority,
                                                std::shared_ptr<SftpRequestGroup> group);
    SftpReplyFuture sendPathRequest(quint8 type, quint8 replyType, const QString &path,
                                    SftpPriority priority = SftpPriority::Normal,
                                    std::shared_ptr<SftpRequestGroup> group = {});
    void closeWithoutWaiting(const QByteArray &remoteHandle, SftpPriority priority);
    SftpHandle registerHandle(const QByteArray &remoteHandle);
    QByteArray remoteHandle(const SftpHandle &handle) const;
    void ensureInitialized() const;

    SftpTransport m_transport;
    bool m_initialized = false;
    quint32 m_readChunkSize;
    QHash<QByteArray, QByteArray> m_extensions;
    QHash<SftpHandle, QByteArray> m_remoteHandles;
    quint64 m_handleSerial = 0;
};
