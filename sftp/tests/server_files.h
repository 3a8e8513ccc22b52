#pragma once

#include "random_bytes.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

// Files on the server's side of the tests, made and inspected directly in the file system.

bool writeFile(const QString &path, const QByteArray &content);
QByteArray sha256(const QByteArray &bytes);

// The folder's entries in the order the file system hands them to sftp-server (Qt's iterator skips names
// that are not valid UTF-8, so it cannot serve here).
QStringList readdirOrder(const QString &folder);

// Files whose names are not valid UTF-8; QTemporaryDir cannot remove them, so they go when this does.
class RawNamedFiles
{
public:
    explicit RawNamedFiles(const QString &folder);
    ~RawNamedFiles();
    RawNamedFiles(const RawNamedFiles &) = delete;
    RawNamedFiles &operator=(const RawNamedFiles &) = delete;

    bool create(const QByteArray &name);

private:
    QByteArray m_folder;
    QByteArrayList m_paths;
};
