#include "tcp/CTcpConnMgr.h"

CTcpConnMgr::CTcpConnMgr(CTcpConnMgrCb* cb, uint32_t activeTimeoutMs, event_base* base)
    : CLoopConnTable(cb, activeTimeoutMs, base, std::string())
{
}

int CTcpConnMgr::AddConn(NetSocket sock, const CAddr& peer)
{
    return Insert(std::make_shared<CTcpConn>(this, sock, GetBase(), peer));
}

int CTcpConnMgr::AdoptConn(NetSocket sock, const CAddr& peer)
{
    // Closes the socket if the task is dropped unrun (the loop stopping).
    struct Pending {
        NetSocket Fd = NET_INVALID_SOCKET;
        ~Pending()
        {
            if (Fd != NET_INVALID_SOCKET)
                evutil_closesocket(Fd);
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->Fd = sock;
    return PostToLoop([this, pending, peer] {
        const NetSocket fd = pending->Fd;
        pending->Fd = NET_INVALID_SOCKET;
        AddConn(fd, peer);
    });
}
