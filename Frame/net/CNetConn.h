#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/CZDataBuf.h"
#include "base/CZFlowStatis.h"
#include "net/CAddr.h"
#include "net/CNConnState.h"
#include "net/CNetPkgIdx.h"
#include "net/ENetProto.h"
#include "net/NetSocketApi.h"

// Base of every connection and transport. Activity, receive and send times
// are steady-clock milliseconds (GetSteadyMs); compare them only with that
// clock. A send time of 0 means nothing was sent yet.
class CNetConn {
public:
  static constexpr int kRecvBufLen = 65536;

  explicit CNetConn(ENetProto proto);
  virtual ~CNetConn();

  CNetConn(const CNetConn&) = delete;
  CNetConn& operator=(const CNetConn&) = delete;

  virtual int Init();
  virtual void Uninit();
  virtual int Start();
  virtual void Stop();

  virtual uint64_t GetConnId();
  virtual std::string GetUserId();
  virtual void SetUserId(const std::string& id);
  virtual std::string GetLoginId();
  virtual void SetLoginId(const std::string& id);

  virtual void UpdateActiveTime();
  virtual uint64_t GetActiveTime();
  virtual void UpdateRecvTime();
  virtual bool IsRecvTimeout(uint32_t limitMs);
  virtual void UpdateSendTime();
  virtual bool IsSendTimeout(uint32_t limitMs);

  virtual uint64_t GetRecvTotal();
  virtual uint64_t GetSendTotal();
  virtual uint64_t GetRecvRate();
  virtual uint64_t GetSendRate();
  virtual void AddRecvFlow(uint64_t n);
  virtual void AddSendFlow(uint64_t n);

  virtual CAddr& GetLocalAddr();
  virtual CAddr& GetPeerAddr();
  virtual ENetProto GetNetProto();
  virtual NetSocket GetSocket();

  virtual int Connect(const CAddr& addr);
  virtual void Disconnect();
  virtual bool IsConnected();
  virtual int CloseSocket();
  virtual int SendTo(std::shared_ptr<CZDataBuf>& buf, CAddr& dest);
  virtual int SendData(std::shared_ptr<CZDataBuf>& buf);

  virtual int SetNoDelay();
  virtual int SetNonBlock();
  virtual int SetKeepalive();
  virtual int SetReuseAddr();
  virtual int SetReusePort();
  virtual int SetBufferLen();
  virtual int SetQueueLen();
  virtual int SetUdpConnReset();
  virtual int CreateSocket(int type, int protocol, bool bind);
  virtual int Listen();
  virtual int ConnectSocket();

  bool IsConnState(int32_t state);
  bool IsNotConnState(int32_t state);
  void SetConnState(int32_t state);
  bool ChangeConnState(int32_t state);
  bool SetConnStateIfNot(int32_t unwanted, int32_t state);
  bool CompareSetConnState(int32_t expected, int32_t state);

  // Builds a keepalive (header only, command 0xFFFF, flag 0) into out,
  // completing idx: a fresh sequence when 0, the current time when 0.
  static void BuildKeepalive(CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& out);

protected:
  CAddr m_localAddr;
  CAddr m_peerAddr;
  std::mutex m_idMutex;
  std::string m_userId;
  std::string m_loginId;
  uint64_t m_connId;
  std::atomic<uint64_t> m_activeTime;
  std::atomic<uint64_t> m_recvTime;
  std::atomic<uint64_t> m_sendTime;
  const ENetProto m_proto;
  NetSocket m_socket = NET_INVALID_SOCKET;
  std::shared_ptr<CZDataBuf> m_recvBuf;
  std::shared_ptr<CNConnState> m_state;
  std::shared_ptr<CZFlowStatis> m_flow;
  std::mutex m_flowMutex;  // guards m_flow
};

using CNetConnPtr = std::shared_ptr<CNetConn>;
