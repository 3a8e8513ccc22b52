#pragma once

#include <atomic>

struct sqlite3;

// What a database from the server may do on this device: nothing but reach its own file. Refuses ATTACH,
// DETACH (and with them VACUUM INTO, which attaches its target), loading extensions, PRAGMAs that name other
// places on the device or loosen these rules; trusts no function named in a schema; caps the size of one value.
// Refusals fail the statement with SQLite's "not authorized".
void confineToOwnFile(sqlite3 *db);

// A database file from the server is only read: its views and triggers could call functions, and the viewer
// needs neither.
void ignoreViewsAndTriggers(sqlite3 *db);

// Keeps the journal in memory and never waits for the disk: the file is a throwaway copy. Tunes the PRAGMAs
// that confineToOwnFile then keeps a script from changing, and caps how large the file may grow.
void tuneThrowawayDatabase(sqlite3 *db);

// Interrupts whatever the connection runs once `stop` holds; the statement fails with "interrupted".
void interruptWhen(sqlite3 *db, const std::atomic<bool> &stop);
