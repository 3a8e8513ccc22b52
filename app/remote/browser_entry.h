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

// The folder path followed by the name, with exactly one "/" between them.
QString _join(const QString &folder, const QString &name);
