#include "state/CTqLogState.h"

#include "state/CTqConfig.h"

namespace {

void ZeroIdx(CNetPkgIdx& idx) {
  idx.Flag = 0;
  idx.SendTime = 0;
  idx.ConnId = 0;
  idx.Sequence = 0;
  idx.Command = 0;
}

}  // namespace

CTqLogState::CTqLogState(CTqLogStateCb* owner) : m_owner(owner) {
  ZeroIdx(m_awaited);
  m_login.Timer.reset(new CWaitTimer([this](uint64_t gen) { OnExpire(true, gen); }));
  m_logout.Timer.reset(new CWaitTimer([this](uint64_t gen) { OnExpire(false, gen); }));
}

CTqLogState::~CTqLogState() {
  StopLoginWait();
  StopLogoutWait();
  // The timers' destructors end their threads (an expiry that runs is
  // waited for; it finds its wait stopped and does nothing).
  m_login.Timer.reset();
  m_logout.Timer.reset();
}

int CTqLogState::GetState() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}

bool CTqLogState::IsState(int s) { return GetState() == s; }
bool CTqLogState::IsNotState(int s) { return GetState() != s; }

int CTqLogState::SetState(int s) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state == s) {
    return 1;
  }
  m_state = s;
  return 0;
}

int CTqLogState::StartWait(Wait& wait, const CNetPkgIdx& idx, int delayMs) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_awaited = idx;
  ++wait.Starts;
  wait.Gen = wait.Timer->Arm(static_cast<uint32_t>(delayMs < 0 ? 0 : delayMs));
  return 0;
}

int CTqLogState::StopWait(Wait& wait) {
  std::lock_guard<std::mutex> lock(m_mutex);
  wait.Gen = 0;
  wait.Timer->Disarm();
  return 0;
}

int CTqLogState::StartLoginWait(const CNetPkgIdx& idx) {
  return StartWait(m_login, idx, CTqConfig::GetInstance()->LoginWaitMsec);
}

int CTqLogState::StartLogoutWait(const CNetPkgIdx& idx) {
  return StartWait(m_logout, idx, CTqConfig::GetInstance()->LogoutWaitMsec);
}

void CTqLogState::Shutdown() {
  StopLoginWait();
  StopLogoutWait();
  m_login.Timer->Shutdown();
  m_logout.Timer->Shutdown();
}

int CTqLogState::StopLoginWait() { return StopWait(m_login); }
int CTqLogState::StopLogoutWait() { return StopWait(m_logout); }

CNetPkgIdx CTqLogState::GetAwaitedIdx() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_awaited;
}

bool CTqLogState::IsAwaited(const CNetPkgIdx& idx) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return idx.Flag == m_awaited.Flag && idx.Sequence == m_awaited.Sequence && idx.SendTime == m_awaited.SendTime;
}

bool CTqLogState::IsLoginExpiryCurrent() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_login.FiredStarts == m_login.Starts;
}

bool CTqLogState::IsLogoutExpiryCurrent() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_logout.FiredStarts == m_logout.Starts;
}

void CTqLogState::OnExpire(bool login, uint64_t gen) {
  Wait& wait = login ? m_login : m_logout;
  CNetPkgIdx idx;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (wait.Gen == 0 || wait.Gen != gen) {
      return;  // stopped or started over after it fell due
    }
    wait.Gen = 0;
    wait.FiredGen = gen;
    wait.FiredStarts = wait.Starts;
    m_state = ELogState_LogoutDone;
    idx = m_awaited;
  }
  if (m_owner == nullptr) {
    return;
  }
  if (login) {
    m_owner->OnLoginWaitTimeout(idx);
  } else {
    m_owner->OnLogoutWaitTimeout(idx);
  }
}
