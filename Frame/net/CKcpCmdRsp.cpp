#include "net/CKcpCmdRsp.h"

#include "net/CKcpCmdBytes.h"

void CKcpCmdRsp::Write(uint8_t* out) const {
  KcpCtrlPut32(out, static_cast<uint32_t>(Mark));
  KcpCtrlPut64(out + 4, Time);
  KcpCtrlPut32(out + 12, Sn);
  KcpCtrlPut32(out + 16, Cmd);
  KcpCtrlPut32(out + 20, Conv);
  KcpCtrlPut32(out + 24, Result);
}

void CKcpCmdRsp::Read(const uint8_t* in) {
  Mark = static_cast<int32_t>(KcpCtrlGet32(in));
  Time = KcpCtrlGet64(in + 4);
  Sn = KcpCtrlGet32(in + 12);
  Cmd = KcpCtrlGet32(in + 16);
  Conv = KcpCtrlGet32(in + 20);
  Result = KcpCtrlGet32(in + 24);
}
