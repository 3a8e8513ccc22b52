#pragma once

#include <sqlite3.h>

#include <memory>

// A prepared statement, finalized when it goes.
struct StatementFinalizer
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;
