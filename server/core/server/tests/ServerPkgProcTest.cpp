// The command dispatcher: which slot each packet reaches, and what is dropped.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/ZTime.h"
#include "net/CNetPkgIdx.h"
#include "server/CSPkgProc.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"

namespace {

struct Call {
    std::string slot;
    CNetPkgIdx idx;
    std::string prefix;
    bool withPkg = false;
    uint64_t time = 0;
};

class RecordingCb : public CSPkgProcCb {
public:
    std::vector<Call> calls;
    int result = 0;

    int Rec(const char* slot, CNetPkgIdx& idx, CSPExtPtr& src, bool withPkg, uint64_t time = 0)
    {
        calls.push_back({slot, idx, src ? src->Prefix : "", withPkg, time});
        return result;
    }
    int OnLoginReq(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigLoginReq>& r) override
    {
        return Rec("LoginReq", i, s, false, r->TimeLogin);
    }
    int OnLogoutReq(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigLogoutReq>& r) override
    {
        return Rec("LogoutReq", i, s, false, r->TimeLogout);
    }
    int OnGroupJoinReq(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigGroupJoinReq>& r) override
    {
        return Rec("GroupJoinReq", i, s, false, r->TimeGJoin);
    }
    int OnGroupLeaveReq(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigGroupLeaveReq>& r) override
    {
        return Rec("GroupLeaveReq", i, s, false, r->TimeGLeave);
    }
    int OnGURoleSetReq(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigGURoleSetReq>&) override
    {
        return Rec("GURoleSetReq", i, s, false);
    }
    int OnLUserInfoReq(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigLUserInfoReq>&) override
    {
        return Rec("LUserInfoReq", i, s, false);
    }
    int OnLUserListReq(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigLUserListReq>&) override
    {
        return Rec("LUserListReq", i, s, false);
    }
    int OnLUserSearchReq(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigLUserSearchReq>&) override
    {
        return Rec("LUserSearchReq", i, s, false);
    }
    int OnGUserInfoReq(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigGUserInfoReq>&) override
    {
        return Rec("GUserInfoReq", i, s, false);
    }
    int OnGUserListReq(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigGUserListReq>&) override
    {
        return Rec("GUserListReq", i, s, false);
    }
    int OnGUserSearchReq(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigGUserSearchReq>&) override
    {
        return Rec("GUserSearchReq", i, s, false);
    }
    int OnGStreamListReq(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigGStreamListReq>&) override
    {
        return Rec("GStreamListReq", i, s, false);
    }
    int OnLoginNty(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigLoginNty>&, std::shared_ptr<CZDataBuf>& p) override
    {
        return Rec("LoginNty", i, s, p != nullptr);
    }
    int OnLogoutNty(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigLogoutNty>&,
                    std::shared_ptr<CZDataBuf>& p) override
    {
        return Rec("LogoutNty", i, s, p != nullptr);
    }
    int OnGroupJoinNty(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigGroupJoinNty>&,
                       std::shared_ptr<CZDataBuf>& p) override
    {
        return Rec("GroupJoinNty", i, s, p != nullptr);
    }
    int OnGroupLeaveNty(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigGroupLeaveNty>&,
                        std::shared_ptr<CZDataBuf>& p) override
    {
        return Rec("GroupLeaveNty", i, s, p != nullptr);
    }
    int OnMessage(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigMessage>& m, std::shared_ptr<CZDataBuf>& p) override
    {
        return Rec("Message", i, s, p != nullptr, m->TimeCreat);
    }
    int OnMsgDeleteReq(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigMsgDeleteReq>& r) override
    {
        return Rec("MsgDeleteReq", i, s, false, r->TimeDelete);
    }
    int OnMsgObtainReq(CNetPkgIdx& i, CSPExtPtr& s, std::shared_ptr<CSigMsgObtainReq>&) override
    {
        return Rec("MsgObtainReq", i, s, false);
    }
};

// Builds one packet of a command with a record whose first text is set, and
// with the stamped time field set to 5.
template <typename R, typename B>
std::function<CZDataBufPtr(CNetPkgIdx&)> Maker(B build, std::function<void(R&)> fill)
{
    return [build, fill](CNetPkgIdx& idx) {
        auto r = std::make_shared<R>();
        fill(*r);
        CZDataBufPtr pkg;
        EXPECT_EQ(0, (CSigPkg::GetInstance()->*build)(idx, r, pkg));
        return pkg;
    };
}

struct SlotCase {
    const char* slot;
    std::function<CZDataBufPtr(CNetPkgIdx&)> make;
    bool withPkg;
    bool stamped;  // the decoder replaces the time field by the receiver's clock
};

std::vector<SlotCase> SlotCases()
{
    return {
        {"LoginReq", Maker<CSigLoginReq>(&CSigPkg::BuildLoginReq, [](auto& r) { r.UserId = "u"; r.TimeLogin = 5; }), false, true},
        {"LogoutReq", Maker<CSigLogoutReq>(&CSigPkg::BuildLogoutReq, [](auto& r) { r.UserId = "u"; r.TimeLogout = 5; }), false, true},
        {"GroupJoinReq", Maker<CSigGroupJoinReq>(&CSigPkg::BuildGroupJoinReq, [](auto& r) { r.OperId = "u"; r.TimeGJoin = 5; }), false, true},
        {"GroupLeaveReq", Maker<CSigGroupLeaveReq>(&CSigPkg::BuildGroupLeaveReq, [](auto& r) { r.OperId = "u"; r.TimeGLeave = 5; }), false, true},
        {"GURoleSetReq", Maker<CSigGURoleSetReq>(&CSigPkg::BuildGURoleSetReq, [](auto& r) { r.OperId = "u"; }), false, false},
        {"LUserInfoReq", Maker<CSigLUserInfoReq>(&CSigPkg::BuildLUserInfoReq, [](auto& r) { r.OperId = "u"; }), false, false},
        {"LUserListReq", Maker<CSigLUserListReq>(&CSigPkg::BuildLUserListReq, [](auto& r) { r.OperId = "u"; }), false, false},
        {"LUserSearchReq", Maker<CSigLUserSearchReq>(&CSigPkg::BuildLUserSearchReq, [](auto& r) { r.OperId = "u"; }), false, false},
        {"GUserInfoReq", Maker<CSigGUserInfoReq>(&CSigPkg::BuildGUserInfoReq, [](auto& r) { r.OperId = "u"; }), false, false},
        {"GUserListReq", Maker<CSigGUserListReq>(&CSigPkg::BuildGUserListReq, [](auto& r) { r.OperId = "u"; }), false, false},
        {"GUserSearchReq", Maker<CSigGUserSearchReq>(&CSigPkg::BuildGUserSearchReq, [](auto& r) { r.OperId = "u"; }), false, false},
        {"GStreamListReq", Maker<CSigGStreamListReq>(&CSigPkg::BuildGStreamListReq, [](auto& r) { r.OperId = "u"; }), false, false},
        {"LoginNty", Maker<CSigLoginNty>(&CSigPkg::BuildLoginNty, [](auto& r) { r.UserId = "u"; }), true, false},
        {"LogoutNty", Maker<CSigLogoutNty>(&CSigPkg::BuildLogoutNty, [](auto& r) { r.UserId = "u"; }), true, false},
        {"GroupJoinNty", Maker<CSigGroupJoinNty>(&CSigPkg::BuildGroupJoinNty, [](auto& r) { r.UserId = "u"; }), true, false},
        {"GroupLeaveNty", Maker<CSigGroupLeaveNty>(&CSigPkg::BuildGroupLeaveNty, [](auto& r) { r.UserId = "u"; }), true, false},
        {"Message", Maker<CSigMessage>(&CSigPkg::BuildMessage, [](auto& r) { r.SenderId = "u"; r.TimeCreat = 5; }), true, true},
        {"MsgDeleteReq", Maker<CSigMsgDeleteReq>(&CSigPkg::BuildMsgDeleteReq, [](auto& r) { r.OperId = "u"; r.TimeDelete = 5; }), false, true},
        {"MsgObtainReq", Maker<CSigMsgObtainReq>(&CSigPkg::BuildMsgObtainReq, [](auto& r) { r.OperId = "u"; }), false, false},
    };
}

CSPExtPtr RedisSource(const std::string& prefix, const std::string& id)
{
    auto s = std::make_shared<CSPExt>();
    s->Prefix = prefix;
    s->ChannelId = id;
    return s;
}

CZDataBufPtr RawPacket(uint16_t cmd, const std::string& body, uint32_t totalLen = 0)
{
    PacketHeader h;
    h.TotalLen = totalLen ? totalLen : static_cast<uint32_t>(SIG_HEAD_LEN + body.size());
    h.Command = cmd;
    h.Sequence = 9;
    uint8_t head[SIG_HEAD_LEN];
    PacketHeaderWrite(h, head);
    auto pkg = std::make_shared<CZDataBuf>();
    pkg->Append(head, SIG_HEAD_LEN);
    if (!body.empty())
        pkg->Append(body.data(), static_cast<unsigned>(body.size()));
    return pkg;
}

TEST(ServerPkgProcTest, EveryCommandWithASlotReachesExactlyThatSlot)
{
    for (const auto& c : SlotCases()) {
        SCOPED_TRACE(c.slot);
        RecordingCb cb;
        CSPkgProc proc(&cb);
        CNetPkgIdx idx;
        idx.Flag = 1;
        idx.Sequence = 4242;
        idx.SendTime = 777;
        CZDataBufPtr pkg = c.make(idx);
        ASSERT_TRUE(pkg);
        CSPExtPtr src = RedisSource("U:", "u");
        const uint64_t before = GetTimeMs();
        EXPECT_EQ(0, proc.ProcessPacket(src, pkg));
        ASSERT_EQ(1u, cb.calls.size());
        const Call& got = cb.calls[0];
        EXPECT_EQ(c.slot, got.slot);
        EXPECT_EQ("U:", got.prefix);
        EXPECT_EQ(c.withPkg, got.withPkg);
        EXPECT_EQ(4242u, got.idx.Sequence);
        if (c.slot != std::string("LoginNty") && c.slot != std::string("LogoutNty") &&
            c.slot != std::string("GroupJoinNty") && c.slot != std::string("GroupLeaveNty")) {
            EXPECT_EQ(1, got.idx.Flag);  // notices are encoded with flag 0
        }
        if (c.stamped) {
            EXPECT_GE(got.time, before);
            EXPECT_LE(got.time, GetTimeMs());
        }
    }
}

TEST(ServerPkgProcTest, ASlotFailureAndAMissingOwnerGiveMinusOne)
{
    RecordingCb cb;
    cb.result = -3;
    CSPkgProc proc(&cb);
    CNetPkgIdx idx;
    CZDataBufPtr pkg = SlotCases()[0].make(idx);
    CSPExtPtr src = std::make_shared<CSPExt>();
    EXPECT_EQ(-1, proc.ProcessPacket(src, pkg));
    EXPECT_EQ(1u, cb.calls.size());
    cb.result = 1;  // a positive slot result is success
    EXPECT_EQ(0, proc.ProcessPacket(src, pkg));

    CSPkgProc orphan(nullptr);
    EXPECT_EQ(-1, orphan.ProcessPacket(src, pkg));
}

TEST(ServerPkgProcTest, PacketsWithoutASlotOrWithoutAValidBodyAreDropped)
{
    const std::string someBody = "\x0a\x01u";  // field 1 = "u": decodes for most records
    const std::string garbage(12, '\xff');       // an endless varint: decodes for none
    struct Drop {
        const char* what;
        CZDataBufPtr pkg;
    };
    auto shortPkg = [](int n) {
        auto p = std::make_shared<CZDataBuf>();
        std::string bytes(n, '\0');
        if (n)
            p->Append(bytes.data(), n);
        return p;
    };
    const std::vector<Drop> drops = {
        {"null packet", nullptr},
        {"empty packet", shortPkg(0)},
        {"19 bytes", shortPkg(19)},
        {"Login_Rsp", RawPacket(0x8001, someBody)},
        {"Message_Ack", RawPacket(0xA000, someBody)},
        {"keepalive", RawPacket(0xFFFF, someBody)},
        {"cache acknowledgement", RawPacket(0xFFFE, someBody)},
        {"unknown command", RawPacket(0x1234, someBody)},
        {"command 0", RawPacket(0x0000, someBody)},
        {"Logout_Req without body", RawPacket(0x0003, "")},
        {"Message without body", RawPacket(0x2000, "")},
        {"Login_Req with garbage body", RawPacket(0x0001, garbage)},
        {"Message with garbage body", RawPacket(0x2000, garbage)},
        {"GroupJoin_Nty with garbage body", RawPacket(0x0006, garbage)},
    };
    for (const auto& d : drops) {
        SCOPED_TRACE(d.what);
        RecordingCb cb;
        CSPkgProc proc(&cb);
        CSPExtPtr src = std::make_shared<CSPExt>();
        CZDataBufPtr pkg = d.pkg;
        EXPECT_EQ(-1, proc.ProcessPacket(src, pkg));
        EXPECT_TRUE(cb.calls.empty());
    }
}

}  // namespace
