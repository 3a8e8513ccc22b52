#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>

struct sqlite3;

// A failure SQLite reported: its own message, its result code and, when one was running, the statement.
class SqliteError : public std::exception
{
public:
    SqliteError(QString message, int code, QString sql = {});
    const char *what() const noexcept override { return m_utf8.constData(); }

    // The message, the code and the statement in one text.
    QString fullDescription() const;

    const QString message;
    const int code;
    const QString sql;

private:
    QByteArray m_utf8;
};

// The connection's last failure as an error, with the statement it came from.
SqliteError lastError(sqlite3 *db, int code, const QString &sql = {});

// One open SQLite connection, closed when the object goes. Every connection is confined to its own file
// (sqlite_guard.h) before it runs anything of the server's.
class SqliteConnection
{
public:
    // Opens an existing database file without writing to it or creating it.
    static SqliteConnection openReadOnly(const QString &file);
    // Opens an existing, possibly empty, throwaway file to run a script into; it is not created when missing.
    static SqliteConnection openForScript(const QString &file);

    sqlite3 *handle() const { return m_db.get(); }

private:
    struct Closer
    {
        void operator()(sqlite3 *db) const;
    };
    static SqliteConnection open(const QString &file, int flags);
    explicit SqliteConnection(sqlite3 *db);

    std::unique_ptr<sqlite3, Closer> m_db;
};
