#include "app/viewers/database/sqlite_connection.h"

#include "app/viewers/database/sqlite_guard.h"

#include <QDir>

#include <sqlite3.h>

namespace {
constexpr qsizetype shownMessageLength = 300;
}

SqliteError::SqliteError(QString message, int code, QString sql)
    : message(std::move(message))
    , code(code)
    , sql(std::move(sql))
    , m_utf8(this->message.toUtf8())
{
}

QString SqliteError::fullDescription() const
{
    QString text = message + QStringLiteral(" (código %1)").arg(code);
    if (!sql.isEmpty())
        text += QStringLiteral(" en «") + sql + QStringLiteral("»");
    return text;
}

SqliteError lastError(sqlite3 *db, int code, const QString &sql)
{
    // Without a handle (out of memory at open) SQLite has no message of its own but the code's.
    const char *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    // SQLite quotes the token it stumbled on, which in a script from the server may be megabytes long.
    QString text = QString::fromUtf8(message);
    if (text.size() > shownMessageLength)
        text = text.left(shownMessageLength) + QChar(0x2026);
    return SqliteError(std::move(text), code, sql);
}

void SqliteConnection::Closer::operator()(sqlite3 *db) const
{
    // Closes even with statements left unfinalized, which a failure may leave behind.
    sqlite3_close_v2(db);
}

SqliteConnection::SqliteConnection(sqlite3 *db)
    : m_db(db)
{
}

SqliteConnection SqliteConnection::openReadOnly(const QString &file)
{
    SqliteConnection connection = open(file, SQLITE_OPEN_READONLY);
    confineToOwnFile(connection.handle());
    ignoreViewsAndTriggers(connection.handle());
    return connection;
}

SqliteConnection SqliteConnection::openForScript(const QString &file)
{
    SqliteConnection connection = open(file, SQLITE_OPEN_READWRITE);
    tuneThrowawayDatabase(connection.handle());
    confineToOwnFile(connection.handle());
    return connection;
}

SqliteConnection SqliteConnection::open(const QString &file, int flags)
{
    // No SQLITE_OPEN_URI: the name is a plain file name, whatever it looks like. No shared cache, no mutex of our
    // own beyond SQLite's: one connection belongs to one screen.
    sqlite3 *db = nullptr;
    const QByteArray name = QDir::toNativeSeparators(file).toUtf8();
    const int code = sqlite3_open_v2(name.constData(), &db, flags | SQLITE_OPEN_PRIVATECACHE, nullptr);
    SqliteConnection connection(db);
    if (code != SQLITE_OK)
        throw lastError(db, code);
    return connection;
}
