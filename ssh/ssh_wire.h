#pragma once

#include <QByteArray>

#include <optional>

// The SSH wire encoding of key blobs (RFC 4251): big-endian uint32 and length-prefixed strings; an mpint is a
// string whose bytes are the number's two's-complement form.
namespace sshwire {

void putUint32(QByteArray &out, quint32 value);
void putString(QByteArray &out, const QByteArray &bytes);

// Reads fields one after another from a blob; every read gives nothing once the blob is short.
class Reader
{
public:
    explicit Reader(const QByteArray &blob) : m_blob(blob) {}

    std::optional<quint32> uint32();
    std::optional<QByteArray> string();
    bool atEnd() const { return m_position == m_blob.size(); }

private:
    const QByteArray &m_blob;
    qsizetype m_position = 0;
};

} // namespace sshwire
