#pragma once
// Answers a network thread sends while it holds group work gathered in its
// pass (see CSWMod): they wait until that work is handed over, so that a
// client never hears of its message's outcome before the message is queued
// for the members. Without gathered work they go at once. Held answers go
// out in the order they were sent, right after the hand-over (at the end of
// the pass at the latest, before its writes leave).
#include <memory>
#include <vector>

#include "engine/CLoopPass.h"
#include "net/CNetConn.h"

class CHeldSends : private CLoopPassTask {
public:
    // Sends pkg on conn now or after the hand-over; the connection's
    // result, or 0 when held.
    static int Send(const std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg);
    // Answers the calling thread holds.
    static size_t HeldCount();

private:
    struct Held {
        std::shared_ptr<CNetConn> Conn;
        std::shared_ptr<CZDataBuf> Pkg;
    };

    static CHeldSends& ThreadHeld();
    void OnPassEnd() override;

    std::vector<Held> m_held;
    bool m_sending = false;
};
