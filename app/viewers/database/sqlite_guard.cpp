#include "app/viewers/database/sqlite_guard.h"

#include <sqlite3.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// Largest text or BLOB one value may hold. A 20 MiB script cannot spell out more than that, but it can ask for
// it (randomblob, zeroblob, a recursive query).
constexpr int maxValueBytes = 32 * 1024 * 1024;
// The throwaway file may grow to 1 GiB at 4 KiB pages, whatever the script inserts.
constexpr int maxPages = 262144;

bool isOneOf(const char *name, std::initializer_list<const char *> names)
{
    if (!name)
        return false;
    for (const char *candidate : names) {
        if (sqlite3_stricmp(name, candidate) == 0)
            return true;
    }
    return false;
}

int pragmaVerdict(const char *pragma)
{
    // Where SQLite puts its own files, and the switches that undo the rest of this guard.
    if (isOneOf(pragma, {"temp_store_directory", "data_store_directory", "trusted_schema", "writable_schema"}))
        return SQLITE_DENY;
    // Journal files and size limits are tuned once for the throwaway file; a script asking for WAL or a memory
    // map would only leave files next to it. Skipped silently so that ordinary dumps still run.
    if (isOneOf(pragma, {"journal_mode", "locking_mode", "synchronous", "mmap_size", "wal_checkpoint",
                         "wal_autocheckpoint", "journal_size_limit", "max_page_count", "page_size"}))
        return SQLITE_IGNORE;
    return SQLITE_OK;
}

int authorize(void *, int action, const char *first, const char *second, const char *, const char *)
{
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        return SQLITE_DENY;
    case SQLITE_PRAGMA:
        return pragmaVerdict(first);
    case SQLITE_FUNCTION:
        return isOneOf(second, {"load_extension"}) ? SQLITE_DENY : SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

int interruptIfStopped(void *stop)
{
    return static_cast<const std::atomic<bool> *>(stop)->load(std::memory_order_relaxed) ? 1 : 0;
}

void setOption(sqlite3 *db, int option, int value)
{
    sqlite3_db_config(db, option, value, nullptr);
}

} // namespace

void confineToOwnFile(sqlite3 *db)
{
    setOption(db, SQLITE_DBCONFIG_DEFENSIVE, 1);
    setOption(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0);
    setOption(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0);
    // No second database at all, so no other file: ATTACH and VACUUM INTO fail even past the authorizer.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, maxValueBytes);
    sqlite3_set_authorizer(db, authorize, nullptr);
}

void ignoreViewsAndTriggers(sqlite3 *db)
{
    setOption(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0);
    setOption(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0);
}

void tuneThrowawayDatabase(sqlite3 *db)
{
    const std::string tuning = "PRAGMA page_size = 4096; PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; "
                               "PRAGMA max_page_count = " + std::to_string(maxPages) + ";";
    sqlite3_exec(db, tuning.c_str(), nullptr, nullptr, nullptr);
}

void interruptWhen(sqlite3 *db, const std::atomic<bool> &stop)
{
    // Checked every few thousand virtual machine steps: cheap, and a closed screen stops a long script at once.
    sqlite3_progress_handler(db, 10000, interruptIfStopped, const_cast<std::atomic<bool> *>(&stop));
}
