/*
 * Writes and reads the big-endian fields of SFTP packets. The writer appends fields behind a
 * length placeholder that take() fills in last. In the reader, every field goes through the
 * private take(), which checks the remaining bytes and advances the position; the fields must
 * therefore be read in wire order.
 */
#include "sftp/sftp_packet.h"

#include "channel/link_failures.h"

#include "sftp/sftp_errors.h"

#include <QtEndian>

SftpPacketWriter::SftpPacketWriter(quint8 type)
{
    m_bytes.reserve(64);
    uint32(0); // length, patched by take()
    m_bytes.append(char(type));
}

SftpPacketWriter &SftpPacketWriter::uint32(quint32 value)
{
    const quint32 wire = qToBigEndian(value);
    m_bytes.append(reinterpret_cast<const char *>(&wire), sizeof wire);
    return *this;
}

SftpPacketWriter &SftpPacketWriter::uint64(quint64 value)
{
    const quint64 wire = qToBigEndian(value);
    m_bytes.append(reinterpret_cast<const char *>(&wire), sizeof wire);
    return *this;
}

SftpPacketWriter &SftpPacketWriter::string(QByteArrayView bytes)
{
    uint32(quint32(bytes.size()));
    m_bytes.append(bytes);
    return *this;
}

QByteArray SftpPacketWriter::take()
{
    // The length does not count its own four bytes: a type and the string "ab" make 4 + 1 + 4 + 2
    // = 11 bytes, so 7 is written. The buffer is then moved out, which ends the writer's use.
    qToBigEndian(quint32(m_bytes.size() - 4), m_bytes.data());
    return std::move(m_bytes);
}

SftpByteSlice::SftpByteSlice(QByteArray block, qsizetype offset, qsizetype size)
    : m_block(std::move(block))
    , m_offset(offset)
    , m_size(size)
{
}

QByteArrayView SftpByteSlice::view() const
{
    return QByteArrayView(m_block.constData() + m_offset, m_size);
}

QByteArray SftpByteSlice::toByteArray() const
{
    if (m_offset == 0 && m_size == m_block.size())
        return m_block;
    return view().toByteArray();
}

SftpPacketReader::SftpPacketReader(const QByteArray &bytes)
    : SftpPacketReader(bytes, 0, bytes.size())
{
}

SftpPacketReader::SftpPacketReader(const QByteArray &block, qsizetype offset, qsizetype size)
    : m_block(block)
    , m_position(offset)
    , m_end(offset + size)
{
}

quint8 SftpPacketReader::byte()
{
    return quint8(m_block.at(take(1)));
}

quint32 SftpPacketReader::uint32()
{
    return qFromBigEndian<quint32>(m_block.constData() + take(4));
}

quint64 SftpPacketReader::uint64()
{
    return qFromBigEndian<quint64>(m_block.constData() + take(8));
}

QByteArray SftpPacketReader::string()
{
    // Copies even when the string fills the block, so a short string does not keep a large block
    // alive.
    return stringSlice().view().toByteArray();
}

SftpByteSlice SftpPacketReader::stringSlice()
{
    const quint32 length = uint32();
    // Checked against the bytes at hand before anything is allocated.
    const qsizetype start = take(qsizetype(length));
    // The slice holds its own reference to the block and may outlive the reader.
    return SftpByteSlice(m_block, start, qsizetype(length));
}

void SftpPacketReader::skipString()
{
    take(qsizetype(uint32()));
}

QByteArray SftpPacketReader::rest()
{
    // Counted before take() moves the position; at the end this is 0 and the result is empty.
    const qsizetype count = m_end - m_position;
    return m_block.mid(take(count), count);
}

bool SftpPacketReader::atEnd() const
{
    return m_position == m_end;
}

qsizetype SftpPacketReader::take(qsizetype count)
{
    // A count equal to what remains is allowed. On a throw the position has not moved.
    if (count > m_end - m_position)
        throw SftpError(linkFailureText(LinkFailure::MalformedPacket));
    const qsizetype start = m_position;
    m_position += count;
    return start;
}
