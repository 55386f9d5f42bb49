#include "ws/CNpConnMgr.h"

#include "wslib/WsLib.h"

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

int CNpConnMgr::AdoptConn(WsConn* ws)
{
    if (!ws)
        return -1;
    struct Pending {
        WsConn* Ws = nullptr;
        ~Pending()
        {
            if (Ws)
                WsConnClose(Ws);
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->Ws = ws;
    return PostToLoop([this, pending] {
        WsConn* w = pending->Ws;
        pending->Ws = nullptr;
        AddConn(w);
    });
}
