#pragma once

#include <QByteArray>
#include <QtEndian>

// SFTP version 3 wire encoding for the tests that write packets by hand: big-endian integers, length-prefixed
// strings, and whole packets.
namespace SftpWire {

inline QByteArray u32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray u64(quint64 value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray str(const QByteArray &bytes)
{
    return u32(quint32(bytes.size())) + bytes;
}

// A whole packet: length, type and the fields (the request id first, for the packets that carry one).
inline QByteArray packet(quint8 type, const QByteArray &fields)
{
    return u32(quint32(fields.size() + 1)) + char(type) + fields;
}

// The integer at offset; 0 when the bytes end before it.
inline quint32 u32At(const QByteArray &bytes, qsizetype offset)
{
    return offset >= 0 && offset + 4 <= bytes.size() ? qFromBigEndian<quint32>(bytes.constData() + offset) : 0;
}

} // namespace SftpWire
