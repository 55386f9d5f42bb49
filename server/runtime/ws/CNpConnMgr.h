#pragma once
// Every open WebSocket connection (plain and TLS) of the engine, keyed by
// connection id. Lives on the engine's loop: accepts, reads, the inactivity
// check and every close run there; a close asked for on another thread is
// handed to the loop. Init logs "Net Np Conn Check Timer Start Failed!" when
// the inactivity check cannot start.
#include <cstdint>
#include <event2/event.h>
#include <memory>

#include "engine/CLoopConnTable.h"
#include "ws/CNpConn.h"
#include "ws/CNpConnCb.h"
#include "ws/CNpConnMgrCb.h"

struct WsConn;

class CNpConnMgr : public CLoopConnTable<CNpConn, CNpConnCb, CNpConnMgrCb> {
public:
    CNpConnMgr(CNpConnMgrCb* cb, uint32_t activeTimeoutMs, event_base* base);

    // On the loop thread: takes over an accepted library connection; 0, or
    // -1 when it cannot be started (it is closed then).
    int AddConn(WsConn* ws);
    // Any thread: the connection is added on the manager's loop; 0, or -1
    // when the loop takes no more tasks. A library connection whose task is
    // dropped unrun (the loop stopping) is closed.
    int AdoptConn(WsConn* ws);
};
