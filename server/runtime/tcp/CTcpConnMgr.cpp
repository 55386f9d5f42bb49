#include "tcp/CTcpConnMgr.h"

CTcpConnMgr::CTcpConnMgr(CTcpConnMgrCb* cb, uint32_t activeTimeoutMs, event_base* base)
    : CLoopConnTable(cb, activeTimeoutMs, base, std::string())
{
}

int CTcpConnMgr::AddConn(NetSocket sock, const CAddr& peer)
{
    return Insert(std::make_shared<CTcpConn>(this, sock, GetBase(), peer));
}
