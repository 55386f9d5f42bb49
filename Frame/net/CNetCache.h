#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/CZCond.h"
#include "base/CZDataBuf.h"
#include "net/CNetCacheCb.h"
#include "net/CNetCacheConf.h"
#include "net/CNetCacheNode.h"
#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetResult.h"

// Points in the cache's traffic that a derived build may record (for
// instance as log lines). This build records nothing.
enum class ENetCacheEvent {
  SendKeepalive,  // an idle keepalive went out (identity: the keepalive's)
  RecvKeepalive,  // a keepalive arrived
  AddRecvPacket,  // a received packet is about to be queued
  ProcRecvPacket, // a received packet is handed to the owner
  AddSendPacket,  // a packet is about to be queued for the send worker
  ProcSendPacket, // a packet is about to be handed to its connection
  FramingError,   // a header carried a total length outside 20..4096
};

// Stands between connections and the object that processes packets: cuts
// a connection's byte stream into packets, keeps, acknowledges, matches and
// resends packets, and reports every outcome to its owner.
class CNetCache {
public:
  static constexpr uint16_t kCmdKeepalive = 0xFFFF;
  static constexpr uint16_t kCmdCacheAck = 0xFFFE;
  static constexpr uint16_t kAnswerBit = 0x8000;
  static constexpr uint32_t kIdleKeepaliveMs = 2000;
  static constexpr unsigned kWorkerWaitMs = 50;
  static constexpr size_t kRecentIds = 20;

  CNetCache(CNetCacheCb* owner, const CNetCacheConf& conf);
  virtual ~CNetCache();

  CNetCache(const CNetCache&) = delete;
  CNetCache& operator=(const CNetCache&) = delete;

  int Init();
  // Starts the receive thread (BRecvThread) and the send thread (BSendQueue).
  virtual int Start();
  // Ends the threads; queued packets stay.
  virtual void Stop();
  void Pause();
  void Resume();

  void Clear();
  void ClearRecv();
  void ClearSend();
  void Reset();

  // Queues (or, without BSendQueue, sends at once and reports) a packet.
  int AddSendPacket(std::shared_ptr<CNetCacheNode>& node);

  // Frames the bytes buffered for conn. 0 when every complete packet was
  // handled (an incomplete tail is kept at the buffer's start); -1 when a
  // header's total length lies outside 20..4096: the buffer is emptied and
  // the stream cannot be resynchronised, so the caller closes the
  // connection. -1 also for a missing connection or buffer.
  int RecvData(std::shared_ptr<CNetConn> conn, std::shared_ptr<CZDataBuf>& rbuf);

  // Cuts one packet off the front of view into pkg (a borrowed view) and
  // fills idx from its header (ConnId untouched): 0 cut, 1 more bytes
  // needed, -1 total length outside 20..4096.
  static int ObtainNetPkgData(std::shared_ptr<CZDataBuf>& view, std::shared_ptr<CZDataBuf>& pkg,
                              CNetPkgIdx& idx);

  // The cache acknowledgement of a received packet: header only, command
  // 0xFFFE, flag, sequence and send time of idx.
  static void BuildAck(const CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& out);

protected:
  // Recording hook; this build records nothing.
  virtual void OnCacheEvent(ENetCacheEvent event, const CNetPkgIdx& idx,
                            const std::shared_ptr<CNetConn>& conn);

  bool CheckRecvRepeat(const CNetPkgIdx& idx);
  int AddRecvPacket(std::shared_ptr<CNetCacheNode>& node);
  int PopRecvPacket(std::shared_ptr<CNetCacheNode>& out);
  void ProcRecvPacket();
  int SendNode(const std::shared_ptr<CNetCacheNode>& node);
  // 0 taken, -1 nothing queued, -2 the first packet's connection is not
  // connected (it stays first).
  virtual int PopSendPacket(std::shared_ptr<CNetCacheNode>& out);
  // Sends the queued packets in order; true when it stopped at a packet
  // whose connection is not connected (it stays first).
  bool ProcSendList();
  void ProcSendMap();
  // -1 invalid, 1 finished (erase), 0 keep.
  int ProcSendNode(const std::shared_ptr<CNetCacheNode>& node);
  void RecvThread();
  void SendThread();
  void Report(CNetCacheNode* node, CNetResult& result);
  // Called after a packet was queued, on Resume and on Stop; a build whose
  // send worker is not the send thread hooks in here.
  virtual void WakeSend();

  CNetCacheCb* m_owner;
  CNetCacheConf m_conf;
  std::atomic<bool> m_paused{false};
  std::atomic<bool> m_sendRunning{false};
  CZCond m_sendCond;
  std::thread m_sendThread;

  std::mutex m_sendMapMutex;
  std::map<CNetPkgIdx, std::shared_ptr<CNetCacheNode>> m_sendMap;

  std::mutex m_sendListMutex;
  std::list<std::shared_ptr<CNetCacheNode>> m_sendDrain;
  std::list<std::shared_ptr<CNetCacheNode>> m_sendFill;

  std::atomic<bool> m_recvRunning{false};
  CZCond m_recvCond;
  std::thread m_recvThread;

  std::mutex m_recvQueueMutex;
  std::list<std::shared_ptr<CNetCacheNode>> m_recvDrain;
  std::list<std::shared_ptr<CNetCacheNode>> m_recvFill;

  std::mutex m_recentMutex;
  std::list<CNetPkgIdx> m_recent;
};
