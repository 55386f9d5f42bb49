#pragma once
struct WsConn;
class CNpListener;

// Owner of the plain WebSocket listeners (the WebSocket engine).
class CNpListenerCb {
public:
    virtual ~CNpListenerCb() = default;
    // A connection was accepted; the owner takes it over.
    virtual int OnAccept(CNpListener* listener, WsConn* conn) = 0;
};
