#pragma once
// Building and reading the packets the tests exchange with the server.
#include <cstdint>
#include <memory>
#include <string>

#include "base/CZDataBuf.h"
#include "net/CNetPkgIdx.h"
#include "sig/CSigPkg.h"
#include "sig/CSigRecords.h"
#include "sig/PacketHeader.h"

namespace sigtest {

CZDataBufPtr Login(const std::string& user, uint32_t seq, const std::string& token = "");
CZDataBufPtr Logout(const std::string& user, const std::string& loginId, uint32_t seq);
CZDataBufPtr Join(const std::string& oper, const std::string& user, const std::string& group, uint32_t seq);
CZDataBufPtr Leave(const std::string& oper, const std::string& user, const std::string& group, uint32_t seq);

struct MsgSpec {
    std::string sender, recver, content, msgId;
    uint32_t type = 1;
    uint32_t saveType = 0;
    bool sendSelf = false;
    bool binary = false;
    uint32_t seq = 0;
    uint8_t flag = 0;
};
CZDataBufPtr Message(const MsgSpec& m);
// A message of that type (1 user, 2 group, 3 broadcast); the other fields
// keep their defaults.
MsgSpec Spec(const std::string& sender, const std::string& recver, const std::string& content,
             const std::string& msgId, uint32_t type = 1);

// A packet of any command with raw body bytes; totalLen 0: the real length.
std::string Raw(uint16_t cmd, const std::string& body, uint32_t seq = 1, uint32_t totalLen = 0);

PacketHeader Head(const std::string& pkt);

// Decodes the body of pkt into rec with the codec's operation; false when
// it does not decode.
template <typename R>
bool Body(const std::string& pkt, int (CSigPkg::*parse)(const CZDataBufPtr&, std::shared_ptr<R>&),
          std::shared_ptr<R>& rec)
{
    auto buf = std::make_shared<CZDataBuf>();
    buf->Copy(pkt.data(), static_cast<int>(pkt.size()));
    const uint8_t* h = nullptr;
    CZDataBufPtr body;
    CNetPkgIdx idx;
    if (CSigPkg::GetInstance()->ParseHead(buf, h, body, idx) != 0)
        return false;
    return (CSigPkg::GetInstance()->*parse)(body, rec) == 0 && rec;
}

std::string Str(const CZDataBufPtr& b);

}  // namespace sigtest
