/*
 * Names, creates and finally removes the throwaway file behind a database screen. The path is made
 * first, writeNewFile then fills it, and the destructor cleans up.
 */
#include "app/viewers/database/temporary_database.h"

#include <QFile>
#include <QStandardPaths>

#include <chrono>
#include <stdexcept>

TemporaryDatabase::~TemporaryDatabase()
{
    // Closes the connection before removing its files: members are destroyed only after this body,
    // and Windows refuses to delete an open file.
    _db.reset();
    if (_tempFile.isEmpty())
        return;
    // The file and whatever SQLite may have left beside it; a file that will not go is left behind.
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(_tempFile + QLatin1String(suffix));
}

QString temporaryDatabasePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (folder.isEmpty())
        throw std::runtime_error("no hay carpeta temporal");
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    return folder + QStringLiteral("/orvik_files_db_") + QString::number(micros) + QStringLiteral(".sqlite3");
}

void writeNewFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The checks stop at the first failure. The flush pushes out Qt's buffer, so that a full disk
    // shows up here and not unnoticed on closing.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(bytes) == bytes.size() && file.flush();
    if (!written)
        throw std::runtime_error(file.errorString().toStdString());
}
