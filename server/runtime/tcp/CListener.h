#pragma once
// Listens on one TCP address with a libevent connection listener. A lack of
// descriptors or memory while accepting pauses accepting for about a second
// (logged) instead of ending the listener; other errors go to the owner.
#include <event2/listener.h>
#include <memory>

#include "engine/CPortClaim.h"
#include "event/CEvTimer.h"
#include "net/CAddr.h"
#include "net/NetSocketApi.h"
#include "tcp/CListenerCb.h"

class CListener : public CEvTimerCb {
public:
    static constexpr int kBacklog = 1024;
    static constexpr uint32_t kPauseMs = 1000;

    CListener(CListenerCb* cb, const CAddr& addr, event_base* base);
    ~CListener() override;

    // Claims the port (CPortClaim) and binds the listening socket, which
    // takes no connection yet: a client's connect is refused. 0, or -1
    // when another server holds the port or it cannot be bound.
    int Bind();
    // Then: lets it take connections (binding first when Bind was not
    // called); 0 when listening, -1 when the listener cannot be made.
    int Listen();
    // Frees the listener (closing the listening socket) and lets go of
    // the port.
    void Close();

    NetSocket GetSocket() const { return m_socket; }
    // The port actually bound (the address's port, or the one the system
    // chose for port 0); 0 when not bound.
    uint16_t GetBoundPort() const;
    const CAddr& GetAddr() const { return m_addr; }
    bool IsPaused() const { return static_cast<bool>(m_resumeTimer); }

    static void OnAcceptEvent(evconnlistener* listener, evutil_socket_t sock, sockaddr* addr, int len, void* arg);
    static void OnErrorEvent(evconnlistener* listener, void* arg);

    void OnTimer(CEvTimer* timer) override;

private:
    CListenerCb* m_cb;
    evconnlistener* m_listener = nullptr;
    event_base* m_base;
    NetSocket m_socket = NET_INVALID_SOCKET;
    CAddr m_addr;
    CPortClaim m_claim;
    std::shared_ptr<CEvTimer> m_resumeTimer;
};
