#pragma once
#include "net/CAddr.h"
#include "net/NetSocketApi.h"

class CListener;

// Owner of a TCP listener (the TCP engine).
class CListenerCb {
public:
    virtual ~CListenerCb() = default;
    // A socket was accepted; the owner takes it over (and closes it when it
    // cannot use it).
    virtual int OnAccept(CListener* listener, NetSocket sock, CAddr& peer) = 0;
    // Accepting failed for a reason other than a passing lack of resources.
    virtual int OnError(CListener* listener) = 0;
};
