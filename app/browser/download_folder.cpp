#include "app/browser/download_folder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString lockPathIn(const QString &folder)
{
    return folder + QStringLiteral("/.lock");
}

// A folder made this long ago without its lock yet is left over from a run that crashed while making it.
constexpr qint64 lockGraceSeconds = 60;

QString temporaryRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

// Whether the run that made `folder` has ended: its lock is free (the lock file's process has gone), or it never
// took one.
bool runHasEnded(const QString &folder)
{
    const QString lockPath = lockPathIn(folder);
    if (!QFileInfo::exists(lockPath)) {
        const QDateTime made = QFileInfo(folder).lastModified();
        return made.secsTo(QDateTime::currentDateTime()) > lockGraceSeconds;
    }
    QLockFile lock(lockPath);
    // A live run holds its lock for hours: only a lock whose process is gone counts as stale.
    lock.setStaleLockTime(0);
    return lock.tryLock(0);
}

} // namespace

DownloadFolder::DownloadFolder(QObject *parent)
    : QObject(parent)
    , m_dir(temporaryRoot() + u'/' + namePrefix() + QStringLiteral("XXXXXX"))
{
    if (!m_dir.isValid())
        return;
    m_lock = std::make_unique<QLockFile>(lockPathIn(m_dir.path()));
    m_lock->setStaleLockTime(0);
    m_lock->tryLock(0);
}

DownloadFolder &DownloadFolder::instance()
{
    static DownloadFolder *folder = new DownloadFolder(QCoreApplication::instance());
    return *folder;
}

QString DownloadFolder::namePrefix()
{
    return QStringLiteral("orvik-files-descargas-");
}

QString DownloadFolder::newFilePath()
{
    ++m_created;
    return m_dir.filePath(QStringLiteral("descarga-%1.part").arg(m_created));
}

void DownloadFolder::removeLeftovers()
{
    const QDir root(temporaryRoot());
    const QStringList folders = root.entryList({namePrefix() + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : folders) {
        const QString folder = root.filePath(name);
        if (runHasEnded(folder))
            QDir(folder).removeRecursively();
    }
}
