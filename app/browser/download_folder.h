#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Where downloads wait while their bytes arrive, until the user has chosen their place: a private folder of this
// run's own under the system's temporary folder, removed with everything in it when the app ends. A run that
// crashed leaves its folder behind; the next run removes it at start (removeLeftovers).
class DownloadFolder : public QObject
{
    Q_OBJECT

public:
    // This run's folder, made on first use and removed when the application object goes.
    static DownloadFolder &instance();

    // A new name in the folder for a download to write to; the file is not made.
    QString newFilePath();
    QString path() const { return m_dir.path(); }

    // Removes the download folders of runs that have ended, never those of runs still going. Cheap: it looks at
    // the app's own folders only.
    static void removeLeftovers();
    // What the folders' names start with, inside the system's temporary folder.
    static QString namePrefix();

private:
    explicit DownloadFolder(QObject *parent);

    QTemporaryDir m_dir;
    // Held for the whole run: removeLeftovers in another run can tell this folder is still in use.
    std::unique_ptr<QLockFile> m_lock;
    quint64 m_created = 0;
};
