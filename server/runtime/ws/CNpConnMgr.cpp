#include "ws/CNpConnMgr.h"

CNpConnMgr::CNpConnMgr(CNpConnMgrCb* cb, uint32_t activeTimeoutMs, event_base* base)
    : CLoopConnTable(cb, activeTimeoutMs, base, "Net Np Conn Check Timer Start Failed!")
{
}

int CNpConnMgr::AddConn(WsConn* ws)
{
    if (!ws)
        return -1;
    // releasing the connection closes the library connection
    return Insert(std::make_shared<CNpConn>(this, ws, GetBase()));
}
