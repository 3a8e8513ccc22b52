#include "ssh/ssh_wire.h"

#include <QtEndian>

void sshwire::putUint32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void sshwire::putString(QByteArray &out, const QByteArray &bytes)
{
    putUint32(out, quint32(bytes.size()));
    out.append(bytes);
}

std::optional<quint32> sshwire::Reader::uint32()
{
    if (m_blob.size() - m_position < 4)
        return std::nullopt;
    const quint32 value = qFromBigEndian<quint32>(m_blob.constData() + m_position);
    m_position += 4;
    return value;
}

std::optional<QByteArray> sshwire::Reader::string()
{
    const std::optional<quint32> length = uint32();
    if (!length || m_blob.size() - m_position < qsizetype(*length))
        return std::nullopt;
    const QByteArray bytes = m_blob.mid(m_position, qsizetype(*length));
    m_position += qsizetype(*length);
    return bytes;
}
