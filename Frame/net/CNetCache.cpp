#include "net/CNetCache.h"

#include <cstring>

#include "base/ZTime.h"
#include "sig/PacketHeader.h"

namespace {

const char* const kTxtInvalid = "Send Invalid Packet Failed!";
const char* const kTxtNoRuleFail = "Send No Rule Failed!";
const char* const kTxtNoRuleOk = "Send No Rule Success!";
const char* const kTxtNoAckFail = "Send No Ack Failed!";
const char* const kTxtNoAckOk = "Send No Ack Success!";
const char* const kTxtNoRetryFail = "Send No Retray Failed!";
const char* const kTxtNoRetryTimeout = "Send No Retray Ack Timeout!";
const char* const kTxtRetryFail = "Send Retray Failed!";
const char* const kTxtRetryTimeout = "Send Retray Ack Timeout!";
const char* const kTxtRetryFailMax = "Send Retray Ack FailMax!";

void SetResult(CNetResult& r, int32_t code, const char* text) {
  r.Code = code;
  r.Text = text;
}

// Takes the first node of a two-half queue (the caller holds its mutex).
bool TakeFirst(std::list<std::shared_ptr<CNetCacheNode>>& drain,
               std::list<std::shared_ptr<CNetCacheNode>>& fill) {
  if (drain.empty()) {
    drain.swap(fill);
  }
  return !drain.empty();
}

}  // namespace

CNetCache::CNetCache(CNetCacheCb* owner, const CNetCacheConf& conf) : m_owner(owner), m_conf(conf) {}

CNetCache::~CNetCache() {
  Stop();
  Reset();
}

int CNetCache::Init() { return 0; }

int CNetCache::Start() {
  if (m_conf.BRecvThread && !m_recvThread.joinable()) {
    m_recvRunning = true;
    m_recvThread = std::thread(&CNetCache::RecvThread, this);
  }
  if (m_conf.BSendQueue && !m_sendThread.joinable()) {
    m_sendRunning = true;
    m_sendThread = std::thread(&CNetCache::SendThread, this);
  }
  return 0;
}

void CNetCache::Stop() {
  m_recvRunning = false;
  m_sendRunning = false;
  if (m_recvThread.joinable()) {
    m_recvCond.Broadcast();
    m_recvThread.join();
  }
  if (m_sendThread.joinable()) {
    WakeSend();
    m_sendThread.join();
  }
}

void CNetCache::Pause() { m_paused = true; }

void CNetCache::Resume() {
  m_paused = false;
  WakeSend();
}

void CNetCache::WakeSend() { m_sendCond.Broadcast(); }

void CNetCache::ClearRecv() {
  {
    std::lock_guard<std::mutex> lock(m_recentMutex);
    m_recent.clear();
  }
  std::lock_guard<std::mutex> lock(m_recvQueueMutex);
  m_recvDrain.clear();
  m_recvFill.clear();
}

void CNetCache::ClearSend() {
  {
    std::lock_guard<std::mutex> lock(m_sendListMutex);
    m_sendDrain.clear();
    m_sendFill.clear();
  }
  std::lock_guard<std::mutex> lock(m_sendMapMutex);
  m_sendMap.clear();
}

void CNetCache::Clear() {
  ClearRecv();
  ClearSend();
}

void CNetCache::Reset() { Clear(); }

void CNetCache::OnCacheEvent(ENetCacheEvent, const CNetPkgIdx&, const std::shared_ptr<CNetConn>&) {}

void CNetCache::Report(CNetCacheNode* node, CNetResult& result) {
  if (m_owner != nullptr) {
    m_owner->OnSendResult(node, result);
  }
}

int CNetCache::ObtainNetPkgData(std::shared_ptr<CZDataBuf>& view, std::shared_ptr<CZDataBuf>& pkg,
                                CNetPkgIdx& idx) {
  if (!view || view->Data == nullptr || view->Length < static_cast<int32_t>(SIG_HEAD_LEN)) {
    return 1;
  }
  const uint32_t total = PacketHeaderTotalLen(view->Data);
  // A length below the header's own size cannot be a packet; like one above
  // the maximum it leaves no way to find the next packet's start.
  if (total > SIG_PKG_MAX_LEN || total < SIG_HEAD_LEN) {
    return -1;
  }
  if (static_cast<uint32_t>(view->Length) < total) {
    return 1;
  }
  PacketHeader h;
  PacketHeaderRead(view->Data, h);
  idx.Flag = h.Flag;
  idx.Sequence = h.Sequence;
  idx.SendTime = h.SendTime;
  idx.Command = h.Command;
  if (!pkg) {
    pkg = std::make_shared<CZDataBuf>();
  }
  pkg->Refer(view.get(), 0, total);
  return 0;
}

void CNetCache::BuildAck(const CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& out) {
  PacketHeader h;
  h.TotalLen = SIG_HEAD_LEN;
  h.Version = SIG_HEAD_VERSION;
  h.Flag = idx.Flag;
  h.Sequence = idx.Sequence;
  h.SendTime = idx.SendTime;
  h.Command = kCmdCacheAck;
  uint8_t bytes[SIG_HEAD_LEN];
  PacketHeaderWrite(h, bytes);
  out = std::make_shared<CZDataBuf>(static_cast<int>(SIG_HEAD_LEN));
  out->Length = 0;
  out->Append(bytes, SIG_HEAD_LEN);
}

int CNetCache::RecvData(std::shared_ptr<CNetConn> conn, std::shared_ptr<CZDataBuf>& rbufRef) {
  // Hold our own references: the owner may drop the connection (and with it
  // the buffer) while a packet is being delivered.
  std::shared_ptr<CZDataBuf> rbuf = rbufRef;
  if (!conn || !rbuf) {
    return -1;
  }
  auto view = std::make_shared<CZDataBuf>();
  auto pkg = std::make_shared<CZDataBuf>();
  view->Refer(rbuf.get(), 0, 0);
  uint32_t consumed = 0;

  for (;;) {
    CNetPkgIdx idx;
    idx.ConnId = conn->GetConnId();
    const int cut = ObtainNetPkgData(view, pkg, idx);
    if (cut == 1) {
      const int32_t rest = view->Data != nullptr ? view->Length : 0;
      if (rest > 0 && view->Data != rbuf->Data) {
        std::memmove(rbuf->Data, view->Data, static_cast<size_t>(rest));
      }
      rbuf->Length = rest;
      return 0;
    }
    if (cut < 0) {
      rbuf->Length = 0;
      OnCacheEvent(ENetCacheEvent::FramingError, idx, conn);
      return -1;
    }
    consumed += static_cast<uint32_t>(pkg->Length);

    if (m_conf.BIdleKeepalive && conn->IsSendTimeout(kIdleKeepaliveMs)) {
      CNetPkgIdx kaIdx;
      std::shared_ptr<CZDataBuf> ka;
      CNetConn::BuildKeepalive(kaIdx, ka);
      conn->SendData(ka);
      OnCacheEvent(ENetCacheEvent::SendKeepalive, kaIdx, conn);
    }

    if (idx.Command == kCmdKeepalive) {
      OnCacheEvent(ENetCacheEvent::RecvKeepalive, idx, conn);
    } else {
      if (m_conf.BSendQueue && (idx.Command == kCmdCacheAck || (idx.Command & kAnswerBit) != 0)) {
        std::lock_guard<std::mutex> lock(m_sendMapMutex);
        m_sendMap.erase(idx);
      }
      if (idx.Command != kCmdCacheAck) {
        if (m_conf.BSendAck) {
          std::shared_ptr<CZDataBuf> ack;
          BuildAck(idx, ack);
          conn->SendData(ack);
        }
        if (m_conf.BRecvThread) {
          auto copy = std::make_shared<CZDataBuf>();
          copy->Copy(pkg->Data, pkg->Length);
          auto node = std::make_shared<CNetCacheNode>();
          node->Idx = idx;
          node->Conn = conn;
          node->Data = copy;
          if (!(m_conf.BDropRepeat && CheckRecvRepeat(idx))) {
            AddRecvPacket(node);
          }
        } else if (m_owner != nullptr) {
          OnCacheEvent(ENetCacheEvent::ProcRecvPacket, idx, conn);
          m_owner->OnRecvPacket(idx, conn, pkg);
        }
      }
    }

    view->Refer(rbuf.get(), consumed, 0);
  }
}

bool CNetCache::CheckRecvRepeat(const CNetPkgIdx& idx) {
  std::lock_guard<std::mutex> lock(m_recentMutex);
  for (const auto& seen : m_recent) {
    if (seen == idx) {
      return true;
    }
  }
  m_recent.push_back(idx);
  if (m_recent.size() > kRecentIds) {
    m_recent.pop_front();
  }
  return false;
}

int CNetCache::AddRecvPacket(std::shared_ptr<CNetCacheNode>& node) {
  OnCacheEvent(ENetCacheEvent::AddRecvPacket, node->Idx, node->Conn);
  {
    std::lock_guard<std::mutex> lock(m_recvQueueMutex);
    m_recvFill.push_back(node);
  }
  m_recvCond.Broadcast();
  return 0;
}

int CNetCache::PopRecvPacket(std::shared_ptr<CNetCacheNode>& out) {
  std::lock_guard<std::mutex> lock(m_recvQueueMutex);
  if (!TakeFirst(m_recvDrain, m_recvFill)) {
    return -1;
  }
  out = std::move(m_recvDrain.front());
  m_recvDrain.pop_front();
  return 0;
}

void CNetCache::ProcRecvPacket() {
  while (m_recvRunning) {
    std::shared_ptr<CNetCacheNode> node;
    if (PopRecvPacket(node) != 0) {
      return;
    }
    if (m_owner != nullptr && node) {
      OnCacheEvent(ENetCacheEvent::ProcRecvPacket, node->Idx, node->Conn);
      m_owner->OnRecvPacket(node->Idx, node->Conn, node->Data);
    }
  }
}

void CNetCache::RecvThread() {
  while (m_recvRunning) {
    m_recvCond.WaitFor(kWorkerWaitMs);
    ProcRecvPacket();
  }
}

int CNetCache::SendNode(const std::shared_ptr<CNetCacheNode>& node) {
  if (!node || !node->Conn || !node->Data) {
    return -1;
  }
  OnCacheEvent(ENetCacheEvent::ProcSendPacket, node->Idx, node->Conn);
  return node->Conn->SendData(node->Data);
}

int CNetCache::AddSendPacket(std::shared_ptr<CNetCacheNode>& node) {
  if (!m_conf.BSendQueue) {
    CNetResult result;
    if (SendNode(node) < 0) {
      SetResult(result, CNetResult::kFailed, kTxtNoRuleFail);
    } else {
      SetResult(result, CNetResult::kOk, kTxtNoRuleOk);
    }
    Report(node.get(), result);
    return 0;
  }
  if (!node) {
    return 0;
  }
  OnCacheEvent(ENetCacheEvent::AddSendPacket, node->Idx, node->Conn);
  if (m_conf.BRuleMap) {
    if (node->Rule) {
      // Carry the packet's age over to the steady clock once, so that later
      // wall-clock steps do not shorten or stretch its time-out.
      const int64_t ageNow = GetTimeMs() - static_cast<int64_t>(node->Rule->PacketTime / 1000000);
      node->AgeBaseMs = GetSteadyMs() - ageNow;
    }
    std::lock_guard<std::mutex> lock(m_sendMapMutex);
    m_sendMap.emplace(node->Idx, node);  // an identity already pending stays
  } else {
    std::lock_guard<std::mutex> lock(m_sendListMutex);
    m_sendFill.push_back(node);
  }
  WakeSend();
  return 0;
}

int CNetCache::PopSendPacket(std::shared_ptr<CNetCacheNode>& out) {
  std::lock_guard<std::mutex> lock(m_sendListMutex);
  if (!TakeFirst(m_sendDrain, m_sendFill)) {
    return -1;
  }
  const auto& first = m_sendDrain.front();
  if (first && first->Conn && !first->Conn->IsConnected()) {
    return -2;
  }
  out = std::move(m_sendDrain.front());
  m_sendDrain.pop_front();
  return 0;
}

bool CNetCache::ProcSendList() {
  while (m_sendRunning) {
    std::shared_ptr<CNetCacheNode> node;
    const int popped = PopSendPacket(node);
    if (popped != 0) {
      return popped == -2;
    }
    CNetResult result;
    if (SendNode(node) < 0) {
      SetResult(result, CNetResult::kFailed, kTxtNoRuleFail);
    } else {
      SetResult(result, CNetResult::kOk, kTxtNoRuleOk);
    }
    Report(node.get(), result);
  }
  return false;
}

void CNetCache::ProcSendMap() {
  std::lock_guard<std::mutex> lock(m_sendMapMutex);
  for (auto it = m_sendMap.begin(); it != m_sendMap.end();) {
    if (!it->second || ProcSendNode(it->second) != 0) {
      it = m_sendMap.erase(it);
    } else {
      ++it;
    }
  }
}

int CNetCache::ProcSendNode(const std::shared_ptr<CNetCacheNode>& node) {
  CNetResult result;
  int ret = 0;
  if (!node || !node->Conn || !node->Data) {
    SetResult(result, CNetResult::kFailed, kTxtInvalid);
    Report(node.get(), result);
    return -1;
  }
  CNetSendRule* rule = node->Rule.get();
  if (rule == nullptr) {
    if (SendNode(node) < 0) {
      SetResult(result, CNetResult::kFailed, kTxtNoRuleFail);
    } else {
      SetResult(result, CNetResult::kOk, kTxtNoRuleOk);
    }
    Report(node.get(), result);
    return 1;
  }
  if (!rule->Ack) {
    if (SendNode(node) < 0) {
      SetResult(result, CNetResult::kFailed, kTxtNoAckFail);
    } else {
      SetResult(result, CNetResult::kOk, kTxtNoAckOk);
    }
    Report(node.get(), result);
    return 1;
  }

  const int64_t nowSigned = GetSteadyMs();
  const uint64_t now = static_cast<uint64_t>(nowSigned);
  const uint64_t age = static_cast<uint64_t>(nowSigned - node->AgeBaseMs);

  if (!rule->Retry) {
    if (rule->Sent) {
      if (rule->AckTimeoutMsec != 0 && age > rule->AckTimeoutMsec) {
        SetResult(result, CNetResult::kFailed, kTxtNoRetryTimeout);
        ret = 1;
      }
    } else {
      if (SendNode(node) < 0) {
        SetResult(result, CNetResult::kFailed, kTxtNoRetryFail);
      }
      rule->Sent = true;
      rule->LastSendMsec = now;
    }
    Report(node.get(), result);
    return ret;
  }

  if (rule->Sent) {
    if (rule->AckTimeoutMsec != 0 && age >= rule->AckTimeoutMsec) {
      SetResult(result, CNetResult::kFailed, kTxtRetryTimeout);
      ret = 1;
    } else if (now - rule->LastSendMsec < rule->RetryIntervalMsec) {
      ret = 0;
    } else {
      rule->RetryCount += 1;
      if (rule->RetryMax != 0 && rule->RetryCount >= rule->RetryMax) {
        SetResult(result, CNetResult::kFailed, kTxtRetryFailMax);
        ret = 1;
      } else {
        if (SendNode(node) < 0) {
          SetResult(result, CNetResult::kFailed, kTxtRetryFail);
        }
        rule->Sent = true;
        rule->LastSendMsec = now;
      }
    }
  } else {
    if (SendNode(node) < 0) {
      SetResult(result, CNetResult::kFailed, kTxtRetryFail);
    }
    rule->Sent = true;
    rule->LastSendMsec = now;
  }
  Report(node.get(), result);
  return ret;
}

void CNetCache::SendThread() {
  // Only the rule checks of the map and a packet waiting for its connection
  // need the worker to look again on its own; a queued packet, Resume and
  // Stop wake it. Paused, or with nothing left in the list, it sleeps.
  bool poll = m_conf.BRuleMap;
  while (m_sendRunning) {
    // A packet queued while the last pass ran leaves its wake-up in the
    // condition, so this returns at once for it.
    m_sendCond.WaitFor(poll ? kWorkerWaitMs : CZCond::kMaxWaitMs);
    if (!m_sendRunning) {
      break;
    }
    if (m_paused) {
      poll = false;
      continue;
    }
    if (m_conf.BRuleMap) {
      ProcSendMap();
      poll = true;
    } else {
      poll = ProcSendList();
    }
  }
}
