#pragma once
// Every open TCP connection of one engine, keyed by connection id. Lives on
// the engine's loop: accepts, reads, the inactivity check and every close
// run there; a close asked for on another thread is handed to the loop.
#include <cstdint>
#include <event2/event.h>
#include <memory>

#include "engine/CLoopConnTable.h"
#include "tcp/CTcpConn.h"
#include "tcp/CTcpConnCb.h"
#include "tcp/CTcpConnMgrCb.h"

class CTcpConnMgr : public CLoopConnTable<CTcpConn, CTcpConnCb, CTcpConnMgrCb> {
public:
    CTcpConnMgr(CTcpConnMgrCb* cb, uint32_t activeTimeoutMs, event_base* base);

    // On the loop thread: takes on an accepted socket; 0, or -1 when the
    // connection cannot read (the socket is closed then).
    int AddConn(NetSocket sock, const CAddr& peer);
    // Any thread: AddConn on the manager's loop thread; -1 (and the socket
    // closed) when the loop takes no more work.
    int AdoptConn(NetSocket sock, const CAddr& peer);
};
