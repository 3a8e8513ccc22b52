/*
 * Fills one temporary folder with the files and folder trees that the benchmarks read. Paths are
 * built under m_folder, and two local helpers create the folders and the size-only files with the
 * permissions they need. A failed creation throws std::runtime_error, so no benchmark times a
 * half-made tree. makeFile and makeFileIn write real bytes and sync them to disk; the folder
 * makers only give their files a size.
 */
#include "bench_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include <unistd.h>

namespace {

constexpr QFileDevice::Permissions folderPermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions filePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther;

QString makeFolder(const QString &path)
{
    // mkpath succeeds for a folder that is already there, so a path may be reused. Only the last
    // folder of the path gets these permissions; parents created on the way keep the defaults.
    if (!QDir().mkpath(path) || !QFile::setPermissions(path, folderPermissions))
        throw std::runtime_error("cannot make the folder " + path.toStdString());
    return path;
}

// Metadata-only sizes are enough for listings and walks.
void makeSizedFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes) || !file.setPermissions(filePermissions))
        throw std::runtime_error("cannot make the file " + path.toStdString());
}

} // namespace

BenchFiles::BenchFiles()
{
    // QTemporaryDir creates its folder for the owner alone, so another user could not enter it
    // without this. An invalid folder is left for isValid() to report.
    if (m_folder.isValid())
        QFile::setPermissions(m_folder.path(), folderPermissions);
}

QString BenchFiles::makeFile(const QString &name, qint64 bytes)
{
    const QString path = m_folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(filePermissions))
        throw std::runtime_error("cannot make the file " + path.toStdString());
    QByteArray block(1 << 20, Qt::Uninitialized);
    // The shift moves the pattern on by one every 512 bytes, so the 256-byte cycle of i * 131 does
    // not simply repeat: byte 0 is 0, byte 1 is 131 and byte 512 is 1.
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char((i * 131 + (i >> 9)) & 0xff);
    // The last block is cut to what remains: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    for (qint64 written = 0; written < bytes; written += block.size()) {
        block[0] = char(written >> 20); // each MiB differs from the others
        if (file.write(block.constData(), std::min<qint64>(block.size(), bytes - written)) < 0)
            throw std::runtime_error("cannot write " + path.toStdString());
    }
    // On disk before any timing starts: the kernel writing a fresh file back would slow down whichever
    // client reads it first.
    if (!file.flush() || fsync(file.handle()) != 0)
        throw std::runtime_error("cannot flush " + path.toStdString());
    return path;
}

QString BenchFiles::makeFileIn(const QString &folder, const QString &name, const QByteArray &content)
{
    const QString path = makeFolder(m_folder.filePath(folder)) + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(filePermissions) || file.write(content) < 0
        || !file.flush() || fsync(file.handle()) != 0)
        throw std::runtime_error("cannot make the file " + path.toStdString());
    return path;
}

QString BenchFiles::makeWideFolder(const QString &name, int entries)
{
    // A folder already there is returned as it is, whatever `entries` says. So an outer folder
    // must be made before one nested in it: making browse/wide first would leave browse without
    // entries of its own.
    const QString existing = m_folder.filePath(name);
    if (QFileInfo(existing).isDir())
        return existing;
    const QString folder = makeFolder(existing);
    for (int i = 0; i < entries; ++i) {
        const QString entry = folder + QStringLiteral("/Entry %1").arg(i, 5, 10, QLatin1Char('0'));
        if (i % 20 == 0)
            makeFolder(entry);
        else
            makeSizedFile(entry + QStringLiteral(".dat"), qint64(i) * 37);
    }
    return folder;
}

QStringList BenchFiles::makeTrees(const QString &name, int count, int folders, int filesEach)
{
    QStringList roots;
    for (int tree = 0; tree < count; ++tree) {
        const QString root = makeFolder(m_folder.filePath(QStringLiteral("%1/tree-%2").arg(name).arg(tree)));
        // makeFolder set only the tree's own permissions; the shared parent was created by mkpath
        // on the way and needs them too.
        QFile::setPermissions(m_folder.filePath(name), folderPermissions);
        for (int sub = 0; sub < folders; ++sub) {
            const QString folder = makeFolder(root + QStringLiteral("/folder-%1").arg(sub));
            for (int file = 0; file < filesEach; ++file)
                makeSizedFile(folder + QStringLiteral("/file-%1.bin").arg(file), 1000 + file);
        }
        roots.append(root);
    }
    return roots;
}

// With 2 branches, 3 subfolders and 4 files each, the tree holds 25 files: 2 * 3 * 4 and top.bin.
QString BenchFiles::makeNestedTree(const QString &name, int branches, int subfolders, int filesEach)
{
    const QString root = makeFolder(m_folder.filePath(name));
    makeSizedFile(root + QStringLiteral("/top.bin"), 4096);
    for (int branch = 0; branch < branches; ++branch) {
        const QString branchFolder = makeFolder(root + QStringLiteral("/branch-%1").arg(branch));
        for (int sub = 0; sub < subfolders; ++sub) {
            const QString folder = makeFolder(branchFolder + QStringLiteral("/folder-%1").arg(sub));
            for (int file = 0; file < filesEach; ++file)
                makeSizedFile(folder + QStringLiteral("/file-%1.bin").arg(file), 1000 + file);
        }
    }
    return root;
}

QString BenchFiles::makeChain(const QString &name, int depth, int filesEach)
{
    const QString root = makeFolder(m_folder.filePath(name));
    QString folder = root;
    for (int level = 0; level < depth; ++level) {
        // `folder` carries the deepest level into the next pass, so level-1 lands inside level-0.
        // A depth of 0 leaves the root empty.
        folder = makeFolder(folder + QStringLiteral("/level-%1").arg(level));
        for (int file = 0; file < filesEach; ++file)
            makeSizedFile(folder + QStringLiteral("/file-%1.bin").arg(file), 1000 + file);
    }
    return root;
}
