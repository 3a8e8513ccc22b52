#pragma once

#include <QByteArray>
#include <QtEndian>

#include <optional>

// Just enough of SFTP version 3 to push bytes through a channel and check them, independent of the real client.
namespace SftpByHand {

enum Type : quint8 {
    Init = 1, Version = 2, Open = 3, Close = 4, Read = 5, Write = 6,
    Status = 101, Handle = 102, Data = 103,
};
enum OpenFlags : quint32 { ReadFlag = 0x01, WriteFlag = 0x02, CreateFlag = 0x08, TruncateFlag = 0x10 };

inline void appendU32(QByteArray &out, quint32 value)
{
    const quint32 big = qToBigEndian(value);
    out.append(reinterpret_cast<const char *>(&big), 4);
}

inline void appendU64(QByteArray &out, quint64 value)
{
    const quint64 big = qToBigEndian(value);
    out.append(reinterpret_cast<const char *>(&big), 8);
}

inline void appendString(QByteArray &out, const QByteArray &text)
{
    appendU32(out, static_cast<quint32>(text.size()));
    out.append(text);
}

inline QByteArray packet(Type type, const QByteArray &body)
{
    QByteArray out;
    appendU32(out, static_cast<quint32>(body.size() + 1));
    out.append(static_cast<char>(type));
    out.append(body);
    return out;
}

inline QByteArray init()
{
    QByteArray body;
    appendU32(body, 3);
    return packet(Init, body);
}

inline QByteArray open(quint32 id, const QByteArray &path, quint32 flags)
{
    QByteArray body;
    appendU32(body, id);
    appendString(body, path);
    appendU32(body, flags);
    appendU32(body, 0); // no attributes
    return packet(Open, body);
}

inline QByteArray read(quint32 id, const QByteArray &handle, quint64 offset, quint32 length)
{
    QByteArray body;
    appendU32(body, id);
    appendString(body, handle);
    appendU64(body, offset);
    appendU32(body, length);
    return packet(Read, body);
}

inline QByteArray write(quint32 id, const QByteArray &handle, quint64 offset, const QByteArray &data)
{
    QByteArray body;
    appendU32(body, id);
    appendString(body, handle);
    appendU64(body, offset);
    appendString(body, data);
    return packet(Write, body);
}

inline QByteArray close(quint32 id, const QByteArray &handle)
{
    QByteArray body;
    appendU32(body, id);
    appendString(body, handle);
    return packet(Close, body);
}

inline quint32 u32At(const QByteArray &bytes, qsizetype offset)
{
    return qFromBigEndian<quint32>(bytes.constData() + offset);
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
