#include "kcp/KcpLog.h"

#include <memory>

#include "log/CDLogOpt.h"
#include "log/CDbgLog.h"
#include "net/CNetConn.h"

int WriteKcpLog(const char* text, CNetConn* conn, const CAddr* peer, uint32_t kcpId, const SKcpLogSizes& sizes,
                uint32_t tag) {
  if (!CDLogOpt::Instance()->IsOn(tag, DLLV_INFO)) return -1;
  auto rec = std::make_shared<CDbgLog>();
  rec->Tag = tag;
  rec->Level = DLLV_INFO;
  rec->Code = 0;
  rec->Text = text;
  if (conn != nullptr) rec->FillConn(*conn);
  if (peer != nullptr) rec->PeerAddr = *peer;
  rec->KcpId = kcpId;
  rec->KcpPeekSize = sizes.PeekSize;
  rec->KcpAllBufLen = sizes.AllBufLen;
  rec->KcpUdpDataLen = sizes.UdpDataLen;
  rec->KcpRecvBufLen = sizes.RecvBufLen;
  rec->KcpRecvDataLen = sizes.RecvDataLen;
  rec->KcpSendDataLen = sizes.SendDataLen;
  return CDLogOpt::Instance()->Write(rec);
}
