#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/CWaitTimer.h"
#include "net/CNetPkgIdx.h"
#include "state/CTqLogStateCb.h"
#include "state/ELogState.h"

// The login state under its own lock, with the two answer waits. A wait that
// is stopped or started over before its expiry commits (under the state
// lock) does nothing; an expiry that committed sets LogoutDone and calls the
// owner, which asks IsLoginExpiryCurrent / IsLogoutExpiryCurrent under its
// own lock whether a new wait began in between.
class CTqLogState {
public:
  explicit CTqLogState(CTqLogStateCb* owner);
  virtual ~CTqLogState();

  CTqLogState(const CTqLogState&) = delete;
  CTqLogState& operator=(const CTqLogState&) = delete;

  int GetState();
  bool IsState(int s);
  bool IsNotState(int s);
  // 1 when the state already was s, else sets it and returns 0.
  int SetState(int s);

  int StartLoginWait(const CNetPkgIdx& idx);
  int StartLogoutWait(const CNetPkgIdx& idx);
  int StopLoginWait();
  int StopLogoutWait();
  // Stops both waits for good and ends their threads (waiting for an expiry
  // that runs). Part of the client's shutdown.
  void Shutdown();

  // The identity of the request whose answer is awaited.
  CNetPkgIdx GetAwaitedIdx();
  // Flag, sequence and send time equal those of the awaited identity.
  bool IsAwaited(const CNetPkgIdx& idx);
  // No login (logout) wait was started since the last committed expiry.
  bool IsLoginExpiryCurrent();
  bool IsLogoutExpiryCurrent();

private:
  struct Wait {
    std::unique_ptr<CWaitTimer> Timer;
    uint64_t Gen = 0;       // generation of the running wait, 0 for none
    uint64_t FiredGen = 0;  // generation whose expiry committed
    uint64_t Starts = 0;    // waits started so far
    uint64_t FiredStarts = 0;
  };
  void OnExpire(bool login, uint64_t gen);
  int StartWait(Wait& wait, const CNetPkgIdx& idx, int delayMs);
  int StopWait(Wait& wait);

  CTqLogStateCb* m_owner;
  CNetPkgIdx m_awaited;
  int m_state = ELogState_LogoutDone;
  std::mutex m_mutex;
  Wait m_login;
  Wait m_logout;
};
