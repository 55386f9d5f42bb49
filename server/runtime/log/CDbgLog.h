#pragma once
// The server's event record: connection, packet, work item, KCP and Redis
// details that the log module turns into keys by the record's tag.
#include <cstdint>
#include <memory>
#include <string>

#include "log/CDLog.h"
#include "log/DLogDefs.h"
#include "net/CAddr.h"
#include "net/CNetPkgIdx.h"

class CNetConn;

class CDbgLog : public CDLog {
public:
    CDbgLog() = default;
    ~CDbgLog() override = default;

    // Copies user id, connection id, net protocol and peer address.
    void FillConn(CNetConn& conn);

    CAddr PeerAddr;
    std::string ChName;
    std::string RecvId;
    std::string UserId;
    std::string GroupId;
    std::string MsgId;
    std::string MsgContent;
    uint64_t ConnId = 0;
    uint32_t KcpId = 0;
    uint32_t NetProto = 7;
    CNetPkgIdx PkgIdx;
    uint32_t WorkType = 0;
    uint32_t KcpPeekSize = 0;
    uint32_t KcpAllBufLen = 0;
    uint32_t KcpUdpDataLen = 0;
    uint32_t KcpRecvBufLen = 0;
    uint32_t KcpRecvDataLen = 0;
    uint32_t KcpSendDataLen = 0;
};

// Writes one DLLV_INFO record (code 0) of tag with text and the connection's
// four fields; returns the logger's result.
int LogConnEvent(uint32_t tag, const char* text, CNetConn& conn);

// The same with a packet identity (packet and keepalive records).
int LogPacketEvent(uint32_t tag, const char* text, CNetConn& conn, const CNetPkgIdx& idx);
