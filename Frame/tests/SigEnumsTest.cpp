#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sig/SigEnums.h"

namespace {

// One name function under test, reached through its unsigned forms.
struct NameFn {
  const char* enumName;
  std::function<std::string(uint32_t)> text;
  std::function<int(uint32_t, std::string&)> fill;
};

#define NAME_FN(E)                                                          \
  NameFn {                                                                  \
    #E, [](uint32_t v) { return E##Name(v); },                              \
        [](uint32_t v, std::string& s) { return E##Name(v, s); }            \
  }

struct NameCase {
  NameFn fn;
  uint32_t value;
  const char* text;  // "UnKnown" for an unnamed value
};

std::vector<NameCase> Cases() {
  const NameFn cmd = NAME_FN(ECmdType), msg = NAME_FN(EMsgType), srv = NAME_FN(EServiceType),
               dev = NAME_FN(EDevType), way = NAME_FN(EDelWay), bsave = NAME_FN(EBSaveType),
               gsave = NAME_FN(EGSaveType), usave = NAME_FN(EUSaveType), bdel = NAME_FN(EBDelType),
               gdel = NAME_FN(EGDelType), udel = NAME_FN(EUDelType), bget = NAME_FN(EBGetType),
               gget = NAME_FN(EGGetType), uget = NAME_FN(EUGetType);
  return {
      // Commands, every row of the table, and values around them.
      {cmd, 0x0000, "None"}, {cmd, 0x0001, "Login_Req"}, {cmd, 0x8001, "Login_Rsp"},
      {cmd, 0x0002, "Login_Nty"}, {cmd, 0x0003, "Logout_Req"}, {cmd, 0x8003, "Logout_Rsp"},
      {cmd, 0x0004, "Logout_Nty"}, {cmd, 0x0005, "GroupJoin_Req"}, {cmd, 0x8005, "GroupJoin_Rsp"},
      {cmd, 0x0006, "GroupJoin_Nty"}, {cmd, 0x0007, "GroupLeave_Req"},
      {cmd, 0x8007, "GroupLeave_Rsp"}, {cmd, 0x0008, "GroupLeave_Nty"},
      {cmd, 0x0201, "GURoleSet_Req"}, {cmd, 0x8201, "GURoleSet_Rsp"},
      {cmd, 0x0202, "GUserInfo_Req"}, {cmd, 0x8202, "GUserInfo_Rsp"},
      {cmd, 0x0203, "GUserList_Req"}, {cmd, 0x8203, "GUserList_Rsp"},
      {cmd, 0x0204, "GUserSearch_Req"}, {cmd, 0x8204, "GUserSearch_Rsp"},
      {cmd, 0x0205, "GStreamList_Req"}, {cmd, 0x8205, "GStreamList_Rsp"},
      {cmd, 0x0401, "LUserInfo_Req"}, {cmd, 0x8401, "LUserInfo_Rsp"},
      {cmd, 0x0402, "LUserList_Req"}, {cmd, 0x8402, "LUserList_Rsp"},
      {cmd, 0x0403, "LUserSearch_Req"}, {cmd, 0x8403, "LUserSearch_Rsp"},
      {cmd, 0x2000, "Message"}, {cmd, 0xA000, "Message_Ack"}, {cmd, 0x2001, "MsgDelete_Req"},
      {cmd, 0xA001, "MsgDelete_Rsp"}, {cmd, 0x2002, "MsgObtain_Req"},
      {cmd, 0xA002, "MsgObtain_Rsp"}, {cmd, 0xFFFF, "Keepalive"},
      {cmd, 0xFFFE, "UnKnown"}, {cmd, 0x0009, "UnKnown"}, {cmd, 0x8002, "UnKnown"},
      {cmd, 0x0206, "UnKnown"}, {cmd, 0x2003, "UnKnown"},
      // Beyond 16 bits: must not be cut down to a 16-bit command.
      {cmd, 0x10001, "UnKnown"}, {cmd, 0x1FFFF, "UnKnown"},

      {msg, 0, "None"}, {msg, 1, "MsgUser"}, {msg, 2, "MsgGroup"}, {msg, 3, "MsgBCast"},
      {msg, 4, "UnKnown"},

      {srv, 0, "None"}, {srv, 1, "Cancel"}, {srv, 2, "UserInfo"}, {srv, 3, "GUserInfo"},
      {srv, 4, "UnKnown"}, {srv, 200, "Chat"}, {srv, 201, "Chat_Char"}, {srv, 202, "Chat_File"},
      {srv, 203, "Chat_Image"}, {srv, 204, "Chat_Emoji"}, {srv, 205, "Chat_Sound"},
      {srv, 206, "Chat_Media"}, {srv, 207, "Chat_AVRT"}, {srv, 208, "UnKnown"},
      {srv, 399, "Chat_End"}, {srv, 400, "Stream"}, {srv, 401, "Stream_Start"},
      {srv, 402, "Stream_Stop"}, {srv, 599, "Stream_End"}, {srv, 600, "Page"},
      {srv, 799, "Page_End"}, {srv, 800, "Paint"}, {srv, 999, "Paint_End"}, {srv, 1000, "RPC"},
      {srv, 1001, "UnKnown"}, {srv, 1012, "UnKnown"}, {srv, 1199, "RPC_End"},
      {srv, 1200, "UnKnown"},

      {dev, 0, "None"}, {dev, 1, "UnKnown"},

      {way, 0, "Self"}, {way, 1, "Sign"}, {way, 2, "Real"}, {way, 3, "UnKnown"},

      {bsave, 0, "UnSave"}, {bsave, 1, "DoSave"}, {bsave, 2, "DoUCover"}, {bsave, 3, "DoACover"},
      {bsave, 4, "UnKnown"}, {gsave, 0, "UnSave"}, {gsave, 3, "DoACover"}, {gsave, 4, "UnKnown"},
      {usave, 0, "UnSave"}, {usave, 1, "DoSave"}, {usave, 2, "DoUCover"}, {usave, 3, "DoACover"},
      {usave, 4, "DoSaveSend"}, {usave, 5, "DoUCoverSend"}, {usave, 6, "DoACoverSend"},
      {usave, 7, "DoSaveRecv"}, {usave, 8, "DoUCoverRecv"}, {usave, 9, "DoACoverRecv"},
      {usave, 10, "UnKnown"},

      {bdel, 0, "All"}, {bdel, 1, "MsgID"}, {bdel, 2, "Service"}, {bdel, 3, "UserID"},
      {bdel, 4, "UService"}, {bdel, 5, "UnKnown"},
      {gdel, 0, "All"}, {gdel, 3, "UserID"}, {gdel, 4, "UService"}, {gdel, 5, "UnKnown"},
      {udel, 0, "All"}, {udel, 1, "MsgID"}, {udel, 2, "Service"}, {udel, 3, "SenderID"},
      {udel, 4, "SService"}, {udel, 5, "RecverID"}, {udel, 6, "RService"}, {udel, 7, "UnKnown"},
      {bget, 0, "All"}, {bget, 3, "UserID"}, {bget, 4, "UService"}, {bget, 5, "UnKnown"},
      {gget, 0, "All"}, {gget, 1, "MsgID"}, {gget, 2, "Service"}, {gget, 3, "UserID"},
      {gget, 4, "UService"}, {gget, 5, "UnKnown"},
      {uget, 0, "All"}, {uget, 3, "SenderID"}, {uget, 5, "RecverID"}, {uget, 6, "RService"},
      {uget, 7, "UnKnown"},

      // Huge values are unknown everywhere.
      {msg, 0xFFFFFFFFu, "UnKnown"}, {srv, 0xFFFFFFFFu, "UnKnown"}, {uget, 0x80000000u, "UnKnown"},
  };
}

TEST(SigEnums, EveryNameFunctionGivesItsTextAndResult) {
  for (const NameCase& c : Cases()) {
    SCOPED_TRACE(std::string(c.fn.enumName) + " " + std::to_string(c.value));
    const bool named = std::string(c.text) != "UnKnown";
    EXPECT_EQ(c.fn.text(c.value), c.text);
    // The string form overwrites what the string held, also on failure.
    std::string s = "previous content";
    EXPECT_EQ(c.fn.fill(c.value, s), named ? 0 : -1);
    EXPECT_EQ(s, c.text);
  }
}

TEST(SigEnums, EnumeratorFormsAgreeWithUnsignedForms) {
  std::string s = "x";
  EXPECT_EQ(ECmdTypeName(ECmdType::Keepalive), "Keepalive");
  EXPECT_EQ(ECmdTypeName(ECmdType::Message_Ack, s), 0);
  EXPECT_EQ(s, "Message_Ack");
  EXPECT_EQ(ECmdTypeName(static_cast<ECmdType>(0xFFFE), s), -1);
  EXPECT_EQ(s, "UnKnown");
  EXPECT_EQ(EServiceTypeName(EServiceType::Chat_AVRT), "Chat_AVRT");
  EXPECT_EQ(EUDelTypeName(EUDelType::SenderID), "SenderID");
  EXPECT_EQ(EGDelTypeName(EGDelType::UserID), "UserID");
  EXPECT_EQ(EUSaveTypeName(static_cast<EUSaveType>(11), s), -1);
  EXPECT_EQ(s, "UnKnown");
  EXPECT_EQ(EDelWayName(EDelWay::Real), "Real");
  EXPECT_EQ(EDevTypeName(EDevType::None), "None");
}

TEST(SigEnums, IsSrvTypeRegionTestsRegionStartsOnly) {
  struct Case {
    uint32_t type;
    bool region;
    uint32_t first, last;
  };
  const Case cases[] = {
      {0, true, 0, 199},       {200, true, 200, 399},  {400, true, 400, 599},
      {1000, true, 1000, 1199}, {2000, true, 2000, 2199}, {599, false, 0, 0},
      {1001, false, 0, 0},     {1, false, 0, 0},       {399, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    uint32_t first = 77, last = 88;
    EXPECT_EQ(IsSrvTypeRegion(c.type, first, last), c.region);
    if (c.region) {
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(last, c.last);
    } else {
      EXPECT_EQ(first, 77u);  // untouched
      EXPECT_EQ(last, 88u);
    }
  }
}

}  // namespace
