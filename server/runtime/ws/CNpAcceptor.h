#pragma once
// The listening side shared by the plain and the TLS WebSocket listener: a
// library context and listener, and the accept event on the engine's loop.
// One connection is accepted per readable event. When the process runs out
// of descriptors or memory, accepting pauses for about a second instead of
// spinning on the pending connection.
#include <event2/event.h>
#include <functional>
#include <memory>
#include <string>

#include "engine/CPortClaim.h"
#include "event/CEvTimer.h"
#include "net/CAddr.h"

struct WsConn;
struct WsConnOpts;
struct WsCtx;

class CNpAcceptor : public CEvTimerCb {
public:
    static constexpr uint32_t kPauseMs = 1000;
    using AcceptFn = std::function<void(WsConn*)>;

    explicit CNpAcceptor(event_base* base);
    ~CNpAcceptor() override;

    CNpAcceptor(const CNpAcceptor&) = delete;
    CNpAcceptor& operator=(const CNpAcceptor&) = delete;

    // Host text (an empty host becomes every address of the family and is
    // kept in the address), port text and library family of an address.
    static void HostAndPort(CAddr& addr, std::string& host, std::string& port, int& family);

    // The library context, made on first use; null when it cannot be made.
    WsCtx* Ctx();
    // Claims the port (CPortClaim) and opens the library listener with its
    // socket bound, not yet listening: the port is ours, but a client's
    // connect is refused. Null when another server holds the port. opts (may be
    // null) gets one reference of its own in the listener. Null on failure.
    WsConn* OpenListener(CAddr& addr, WsConnOpts* opts);
    // Lets the bound socket take connections, makes it non-blocking and
    // registers the accept event; accepted connections go to fn. 0 or -1.
    int Arm(AcceptFn fn);
    // Removes the accept event, closes the listener, lets go of the port,
    // releases the context and clears the library's OpenSSL-initialised
    // mark. Safe to repeat.
    void Close();

    WsConn* Listener() const { return m_listener; }
    int GetSocket() const { return m_socket; }
    // The port actually bound; 0 while not bound.
    uint16_t GetBoundPort() const;

    void OnTimer(CEvTimer* timer) override;

private:
    static void OnAcceptEvent(evutil_socket_t fd, short flags, void* arg);
    void AcceptOne();

    WsConn* m_listener = nullptr;
    WsCtx* m_ctx = nullptr;
    int m_socket = -1;
    CPortClaim m_claim;
    event* m_acceptEv = nullptr;
    event_base* m_base;
    AcceptFn m_fn;
    std::shared_ptr<CEvTimer> m_resumeTimer;
};
