#pragma once

#include "net/CNetConn.h"

// A client transport: a CNetConn whose disconnect tells whether this very
// call took the connection out of Connected. Whoever gets true reports the
// loss; everybody else stays silent, so a loss is reported once.
class CClientConn : public CNetConn {
public:
  explicit CClientConn(ENetProto proto) : CNetConn(proto) {}

  void Disconnect() override { Drop(); }
  // Disconnects; true when the state was Connected before this call.
  virtual bool Drop() = 0;
};
