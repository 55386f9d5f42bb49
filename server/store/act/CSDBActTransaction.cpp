// The write transaction the saving and deleting operations share, with the
// mutex held: opened for writing, then finished so that the connection never
// stays inside a transaction.

#include "act/CSDBAct.h"

#include "rdb/CRDBEngine.h"
#include "rdb/CRDBase.h"

int CSDBAct::BeginTransaction(CNetResult& res)
{
    CRDBase& conn = *Engine->GetConn();
    if (conn.BeginWrite() == 0)
        return 0;
    FailDb(res);
    conn.End();
    return -1;
}

// Commits on success, and rolls back whatever failed, a failed commit
// included. Autocommit is switched back on in every case.
int CSDBAct::FinishTransaction(int ret, CNetResult& res)
{
    CRDBase& conn = *Engine->GetConn();
    if (ret == 0 && conn.Commit() != 0)
    {
        FailDb(res);
        ret = -1;
    }
    if (ret != 0)
        conn.Rollback();
    conn.End();
    return ret;
}
