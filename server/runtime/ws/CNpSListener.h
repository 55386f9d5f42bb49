#pragma once
// Listens for WebSocket connections over TLS (wss) on one address. Turns the
// TLS settings into the library's certificate entry, TLS options and
// listener certificate; every accepted connection makes its TLS handshake on
// the engine's loop before its upgrade.
#include <event2/event.h>

#include "net/CAddr.h"
#include "ws/CNpAcceptor.h"
#include "ws/CNpSListenerCb.h"
#include "ws/CNpTlsConf.h"

struct WsConnOpts;

class CNpSListener {
public:
    CNpSListener(CNpSListenerCb* cb, event_base* base, const CAddr& addr, const CNpTlsConf& tls);
    virtual ~CNpSListener();

    CNpSListener(const CNpSListener&) = delete;
    CNpSListener& operator=(const CNpSListener&) = delete;

    // On the loop thread, before it runs: binds the listening socket, which
    // takes no connection yet; 0, or -1 when the certificate, private key or
    // CA certificate file is missing, empty or unreadable, a given chain file
    // is unreadable, or the socket cannot be bound.
    int Bind();
    // Then: lets it take connections (binding first when Bind was not
    // called); 0 when listening, -1 otherwise.
    int Listen();

    const CAddr& GetAddr() const { return m_addr; }
    int GetSocket() const { return m_acceptor.GetSocket(); }
    uint16_t GetBoundPort() const { return m_acceptor.GetBoundPort(); }

private:
    CNpSListenerCb* m_cb;
    WsConnOpts* m_opts = nullptr;
    bool m_bound = false;   // Bind got as far as the listener's certificate
    CAddr m_addr;
    CNpTlsConf m_tls;
    CNpAcceptor m_acceptor;
};
