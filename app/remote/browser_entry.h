#pragma once

#include <QString>
#include <QtGlobal>

// One row of a folder listing.
struct BrowserEntry
{
    QString name;
    bool isDir = false;
    qint64 size = 0; // 0 when the server gave none

    bool operator==(const BrowserEntry &) const = default;
};

// The result of a folder walk; truncated when it stopped at the entry limit, so bytes is a lower bound.
struct FolderSize
{
    qint64 bytes = 0;
    bool truncated = false;

    bool operator==(const FolderSize &) const = default;
};

// A total plus one more size, both never negative; it stays at the largest qint64 instead of overflowing, as a
// server may report sizes near 2^63.
qint64 addSizes(qint64 total, qint64 size);

// The folder path followed by the name, with exactly one "/" between them.
QString joinPath(const QString &folder, const QString &name);
