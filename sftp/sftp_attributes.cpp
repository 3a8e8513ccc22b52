/*
 * Reads one attribute block from a packet and answers whether its mode is a folder's. A flags word
 * comes first and decides which fields follow, so they must be read in exactly this order.
 */
#include "sftp/sftp_attributes.h"

#include "sftp/sftp_packet.h"

namespace {

enum AttributeFlag : quint32 {
    Size = 0x1,
    UidGid = 0x2,
    Permissions = 0x4,
    AccessModifyTime = 0x8,
    Extended = 0x80000000,
};

constexpr quint32 kFileTypeMask = 0xF000;
constexpr quint32 kDirectoryType = 0x4000;

void skipExtendedPairs(SftpPacketReader &reader)
{
    // Each pair is bounds-checked as it is read, so a huge count cannot run past the packet.
    for (quint32 count = reader.uint32(); count > 0; --count) {
        reader.skipString();
        reader.skipString();
    }
}

} // namespace

bool SftpAttributes::isDirectory() const
{
    // The whole type field is compared, since 0x6000 also contains the 0x4000 bit. Mode 0x41ED
    // gives 0x4000 and passes; a missing mode gives false.
    return permissions && (*permissions & kFileTypeMask) == kDirectoryType;
}

SftpAttributes SftpAttributes::decode(SftpPacketReader &reader)
{
    SftpAttributes attributes;
    const quint32 flags = reader.uint32();
    if (flags & Size)
        attributes.size = reader.uint64();
    if (flags & UidGid) {
        attributes.uid = reader.uint32();
        attributes.gid = reader.uint32();
    }
    if (flags & Permissions)
        attributes.permissions = reader.uint32();
    if (flags & AccessModifyTime) {
        attributes.atime = reader.uint32();
        attributes.mtime = reader.uint32();
    }
    // The pairs are dropped but still consumed, leaving the reader just past this block.
    if (flags & Extended)
        skipExtendedPairs(reader);
    return attributes;
}
