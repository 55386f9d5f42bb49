#pragma once
// The KCP records of the server log: one CDbgLog (DLLV_INFO, code 0) with
// the connection's fields when there is a connection, the address, the conv
// and the sizes named by the step that writes it.
#include <cstdint>

#include "log/DLogDefs.h"
#include "net/CAddr.h"

class CNetConn;

struct SKcpLogSizes {
  uint32_t PeekSize = 0;
  uint32_t AllBufLen = 0;
  uint32_t UdpDataLen = 0;
  uint32_t RecvBufLen = 0;
  uint32_t RecvDataLen = 0;
  uint32_t SendDataLen = 0;
};

// peer, when given, replaces the connection's peer address in the record.
int WriteKcpLog(const char* text, CNetConn* conn, const CAddr* peer, uint32_t kcpId,
                const SKcpLogSizes& sizes = SKcpLogSizes(), uint32_t tag = DLTAG_PROCKCPPK);
