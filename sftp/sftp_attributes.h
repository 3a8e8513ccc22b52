#pragma once

#include <QString>

#include <optional>

class SftpPacketReader;

// File attributes as the server sends them; every field is optional on the wire.
struct SftpAttributes
{
    std::optional<quint64> size;
    std::optional<quint32> permissions;
    std::optional<quint32> uid, gid, atime, mtime;

    // True only for a mode whose POSIX file type is "directory"; a link to a folder is not one.
    bool isDirectory() const;

    static SftpAttributes decode(SftpPacketReader &reader);
};

// One entry of a folder listing; the name is decoded as UTF-8, invalid bytes becoming replacement characters.
struct SftpEntry
{
    QString name;
    SftpAttributes attributes;
};
