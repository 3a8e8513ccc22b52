#pragma once

#include "app/viewers/database/sqlite_connection.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

// The screen's copy of the remote file on the device and its connection. The screen and its load both hold
// it, so that whichever lets go last closes the connection and deletes the file: the screen as it closes, or a
// load that ends after its screen has gone.
struct TemporaryDatabase
{
    TemporaryDatabase() = default;
    TemporaryDatabase(const TemporaryDatabase &) = delete;
    TemporaryDatabase &operator=(const TemporaryDatabase &) = delete;
    ~TemporaryDatabase();

    // Set before anything is written to it.
    QString _tempFile;
    // Set once the database is open and its script, if any, has run.
    std::optional<SqliteConnection> _db;
    // The screen has gone: a script still running stops.
    std::atomic<bool> abandoned = false;
    // Held by each table read: reads run on worker threads, and the connection takes one query at a time.
    std::mutex queries;
};

// A new name in the temporary folder: "orvik_files_db_" and the microseconds since the epoch, ".sqlite3".
QString temporaryDatabasePath();

// Creates the file, readable and writable by this user only, and writes the bytes into it. Fails when the file
// exists already: the name is new, and an older file of that name is nobody's to reuse.
void writeNewFile(const QString &path, const QByteArray &bytes);
