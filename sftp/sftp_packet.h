#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Message types and constants of SFTP version 3 (draft-ietf-secsh-filexfer-02).
namespace SftpType {
enum : quint8 {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Fstat = 8,
    Opendir = 11,
    Readdir = 12,
    Realpath = 16,
    Stat = 17,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
    Extended = 200,
    ExtendedReply = 201,
};
}

namespace SftpStatusCode {
enum : quint32 {
    Ok = 0,
    Eof = 1,
    NoSuchFile = 2,
    PermissionDenied = 3,
    Failure = 4,
    BadMessage = 5,
    NoConnection = 6,
    ConnectionLost = 7,
    OpUnsupported = 8,
};
}

namespace SftpOpenFlag {
enum : quint32 { Read = 0x1 };
}

// The largest packet body accepted from the server, as in OpenSSH; longer packets are a protocol violation.
inline constexpr quint32 kSftpMaxPacketLength = 256 * 1024;
// The longest file name or path accepted in a NAME reply: PATH_MAX on Linux; no file system has longer names.
inline constexpr quint32 kSftpMaxNameLength = 4096;

// Builds one outgoing packet: length, type, then the fields appended in order.
class SftpPacketWriter
{
public:
    explicit SftpPacketWriter(quint8 type);

    SftpPacketWriter &uint32(quint32 value);
    SftpPacketWriter &uint64(quint64 value);
    SftpPacketWriter &string(QByteArrayView bytes);
    // The finished packet with its length prefix.
    QByteArray take();

private:
    QByteArray m_bytes;
};

// A run of bytes left inside the block they were received in, so that large payloads are not copied on
// their way from the channel to their destination.
class SftpByteSlice
{
public:
    SftpByteSlice() = default;
    SftpByteSlice(QByteArray block, qsizetype offset, qsizetype size);

    QByteArrayView view() const;
    qsizetype size() const { return m_size; }
    // Shares the block when the slice is all of it, and copies otherwise.
    QByteArray toByteArray() const;

private:
    QByteArray m_block;
    qsizetype m_offset = 0;
    qsizetype m_size = 0;
};

// Reads the fields of one incoming packet inside a received block; every read is bounds-checked and throws
// SftpError on overrun. The block must outlive the reader.
class SftpPacketReader
{
public:
    explicit SftpPacketReader(const QByteArray &bytes);
    SftpPacketReader(const QByteArray &block, qsizetype offset, qsizetype size);

    quint8 byte();
    quint32 uint32();
    quint64 uint64();
    QByteArray string();
    // A string's bytes without copying them.
    SftpByteSlice stringSlice();
    void skipString();
    // Everything not read yet.
    QByteArray rest();
    bool atEnd() const;

private:
    qsizetype take(qsizetype count);

    const QByteArray &m_block;
    qsizetype m_position;
    qsizetype m_end;
};
