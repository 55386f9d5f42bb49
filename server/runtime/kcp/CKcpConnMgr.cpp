#include "kcp/CKcpConnMgr.h"

#include "engine/CIdleTrim.h"
#include "kcp/CKcpSession.h"
#include "kcp/KcpLog.h"
#include "kcp/KcpSegHead.h"
#include "log/CDbgLog.h"
#include "net/CKcpPkg.h"

CKcpConnMgr::CKcpConnMgr(CKcpConnMgrCb* cb, const CKcpConnMgrConf& conf, event_base* base)
    : m_cb(cb), m_conf(conf), m_base(base), m_sched(std::make_shared<CKcpScheduler>(base)) {
  // Made on the loop thread, like the manager.
  if (m_sched->Init() != 0) m_sched.reset();
}

CKcpConnMgr::~CKcpConnMgr() { Uninit(); }

size_t CKcpConnMgr::ConnCount() {
  std::shared_lock<std::shared_mutex> lock(m_mutex);
  return m_convTable.size();
}

int CKcpConnMgr::ProcessKcpData(std::shared_ptr<CZDataBuf>& datagram, CAddr& sender) {
  return ProcessKcpData(datagram, sender, m_sched);
}

int CKcpConnMgr::ProcessKcpData(std::shared_ptr<CZDataBuf>& datagram, CAddr& sender, const CKcpSchedulerPtr& sched) {
  uint32_t word = 0;
  // Fewer than four bytes carry no leading word: dropped like a word of 0.
  if (!datagram || !CKcpPkg::ReadLeadingWord(*datagram, word) || word == 0) return -1;
  if (word == KCP_CTRL_MARK) return ProcessKcpCmd(datagram, sender, sched ? sched : m_sched);
  // Shorter than one segment header: nothing a connection could take.
  if (datagram->Length < static_cast<int32_t>(kcp::KCP_HEAD_LEN)) return -1;
  const int r = ProcessKcpNormal(datagram, sender, word);
  if (r < 0) {
    Disconnect(word, true);
    WriteKcpLog("Process Kcp Normal Failed, Then Release Kcp Conn!", nullptr, &sender, word);
  }
  return r;
}

int CKcpConnMgr::ProcessKcpNormal(std::shared_ptr<CZDataBuf>& datagram, CAddr& sender, uint32_t conv) {
  std::shared_ptr<CKcpConn> conn;
  if (GetConn(conv, conn) != 0 || !SameAddr(conn->GetPeerAddr(), sender)) {
    WriteKcpLog("Process Kcp Normal Get Kcp Conn Failed!", nullptr, &sender, conv);
    return 0;
  }
  const int r = conn->InputData(datagram);
  if (r < 0) WriteKcpLog("Process Kcp Normal Kcp InputData Failed!", conn.get(), &sender, conv);
  return r;
}

int CKcpConnMgr::ProcessKcpCmd(std::shared_ptr<CZDataBuf>& datagram, CAddr& sender, const CKcpSchedulerPtr& sched) {
  std::shared_ptr<CKcpCmdReq> req;
  if (CKcpPkg::GetInstance()->ParseCmdReq(req, datagram) != 0) return -1;

  std::shared_ptr<CZDataBuf> rsp;
  if (req->Cmd == KCP_CTRL_CONNECT) {
    uint32_t result = 0;
    uint32_t conv = req->Conv;
    std::shared_ptr<CKcpConn> kept;
    if (FindConnByAddr(req->Time, sender, kept)) {
      conv = kept->Conv;  // the same request again
    } else if (kept && req->Conv != 0 && req->Conv == kept->Conv) {
      // the peer asks to keep the connection it has
    } else {
      if (kept) {
        // A new connect from an address that has a connection replaces it.
        kept->SendDisconnectReq();
        Disconnect(kept->Conv, true);
      }
      // A refused request draws no conv.
      result = 1;
      if (UnderCaps(sender)) {
        const uint32_t n = static_cast<uint32_t>(m_convGen.Next());
        if (Connect(n, req->Time, sender, sched) == 0) {
          conv = n;
          result = 0;
        }
      }
    }
    CKcpPkg::GetInstance()->BuildConnRsp(req->Sn, conv, result, rsp);
    WriteKcpLog("Process Kcp Connect!", nullptr, &sender, conv);
  } else if (req->Cmd == KCP_CTRL_DISCONNECT) {
    std::shared_ptr<CKcpConn> conn;
    if (GetConn(req->Conv, conn) == 0 && SameAddr(conn->GetPeerAddr(), sender)) Disconnect(req->Conv, true);
    CKcpPkg::GetInstance()->BuildDisconnRsp(req->Sn, req->Conv, 0, rsp);
    WriteKcpLog("Process Kcp Disconnect!", nullptr, &sender, req->Conv);
  } else {
    return -1;
  }
  if (m_cb != nullptr && rsp) m_cb->OnSendData(nullptr, rsp, sender);
  return 0;
}

bool CKcpConnMgr::UnderCaps(const CAddr& peer) {
  std::lock_guard<std::shared_mutex> lock(m_mutex);
  if (m_convTable.size() >= m_conf.MaxConns) return false;
  CAddr first;
  first.IP = peer.IP;
  first.Port = 0;
  uint32_t sameIp = 0;
  for (auto it = m_addrTable.lower_bound(first); it != m_addrTable.end() && it->first.IP == peer.IP; ++it) {
    if (++sameIp >= m_conf.MaxConnsPerIp) return false;
  }
  return true;
}

bool CKcpConnMgr::FindConnByAddr(uint64_t time, const CAddr& addr, std::shared_ptr<CKcpConn>& out) {
  std::lock_guard<std::shared_mutex> lock(m_mutex);
  out.reset();
  auto it = m_addrTable.find(addr);
  if (it == m_addrTable.end()) return false;
  if (!it->second) {
    m_addrTable.erase(it);
    return false;
  }
  out = it->second;
  return out->GetActiveTime() == time;
}

int CKcpConnMgr::Connect(uint32_t conv, uint64_t time, const CAddr& peer, const CKcpSchedulerPtr& sched) {
  std::shared_ptr<CUdpConn> own;
  if (m_conf.OwnSocket) {
    own = std::make_shared<CUdpConn>(m_base);
    CAddr local = peer.BIPv6 ? m_conf.LocalAddrV6 : m_conf.LocalAddrV4;
    local.Port = static_cast<uint16_t>(conv & 0xFFFF);
    own->SetLocalAddr(local);
    if (own->Init() != 0) return -1;
  }
  auto conn = std::make_shared<CKcpConn>(this, conv, m_base);
  conn->SetPeerAddr(peer);
  conn->SetActiveTimeNs(time);
  conn->SetScheduler(sched);
  if (own) {
    own->SetPeerAddr(peer);
    own->SetCallback(conn.get());
    conn->SetOwnSocket(own);
  }
  if (conn->Init() != 0) return -1;

  Disconnect(conv, true);  // a connection still under this conv (after wrap-around)
  {
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    m_convTable.emplace(conv, conn);
    m_addrTable.emplace(peer, conn);
    if (m_timer) m_timer->SetEnabled(true);
  }
  LogConnEvent(DLTAG_CONNECT, "Connect!", *conn);
  return 0;
}

int CKcpConnMgr::GetConn(uint32_t conv, std::shared_ptr<CKcpConn>& out) {
  // Every datagram of every loop looks its connection up: readers share the
  // lock.
  std::shared_lock<std::shared_mutex> lock(m_mutex);
  auto it = m_convTable.find(conv);
  if (it == m_convTable.end() || !it->second) return -1;
  out = it->second;
  return 0;
}

void CKcpConnMgr::Disconnect(uint32_t conv, bool notify) {
  std::shared_ptr<CKcpConn> conn;
  {
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    auto it = m_convTable.find(conv);
    if (it == m_convTable.end()) return;
    conn = it->second;
    m_convTable.erase(it);
    if (conn) {
      auto a = m_addrTable.find(conn->GetPeerAddr());
      if (a != m_addrTable.end() && a->second == conn) m_addrTable.erase(a);
    }
    DisarmCheckIfEmptyLocked();
  }
  if (!conn) return;
  // Released outside the table mutex: Uninit waits for the connection's
  // timer callback, which may itself be on its way into this manager.
  conn->Uninit();
  if (notify && m_cb != nullptr) {
    LogConnEvent(DLTAG_DISCONNECT, "Disconnect!", *conn);
    m_cb->OnClose(conn);
  }
  CIdleTrim::NoteReleased(1);
}

void CKcpConnMgr::CheckActiveTimeout() {
  std::vector<std::shared_ptr<CKcpConn>> expired;
  {
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    for (auto it = m_convTable.begin(); it != m_convTable.end();) {
      if (!it->second) {
        it = m_convTable.erase(it);
        continue;
      }
      if (it->second->IsRecvTimeout(m_conf.ActiveTimeoutMs)) {
        auto a = m_addrTable.find(it->second->GetPeerAddr());
        if (a != m_addrTable.end() && a->second == it->second) m_addrTable.erase(a);
        expired.push_back(it->second);
        it = m_convTable.erase(it);
        continue;
      }
      ++it;
    }
    DisarmCheckIfEmptyLocked();
  }
  for (auto& conn : expired) {
    conn->Uninit();
    LogConnEvent(DLTAG_DISCONNECT, "Disconnect By Active Over Time!", *conn);
    if (m_cb != nullptr) m_cb->OnClose(conn);
  }
  CIdleTrim::NoteReleased(expired.size());
}

void CKcpConnMgr::SetCheckTimer(const std::shared_ptr<CEvTimer>& timer) {
  std::lock_guard<std::shared_mutex> lock(m_mutex);
  m_timer = timer;
  if (m_timer) m_timer->SetEnabled(!m_convTable.empty());
}

bool CKcpConnMgr::IsCheckArmed() {
  std::shared_lock<std::shared_mutex> lock(m_mutex);
  return m_timer && m_timer->IsArmed();
}

void CKcpConnMgr::DisarmCheckIfEmptyLocked() {
  // Under the table's lock, so that a Connect on another loop cannot arm
  // the check between the look and the disarming.
  if (m_convTable.empty() && m_timer) m_timer->SetEnabled(false);
}

void CKcpConnMgr::Uninit() {
  std::shared_ptr<CEvTimer> timer;
  {
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    timer.swap(m_timer);
  }
  // Outside the lock: freeing the timer waits for a check under way, which
  // takes the lock.
  timer.reset();
  std::map<CAddr, std::shared_ptr<CKcpConn>> addrs;
  std::unordered_map<uint32_t, std::shared_ptr<CKcpConn>> convs;
  {
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    addrs.swap(m_addrTable);
    convs.swap(m_convTable);
  }
  // Nobody is notified. Each connection flushes what is pending and stops
  // its timer now, while the event base still exists, even when the server
  // core still holds a reference to it.
  for (auto& entry : convs) {
    if (entry.second) entry.second->Uninit();
  }
  if (m_sched) m_sched->Uninit();
}

void CKcpConnMgr::OnTimer(CEvTimer* timer) {
  if (timer != nullptr && timer == m_timer.get()) CheckActiveTimeout();
}

int CKcpConnMgr::OnSendData(CKcpConn* conn, std::shared_ptr<CZDataBuf>& datagram) {
  if (m_cb == nullptr || conn == nullptr) return -1;
  CAddr dest = conn->GetPeerAddr();  // a copy: the send overwrites its interface fields
  return m_cb->OnSendData(conn, datagram, dest);
}

int CKcpConnMgr::OnRecvData(CKcpConn* conn, std::shared_ptr<CZDataBuf>& rbuf) {
  if (m_cb == nullptr) return -1;
  return m_cb->OnRecvData(conn, rbuf);
}

void CKcpConnMgr::OnClose(CKcpConn*, uint32_t conv) { Disconnect(conv, true); }
