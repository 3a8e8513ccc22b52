#pragma once

#include "sftp_wire.h"

#include <QByteArray>

#include <optional>

// Just enough of SFTP version 3 to push bytes through a channel and check them, independent of the real client.
namespace SftpByHand {

enum Type : quint8 {
    Init = 1, Version = 2, Open = 3, Close = 4, Read = 5, Write = 6,
    Status = 101, Handle = 102, Data = 103,
};
enum OpenFlags : quint32 { ReadFlag = 0x01, WriteFlag = 0x02, CreateFlag = 0x08, TruncateFlag = 0x10 };

using SftpWire::str;
using SftpWire::u32;
using SftpWire::u32At;
using SftpWire::u64;

inline QByteArray packet(Type type, const QByteArray &body)
{
    return SftpWire::packet(type, body);
}

inline QByteArray init()
{
    return packet(Init, u32(3));
}

inline QByteArray open(quint32 id, const QByteArray &path, quint32 flags)
{
    return packet(Open, u32(id) + str(path) + u32(flags) + u32(0)); // no attributes
}

inline QByteArray read(quint32 id, const QByteArray &handle, quint64 offset, quint32 length)
{
    return packet(Read, u32(id) + str(handle) + u64(offset) + u32(length));
}

inline QByteArray write(quint32 id, const QByteArray &handle, quint64 offset, const QByteArray &data)
{
    return packet(Write, u32(id) + str(handle) + u64(offset) + str(data));
}

inline QByteArray close(quint32 id, const QByteArray &handle)
{
    return packet(Close, u32(id) + str(handle));
}

struct Reply
{
    quint8 type = 0;
    QByteArray body; // after the type byte
    quint32 id() const { return u32At(body, 0); }
    // The string that follows the id (a handle, or the data of a DATA reply).
    QByteArray stringAfterId() const { return body.mid(8, u32At(body, 4)); }
};

// Takes one whole packet off the front of buffer, if it holds one.
inline std::optional<Reply> takeReply(QByteArray &buffer)
{
    if (buffer.size() < 5)
        return std::nullopt;
    const quint32 length = u32At(buffer, 0);
    if (buffer.size() < 4 + static_cast<qsizetype>(length))
        return std::nullopt;
    Reply reply{static_cast<quint8>(buffer.at(4)), buffer.mid(5, length - 1)};
    buffer.remove(0, 4 + length);
    return reply;
}

} // namespace SftpByHand
