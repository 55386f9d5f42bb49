#pragma once
// Work nodes as the server's intake makes them from decoded packets, and
// decoders for the packets the modules send.
#include <cstdint>
#include <memory>
#include <string>

#include "node/CSWNode.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"

constexpr uint16_t Cmd(ECmdType c)
{
    return static_cast<uint16_t>(c);
}

// A request node of a client on conn: Net_UData keyed by userId, with a
// packet identity carrying seq.
CSWNodePtr LoginNode(const std::shared_ptr<CNetConn>& conn, const std::string& userId, uint32_t seq = 1,
                     const std::string& loginId = std::string());
CSWNodePtr LogoutNode(const std::shared_ptr<CNetConn>& conn, const std::string& userId,
                      const std::string& loginId = std::string(), uint32_t seq = 2);
CSWNodePtr JoinNode(const std::shared_ptr<CNetConn>& conn, const std::string& userId, const std::string& groupId,
                    uint32_t role = 0, const std::string& operId = std::string(), uint32_t seq = 3,
                    const std::string& guExt = std::string());
CSWNodePtr LeaveNode(const std::shared_ptr<CNetConn>& conn, const std::string& userId, const std::string& groupId,
                     const std::string& operId = std::string(), uint32_t seq = 4);
// A lost connection: keyed by the user id the connection carries now.
CSWNodePtr DisconnNode(const std::shared_ptr<CNetConn>& conn);
// A message as the router hands it over: encoded once, keyed by RecverId,
// Net_UData / Net_GData / Net_BData by its kind.
CSWNodePtr MessageNode(uint32_t msgType, const std::string& senderId, const std::string& recverId,
                       const std::string& content, bool sendSelf = false);

// Decode one packet; null when it is not of that kind or does not decode.
template <typename Rec>
std::shared_ptr<Rec> Decode(const std::shared_ptr<CZDataBuf>& pkg,
                            int (CSigPkg::*parse)(const CZDataBufPtr&, std::shared_ptr<Rec>&))
{
    if (!pkg)
        return nullptr;
    const uint8_t* head = nullptr;
    CZDataBufPtr body;
    CNetPkgIdx idx;
    if (CSigPkg::GetInstance()->ParseHead(pkg, head, body, idx) < 0)
        return nullptr;
    std::shared_ptr<Rec> rec;
    if ((CSigPkg::GetInstance()->*parse)(body, rec) < 0)
        return nullptr;
    return rec;
}

// The identity in a packet's header.
CNetPkgIdx PacketIdx(const std::shared_ptr<CZDataBuf>& pkg);
