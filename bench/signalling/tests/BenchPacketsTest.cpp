// The benchmark client reads deliveries and acknowledgements in place: it
// must read what the protocol's codec reads, and refuse what it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "BenchPackets.h"
#include "base/CZDataBuf.h"
#include "net/CNetPkgIdx.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"

namespace {

std::string Bytes(const CZDataBufPtr& p)
{
    return std::string(reinterpret_cast<const char*>(p->Data), static_cast<size_t>(p->Length));
}

BenchReceived Read(const std::string& pkt)
{
    BenchReceived r;
    ReadBenchPacket(reinterpret_cast<const uint8_t*>(pkt.data()), static_cast<uint32_t>(pkt.size()), r);
    return r;
}

std::string Stamp(uint64_t ns, uint32_t idx, size_t pad)
{
    std::string s(12 + pad, 'p');
    std::memcpy(&s[0], &ns, 8);
    std::memcpy(&s[8], &idx, 4);
    return s;
}

TEST(BenchPackets, DeliveriesReadInPlaceAsTheCodecReadsThem)
{
    struct Case {
        const char* what;
        std::string sender, group, name, msgId, content;
        uint32_t msgType, srvType;
        bool binary, self;
    };
    const Case cases[] = {
        {"the benchmark's own message", "u1", "g7", "", "", Stamp(123456789012345ull, 42, 52), 2, 1000, true, false},
        {"every field set, long texts", std::string(300, 's'), std::string(200, 'g'), "name", "id-9",
         Stamp(~0ull, 0xFFFFFFFFu, 1000), 2, 4, false, true},
        {"no group", "u", "", "", "", Stamp(1, 1, 0), 2, 0, true, false},
        {"content a byte short of the stamp", "u", "g", "", "", std::string(11, 'c'), 2, 0, true, false},
        {"no content", "u", "g", "", "", "", 2, 0, false, false},
    };
    CSigPkg* codec = CSigPkg::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = std::make_shared<CSigMessage>();
        m->SenderId = c.sender;
        m->RecverId = c.group;
        m->SenderName = c.name;
        m->MsgId = c.msgId;
        m->Content = c.content;
        m->MsgType = c.msgType;
        m->SrvType = c.srvType;
        m->BMsgBinary = c.binary;
        m->BSendSelf = c.self;
        CNetPkgIdx idx;
        CZDataBufPtr pkg;
        ASSERT_EQ(0, codec->BuildMessage(idx, m, pkg));
        const BenchReceived r = Read(Bytes(pkg));
        EXPECT_EQ(static_cast<uint16_t>(ECmdType::Message), r.Command);
        const bool stamped = c.content.size() >= kBenchStampBytes;
        EXPECT_EQ(stamped, r.Decoded);
        if (!stamped)
            continue;
        uint64_t ns = 0;
        uint32_t sender = 0;
        std::memcpy(&ns, c.content.data(), 8);
        std::memcpy(&sender, c.content.data() + 8, 4);
        EXPECT_EQ(ns, r.SentNs);
        EXPECT_EQ(sender, r.SenderIdx);
        EXPECT_EQ(c.group, r.RecverId);
    }
}

TEST(BenchPackets, AcknowledgementCodesAndBrokenBodies)
{
    CSigPkg* codec = CSigPkg::GetInstance();
    for (uint32_t code : {0u, 1u, 127u, 128u, 300000u, 0xFFFFFFFFu}) {
        auto a = std::make_shared<CSigMessageAck>();
        a->Code = code;
        a->EMsg = "text";
        a->SenderId = "u1";
        a->RecverId = "g1";
        a->MsgId = "m";
        a->MsgType = 2;
        CNetPkgIdx idx;
        CZDataBufPtr pkg;
        ASSERT_EQ(0, codec->BuildMessageAck(idx, a, pkg));
        const BenchReceived r = Read(Bytes(pkg));
        EXPECT_TRUE(r.Decoded) << code;
        EXPECT_EQ(code, r.Code);
    }

    // A good delivery, then cut or spoilt: never read as a delivery.
    auto m = std::make_shared<CSigMessage>();
    m->SenderId = "u1";
    m->RecverId = "g1";
    m->Content = Stamp(5, 6, 10);
    m->MsgType = 2;
    CNetPkgIdx idx;
    CZDataBufPtr pkg;
    ASSERT_EQ(0, codec->BuildMessage(idx, m, pkg));
    const std::string good = Bytes(pkg);
    ASSERT_TRUE(Read(good).Decoded);
    struct Broken {
        const char* what;
        std::string bytes;
    };
    std::string badType = good;
    badType[SIG_HEAD_LEN] = static_cast<char>((1 << 3) | 3);  // a group start
    std::string longLen = good;
    longLen[SIG_HEAD_LEN + 1] = 0x7f;  // the first text runs past the end
    const Broken broken[] = {
        {"header only", good.substr(0, SIG_HEAD_LEN)},
        {"cut inside the content", good.substr(0, good.size() - 12)},
        {"a wire type the protocol does not use", badType},
        {"a length past the end", longLen},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.what);
        // The codec refuses it too.
        CZDataBufPtr body = std::make_shared<CZDataBuf>(static_cast<int>(b.bytes.size()));
        std::shared_ptr<CSigMessage> parsed;
        const bool codecReads =
            b.bytes.size() > SIG_HEAD_LEN &&
            [&] {
                std::memcpy(body->Data, b.bytes.data() + SIG_HEAD_LEN, b.bytes.size() - SIG_HEAD_LEN);
                body->Length = static_cast<int>(b.bytes.size() - SIG_HEAD_LEN);
                return codec->ParseMessage(body, parsed) == 0 && parsed->Content.size() >= kBenchStampBytes;
            }();
        EXPECT_FALSE(codecReads);
        EXPECT_FALSE(Read(b.bytes).Decoded);
    }
}

}  // namespace
