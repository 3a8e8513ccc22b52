#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The files the benchmarks read, made once in a temporary folder that the OpenSSH test user can read: the
// folder's owner is root, so every folder gets o+rx and every file o+r.
class BenchFiles
{
public:
    BenchFiles();
    bool isValid() const { return m_folder.isValid(); }

    // A file of `bytes` bytes of varied content (not sparse, so the server really reads it).
    QString makeFile(const QString &name, qint64 bytes);
    // A file in a folder of its own (made once per folder name) with exactly these bytes.
    QString makeFileIn(const QString &folder, const QString &name, const QByteArray &content);
    // A folder of `entries` entries, one in twenty a sub-folder, the rest files of assorted sizes; made once per name.
    QString makeWideFolder(const QString &name, int entries);
    // `count` separate trees of `folders` sub-folders with `filesEach` files each, for folder-size walks.
    QStringList makeTrees(const QString &name, int count, int folders, int filesEach);
    // One tree of `branches` folders of `subfolders` folders with `filesEach` files each, and one file at its top.
    QString makeNestedTree(const QString &name, int branches, int subfolders, int filesEach);
    // A chain of `depth` folders, each inside the one before, with `filesEach` files in every folder of the chain.
    QString makeChain(const QString &name, int depth, int filesEach);

    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};
