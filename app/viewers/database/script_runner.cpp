#include "app/viewers/database/script_runner.h"

#include "app/viewers/database/sqlite_connection.h"
#include "app/viewers/database/sqlite_statement.h"

#include <QString>

#include <cstring>

namespace {

// A failing statement can be megabytes long (one INSERT of a whole table): its text in a message stops here.
constexpr qsizetype shownStatementLength = 200;

QByteArray scriptText(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const qsizetype end = text.indexOf(QChar(0));
    if (end >= 0)
        text.truncate(end);
    return text.toUtf8();
}

// The statement that starts at `from`, as far as a message shows it.
QString statementAt(const char *from)
{
    const size_t available = strnlen(from, size_t(shownStatementLength) * 4);
    QString text = QString::fromUtf8(from, qsizetype(available)).simplified();
    const qsizetype end = text.indexOf(u';');
    if (end >= 0)
        text.truncate(end + 1);
    if (text.size() > shownStatementLength)
        text = text.left(shownStatementLength) + QChar(0x2026);
    return text;
}

// Prepares the statement at `from` and runs it to its end; gives where the next one starts.
const char *runOne(sqlite3 *db, const char *from)
{
    sqlite3_stmt *prepared = nullptr;
    const char *next = nullptr;
    int code = sqlite3_prepare_v2(db, from, -1, &prepared, &next);
    Statement statement(prepared);
    if (code != SQLITE_OK)
        throw lastError(db, code, statementAt(from));
    if (!statement) // only white space or a comment
        return next;
    do {
        code = sqlite3_step(statement.get());
    } while (code == SQLITE_ROW);
    if (code != SQLITE_DONE)
        throw lastError(db, code, statementAt(from));
    return next;
}

} // namespace

void runScript(sqlite3 *db, const QByteArray &bytes)
{
    const QByteArray text = scriptText(bytes);
    const char *next = text.constData();
    while (*next != '\0')
        next = runOne(db, next);
}
