#pragma once
// A result set filled row by row by SQLite's row callback.

#include "rdb/CRDBResult.h"

class CRDBSQLiteResult : public CRDBResult
{
public:
    CRDBSQLiteResult() : CRDBResult(2) {}
    // One row as sqlite3_exec hands it over; names are taken from the first row.
    void AppendRow(int count, char** values, char** names);
};
