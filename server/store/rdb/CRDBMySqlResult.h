#pragma once
// A result set filled from a MySQL client-library result.

#include "rdb/CRDBResult.h"

typedef struct st_mysql_res MYSQL_RES;

class CRDBMySqlResult : public CRDBResult
{
public:
    CRDBMySqlResult() : CRDBResult(1) {}
    // Copies names and rows of res; the caller still frees res.
    void Fill(MYSQL_RES* res);
};
