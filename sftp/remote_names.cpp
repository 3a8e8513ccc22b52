/*
 * Converts file names between the server's bytes and QString. Decoding copies runs of valid UTF-8
 * and turns each other byte into one escape unit; encoding finds those units and writes the single
 * bytes back. Both directions depend on kEscapeBase, so they must change together.
 */
#include "sftp/remote_names.h"

#include <QChar>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `at`, or 0 when its first byte cannot start one there. Overlong forms,
// encoded surrogates and code points past U+10FFFF are not valid (RFC 3629).
qsizetype validSequenceLength(QByteArrayView bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
    // C0 and C1 are left out: they could only start overlong forms of code points below U+0080.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        // ED A0 80 would decode to U+D800, a surrogate.
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first, so byte(1) is not read past the end of a name cut short.
    if (at + length > bytes.size() || byte(1) < low || byte(1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (!isContinuation(byte(i)))
            return 0;
    }
    return length;
}

bool isEscapedByte(char16_t unit)
{
    return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
}

} // namespace

QString decodeRemoteName(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    qsizetype validFrom = 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = validSequenceLength(bytes, at);
        if (length > 0) {
            at += length;
            continue;
        }
        name += QString::fromUtf8(bytes.sliced(validFrom, at - validFrom));
        name += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[at])));
        // Only one byte is given up before the scan resumes: 61 E9 62 becomes "a", U+DCE9, "b".
        validFrom = ++at;
    }
    name += QString::fromUtf8(bytes.sliced(validFrom));
    return name;
}

QByteArray encodeRemotePath(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        // The low half of a real pair can fall in the escape range: U+1F480 is D83D DC80, and must
        // not be split.
        const bool pairedLow = i > 0 && QChar::isHighSurrogate(path.at(i - 1).unicode());
        if (!isEscapedByte(unit) || pairedLow)
            continue;
        bytes += QStringView(path).sliced(plainFrom, i - plainFrom).toUtf8();
        bytes += char(unit - kEscapeBase);
        plainFrom = i + 1;
    }
    bytes += QStringView(path).sliced(plainFrom).toUtf8();
    return bytes;
}
