#include "net/CKcpPkg.h"

#include <atomic>

#include "base/ZTime.h"
#include "net/CKcpCmdBytes.h"

namespace {
std::atomic<CKcpPkg*> g_kcpPkg{nullptr};
std::mutex g_kcpPkgMutex;
}  // namespace

CKcpPkg::CKcpPkg() { m_seqGen.SetRule(MakeWireSeqRule()); }

CKcpPkg::~CKcpPkg() = default;

CKcpPkg* CKcpPkg::GetInstance() {
  CKcpPkg* p = g_kcpPkg.load(std::memory_order_acquire);
  if (p != nullptr) return p;
  std::lock_guard<std::mutex> lock(g_kcpPkgMutex);
  p = g_kcpPkg.load(std::memory_order_relaxed);
  if (p == nullptr) {
    p = new CKcpPkg();  // lives for the rest of the process
    g_kcpPkg.store(p, std::memory_order_release);
  }
  return p;
}

uint32_t CKcpPkg::NextSn() { return static_cast<uint32_t>(m_seqGen.Next()); }

int CKcpPkg::BuildConnReq(std::shared_ptr<CZDataBuf>& out) {
  auto req = std::make_shared<CKcpCmdReq>();
  req->Time = static_cast<uint64_t>(GetTimeNs());
  req->Sn = NextSn();
  req->Cmd = KCP_CTRL_CONNECT;
  req->Conv = 0;
  return EncodeCmdReq(req, out);
}

int CKcpPkg::BuildDisconnReq(uint32_t conv, std::shared_ptr<CZDataBuf>& out) {
  auto req = std::make_shared<CKcpCmdReq>();
  req->Time = static_cast<uint64_t>(GetTimeNs());
  req->Sn = NextSn();
  req->Cmd = KCP_CTRL_DISCONNECT;
  req->Conv = conv;
  return EncodeCmdReq(req, out);
}

int CKcpPkg::BuildConnRsp(uint32_t sn, uint32_t conv, uint32_t result, std::shared_ptr<CZDataBuf>& out) {
  auto rsp = std::make_shared<CKcpCmdRsp>();
  rsp->Time = static_cast<uint64_t>(GetTimeNs());
  rsp->Sn = sn;
  rsp->Cmd = KCP_CTRL_CONNECT_RSP;
  rsp->Conv = conv;
  rsp->Result = result;
  return EncodeCmdRsp(rsp, out);
}

int CKcpPkg::BuildDisconnRsp(uint32_t sn, uint32_t conv, uint32_t result, std::shared_ptr<CZDataBuf>& out) {
  auto rsp = std::make_shared<CKcpCmdRsp>();
  rsp->Time = static_cast<uint64_t>(GetTimeNs());
  rsp->Sn = sn;
  rsp->Cmd = KCP_CTRL_DISCONNECT_RSP;
  rsp->Conv = conv;
  rsp->Result = result;
  return EncodeCmdRsp(rsp, out);
}

int CKcpPkg::EncodeCmdReq(const std::shared_ptr<CKcpCmdReq>& req, std::shared_ptr<CZDataBuf>& out) {
  if (!req) return -1;
  auto buf = std::make_shared<CZDataBuf>(static_cast<int>(KCP_CTRL_REQ_LEN));
  req->Write(buf->Data);
  buf->Length = static_cast<int32_t>(KCP_CTRL_REQ_LEN);
  out = std::move(buf);  // the previous buffer is released, never written into
  return 0;
}

int CKcpPkg::EncodeCmdRsp(const std::shared_ptr<CKcpCmdRsp>& rsp, std::shared_ptr<CZDataBuf>& out) {
  if (!rsp) return -1;
  auto buf = std::make_shared<CZDataBuf>(static_cast<int>(KCP_CTRL_RSP_LEN));
  rsp->Write(buf->Data);
  buf->Length = static_cast<int32_t>(KCP_CTRL_RSP_LEN);
  out = std::move(buf);
  return 0;
}

int CKcpPkg::ParseCmdReq(std::shared_ptr<CKcpCmdReq>& out, const std::shared_ptr<CZDataBuf>& in) {
  if (!in || in->Data == nullptr || in->Length < static_cast<int32_t>(KCP_CTRL_REQ_LEN)) return -1;
  auto req = std::make_shared<CKcpCmdReq>();
  req->Read(in->Data);
  out = std::move(req);
  return 0;
}

int CKcpPkg::ParseCmdRsp(std::shared_ptr<CKcpCmdRsp>& out, const std::shared_ptr<CZDataBuf>& in) {
  if (!in || in->Data == nullptr || in->Length < static_cast<int32_t>(KCP_CTRL_RSP_LEN)) return -1;
  auto rsp = std::make_shared<CKcpCmdRsp>();
  rsp->Read(in->Data);
  out = std::move(rsp);
  return 0;
}

bool CKcpPkg::ReadLeadingWord(const CZDataBuf& datagram, uint32_t& word) {
  if (datagram.Data == nullptr || datagram.Length < 4) return false;
  word = KcpCtrlGet32(datagram.Data);
  return true;
}
