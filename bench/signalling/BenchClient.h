#pragma once
// One benchmark connection: one user of one group over one transport.
#include <cstdint>
#include <string>

#include "WsClientCodec.h"

namespace kcp {
class CKcpSession;
}

enum class EBenchClientState {
    Waiting,         // not started yet
    Connecting,      // TCP connect under way (tcp, ws)
    WsUpgrading,     // upgrade request sent (ws)
    KcpHandshaking,  // control request sent, waiting for the conv (kcp)
    LoggingIn,       // Login_Req sent
    Joining,         // GroupJoin_Req sent
    Ready,           // in its group; sends and receives messages
    Closed,          // failed or lost
};

struct BenchClient {
    uint32_t Index = 0;
    uint32_t GroupIdx = 0;
    std::string User;
    std::string Group;

    EBenchClientState State = EBenchClientState::Waiting;
    int Fd = -1;
    bool HoldsToken = false;  // counts against the connect window
    bool WantWrite = false;   // EPOLLOUT registered
    int64_t SetupStartNs = 0;
    int64_t ConnectedNs = 0;  // the TCP connection (or ws upgrade) was made
    int64_t LastSendMs = 0;
    uint32_t Seq = 0;

    std::string In;   // signalling bytes not framed yet
    std::string Out;  // bytes the socket did not take yet (tcp, ws)

    // ws
    std::string WsKey;
    std::string WsHandshake;  // answer bytes before the upgrade completed
    wsclient::FrameReader WsReader;

    // kcp
    kcp::CKcpSession* Kcp = nullptr;
    std::string KcpReq;      // the control request, resent unchanged
    uint32_t KcpSn = 0;
    int KcpTries = 0;
    int64_t KcpReqMs = 0;
    int64_t KcpAckDueMs = -1; // when the acknowledgements read wait for leave (-1: none wait)
};
