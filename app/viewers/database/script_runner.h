#pragma once

#include <QByteArray>

struct sqlite3;

// Runs a script from the server on the connection as one run of statements, in order, until the end or the
// first failure. The bytes are read as UTF-8 (malformed sequences become U+FFFD), a leading byte-order mark is
// dropped, and the text ends at the first U+0000. Throws SqliteError naming the statement that failed.
void runScript(sqlite3 *db, const QByteArray &bytes);
