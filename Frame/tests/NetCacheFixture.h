#pragma once

// Connections and an owner that record what a packet cache does to them.

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/CZDataBuf.h"
#include "base/ZTime.h"
#include "net/CNetCache.h"
#include "net/CNetConn.h"
#include "sig/PacketHeader.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const CZDataBuf& b) { return Bytes(b.Data, b.Data + b.Length); }

// A whole packet: header with the given fields and a body of bodyLen bytes
// (a pattern derived from the sequence); totalLen >= 0 makes the header
// claim that length instead.
inline Bytes MakePacket(uint16_t cmd, uint32_t seq, size_t bodyLen, uint8_t flag = 0,
                        uint64_t sendTime = 0, int64_t totalLen = -1) {
  PacketHeader h;
  h.TotalLen = totalLen >= 0 ? static_cast<uint32_t>(totalLen)
                             : static_cast<uint32_t>(SIG_HEAD_LEN + bodyLen);
  h.Flag = flag;
  h.Sequence = seq;
  h.SendTime = sendTime != 0 ? sendTime : 1000000000ULL + seq;
  h.Command = cmd;
  Bytes out(SIG_HEAD_LEN + bodyLen);
  PacketHeaderWrite(h, out.data());
  for (size_t i = 0; i < bodyLen; ++i) {
    out[SIG_HEAD_LEN + i] = static_cast<uint8_t>(seq * 31 + i);
  }
  return out;
}

inline PacketHeader ReadHead(const Bytes& b) {
  PacketHeader h;
  PacketHeaderRead(b.data(), h);
  return h;
}

// A connection that keeps a copy of everything handed to SendData.
class RecordingConn : public CNetConn {
public:
  RecordingConn() : CNetConn(ENetProto_TCP) { SetConnState(ENConnState_Connected); }

  int SendData(std::shared_ptr<CZDataBuf>& buf) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.push_back(buf ? ToBytes(*buf) : Bytes());
    if (FailSends) {
      return -1;
    }
    UpdateSendTime();
    return buf ? buf->Length : 0;
  }

  std::vector<Bytes> Sent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
  }

  size_t SentCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent.size();
  }

  std::vector<Bytes> SentWithCommand(uint16_t cmd) {
    std::vector<Bytes> out;
    for (const auto& b : Sent()) {
      if (b.size() >= SIG_HEAD_LEN && ReadHead(b).Command == cmd) {
        out.push_back(b);
      }
    }
    return out;
  }

  // Appends bytes to the receive buffer, as a transport does.
  void Feed(const uint8_t* data, size_t n) { m_recvBuf->Append(data, static_cast<unsigned>(n)); }
  std::shared_ptr<CZDataBuf>& RecvBuf() { return m_recvBuf; }

  std::atomic<bool> FailSends{false};

private:
  std::mutex m_mutex;
  std::vector<Bytes> m_sent;
};

struct Delivered {
  CNetPkgIdx Idx;
  Bytes Data;
  std::thread::id Thread;
  std::shared_ptr<CNetConn> Conn;
};

struct Reported {
  CNetCacheNode* Node;
  CNetPkgIdx Idx;
  int32_t Code;
  std::string Text;
  std::thread::id Thread;
  int64_t AtMs;
};

class RecordingOwner : public CNetCacheCb {
public:
  int OnRecvPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                   std::shared_ptr<CZDataBuf>& pkg) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delivered.push_back({idx, pkg ? ToBytes(*pkg) : Bytes(), std::this_thread::get_id(), conn});
    return 0;
  }

  void OnSendResult(CNetCacheNode* node, CNetResult& result) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reports.push_back({node, node != nullptr ? node->Idx : CNetPkgIdx(), result.Code, result.Text,
                         std::this_thread::get_id(), GetSteadyMs()});
  }

  std::vector<Delivered> Deliveries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delivered;
  }

  std::vector<Reported> Reports() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
  }

  std::vector<Reported> ReportsFor(const CNetCacheNode* node) {
    std::vector<Reported> out;
    for (const auto& r : Reports()) {
      if (r.Node == node) {
        out.push_back(r);
      }
    }
    return out;
  }

private:
  std::mutex m_mutex;
  std::vector<Delivered> m_delivered;
  std::vector<Reported> m_reports;
};

// Polls pred until it holds or ms have passed.
inline bool WaitUntil(const std::function<bool()>& pred, int64_t ms = 3000) {
  const int64_t deadline = GetSteadyMs() + ms;
  while (!pred()) {
    if (GetSteadyMs() > deadline) {
      return false;
    }
    SleepMs(2);
  }
  return true;
}

inline CNetCacheConf Conf(bool idleKa, bool recvThread, bool sendQueue, bool ruleMap, bool sendAck,
                          bool dropRepeat) {
  CNetCacheConf c;
  c.BIdleKeepalive = idleKa;
  c.BRecvThread = recvThread;
  c.BSendQueue = sendQueue;
  c.BRuleMap = ruleMap;
  c.BSendAck = sendAck;
  c.BDropRepeat = dropRepeat;
  return c;
}

}  // namespace nettest
