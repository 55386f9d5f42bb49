#pragma once
struct WsConn;
class CNpSListener;

// Owner of the TLS WebSocket listeners (the WebSocket engine).
class CNpSListenerCb {
public:
    virtual ~CNpSListenerCb() = default;
    // A connection was accepted (its TLS accept still pending); the owner
    // takes it over.
    virtual int OnAccept(CNpSListener* listener, WsConn* conn) = 0;
};
