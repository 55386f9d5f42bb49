#pragma once
// Listens for plain WebSocket (ws) connections on one address and hands
// every accepted library connection to the engine.
#include <event2/event.h>

#include "net/CAddr.h"
#include "ws/CNpAcceptor.h"
#include "ws/CNpListenerCb.h"

class CNpListener {
public:
    CNpListener(CNpListenerCb* cb, event_base* base, const CAddr& addr);
    virtual ~CNpListener();

    CNpListener(const CNpListener&) = delete;
    CNpListener& operator=(const CNpListener&) = delete;

    // On the loop thread, before it runs: binds the listening socket, which
    // takes no connection yet; 0, or -1 when it cannot be bound.
    int Bind();
    // Then: lets it take connections (binding first when Bind was not
    // called); 0 when listening, -1 otherwise.
    int Listen();
    // Stops listening; connections already accepted live on.
    void Uninit();

    const CAddr& GetAddr() const { return m_addr; }
    int GetSocket() const { return m_acceptor.GetSocket(); }
    uint16_t GetBoundPort() const { return m_acceptor.GetBoundPort(); }

private:
    CNpListenerCb* m_cb;
    CAddr m_addr;
    CNpAcceptor m_acceptor;
};
