#pragma once

#include "net/CNetPkgIdx.h"

// Owner of the login state: told when an answer wait expires (the state is
// already LogoutDone then).
class CTqLogStateCb {
public:
  virtual void OnLoginWaitTimeout(CNetPkgIdx& idx) = 0;
  virtual void OnLogoutWaitTimeout(CNetPkgIdx& idx) = 0;

protected:
  ~CTqLogStateCb() = default;
};
