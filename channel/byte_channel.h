#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// A bidirectional byte pipe that the SFTP client speaks through: an SSH channel running the "sftp"
// subsystem in the app, or a local sftp-server process in the tests. It lives on one thread, the same
// as the client that uses it, and never blocks.
class ByteChannel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~ByteChannel() override = default;

    // Queues the bytes for sending; they go out as the peer accepts them.
    virtual void write(const QByteArray &bytes) = 0;
    // Takes every byte received so far.
    virtual QByteArray readAll() = 0;
    // Ends the pipe at once; emits closed() if it was open.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The reader has asked its peer for about this many bytes that have not arrived yet. A pipe with flow control
    // keeps room for them, so that the peer is never held back by a window smaller than what was asked for.
    virtual void expectIncoming(qint64 bytes) { Q_UNUSED(bytes); }

signals:
    // New bytes can be taken with readAll().
    void readyRead();
    // The pipe has ended (closed by either side, or failed); reason is a human-readable text.
    void closed(const QString &reason);
};
