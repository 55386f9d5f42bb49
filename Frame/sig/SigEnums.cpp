#include "sig/SigEnums.h"

#include <limits>
#include <type_traits>

namespace {

// Each lookup gives the text of a named value, nullptr otherwise.

const char* CmdTypeText(ECmdType v) {
  switch (v) {
    case ECmdType::None: return "None";
    case ECmdType::Login_Req: return "Login_Req";
    case ECmdType::Login_Rsp: return "Login_Rsp";
    case ECmdType::Login_Nty: return "Login_Nty";
    case ECmdType::Logout_Req: return "Logout_Req";
    case ECmdType::Logout_Rsp: return "Logout_Rsp";
    case ECmdType::Logout_Nty: return "Logout_Nty";
    case ECmdType::GroupJoin_Req: return "GroupJoin_Req";
    case ECmdType::GroupJoin_Rsp: return "GroupJoin_Rsp";
    case ECmdType::GroupJoin_Nty: return "GroupJoin_Nty";
    case ECmdType::GroupLeave_Req: return "GroupLeave_Req";
    case ECmdType::GroupLeave_Rsp: return "GroupLeave_Rsp";
    case ECmdType::GroupLeave_Nty: return "GroupLeave_Nty";
    case ECmdType::GURoleSet_Req: return "GURoleSet_Req";
    case ECmdType::GURoleSet_Rsp: return "GURoleSet_Rsp";
    case ECmdType::GUserInfo_Req: return "GUserInfo_Req";
    case ECmdType::GUserInfo_Rsp: return "GUserInfo_Rsp";
    case ECmdType::GUserList_Req: return "GUserList_Req";
    case ECmdType::GUserList_Rsp: return "GUserList_Rsp";
    case ECmdType::GUserSearch_Req: return "GUserSearch_Req";
    case ECmdType::GUserSearch_Rsp: return "GUserSearch_Rsp";
    case ECmdType::GStreamList_Req: return "GStreamList_Req";
    case ECmdType::GStreamList_Rsp: return "GStreamList_Rsp";
    case ECmdType::LUserInfo_Req: return "LUserInfo_Req";
    case ECmdType::LUserInfo_Rsp: return "LUserInfo_Rsp";
    case ECmdType::LUserList_Req: return "LUserList_Req";
    case ECmdType::LUserList_Rsp: return "LUserList_Rsp";
    case ECmdType::LUserSearch_Req: return "LUserSearch_Req";
    case ECmdType::LUserSearch_Rsp: return "LUserSearch_Rsp";
    case ECmdType::Message: return "Message";
    case ECmdType::Message_Ack: return "Message_Ack";
    case ECmdType::MsgDelete_Req: return "MsgDelete_Req";
    case ECmdType::MsgDelete_Rsp: return "MsgDelete_Rsp";
    case ECmdType::MsgObtain_Req: return "MsgObtain_Req";
    case ECmdType::MsgObtain_Rsp: return "MsgObtain_Rsp";
    case ECmdType::Keepalive: return "Keepalive";
  }
  return nullptr;
}

const char* MsgTypeText(EMsgType v) {
  switch (v) {
    case EMsgType::None: return "None";
    case EMsgType::MsgUser: return "MsgUser";
    case EMsgType::MsgGroup: return "MsgGroup";
    case EMsgType::MsgBCast: return "MsgBCast";
  }
  return nullptr;
}

const char* ServiceTypeText(EServiceType v) {
  switch (v) {
    case EServiceType::None: return "None";
    case EServiceType::Cancel: return "Cancel";
    case EServiceType::UserInfo: return "UserInfo";
    case EServiceType::GUserInfo: return "GUserInfo";
    case EServiceType::Chat: return "Chat";
    case EServiceType::Chat_Char: return "Chat_Char";
    case EServiceType::Chat_File: return "Chat_File";
    case EServiceType::Chat_Image: return "Chat_Image";
    case EServiceType::Chat_Emoji: return "Chat_Emoji";
    case EServiceType::Chat_Sound: return "Chat_Sound";
    case EServiceType::Chat_Media: return "Chat_Media";
    case EServiceType::Chat_AVRT: return "Chat_AVRT";
    case EServiceType::Chat_End: return "Chat_End";
    case EServiceType::Stream: return "Stream";
    case EServiceType::Stream_Start: return "Stream_Start";
    case EServiceType::Stream_Stop: return "Stream_Stop";
    case EServiceType::Stream_End: return "Stream_End";
    case EServiceType::Page: return "Page";
    case EServiceType::Page_End: return "Page_End";
    case EServiceType::Paint: return "Paint";
    case EServiceType::Paint_End: return "Paint_End";
    case EServiceType::RPC: return "RPC";
    case EServiceType::RPC_End: return "RPC_End";
  }
  return nullptr;
}

const char* DevTypeText(EDevType v) {
  switch (v) {
    case EDevType::None: return "None";
  }
  return nullptr;
}

const char* DelWayText(EDelWay v) {
  switch (v) {
    case EDelWay::Self: return "Self";
    case EDelWay::Sign: return "Sign";
    case EDelWay::Real: return "Real";
  }
  return nullptr;
}

// Texts shared by the save types: the broadcast and group sets use the first
// four, the user set all ten.
const char* const kSaveTexts[] = {
    "UnSave",       "DoSave",     "DoUCover",     "DoACover",     "DoSaveSend",
    "DoUCoverSend", "DoACoverSend", "DoSaveRecv", "DoUCoverRecv", "DoACoverRecv"};

// Texts of the delete and obtain selectors.
const char* const kBGSelTexts[] = {"All", "MsgID", "Service", "UserID", "UService"};
const char* const kUSelTexts[] = {"All",      "MsgID",    "Service", "SenderID",
                                  "SService", "RecverID", "RService"};

const char* TableText(const char* const* table, uint32_t count, uint32_t v) {
  return v < count ? table[v] : nullptr;
}

int FillText(const char* text, std::string& out) {
  if (text == nullptr) {
    out = SIG_ENUM_UNKNOWN;
    return -1;
  }
  out = text;
  return 0;
}

}  // namespace

// Defines the four overloads of one enumeration from an expression TEXT(v)
// that yields the text of the enumerator v or nullptr. Unsigned values that
// the enumeration's type cannot hold are unknown.
#define FRAME_ENUM_NAME_DEF(E, TEXT)                                              \
  int E##Name(E value, std::string& text) { return FillText(TEXT(value), text); } \
  int E##Name(uint32_t value, std::string& text) {                               \
    using U = std::underlying_type_t<E>;                                         \
    if (value > std::numeric_limits<U>::max()) {                                 \
      text = SIG_ENUM_UNKNOWN;                                                   \
      return -1;                                                                 \
    }                                                                            \
    return E##Name(static_cast<E>(value), text);                                 \
  }                                                                              \
  std::string E##Name(E value) {                                                 \
    std::string text;                                                            \
    E##Name(value, text);                                                        \
    return text;                                                                 \
  }                                                                              \
  std::string E##Name(uint32_t value) {                                          \
    std::string text;                                                            \
    E##Name(value, text);                                                        \
    return text;                                                                 \
  }

#define SAVE_TEXT(count) [](auto v) { return TableText(kSaveTexts, count, static_cast<uint32_t>(v)); }
#define BG_SEL_TEXT [](auto v) { return TableText(kBGSelTexts, 5, static_cast<uint32_t>(v)); }
#define U_SEL_TEXT [](auto v) { return TableText(kUSelTexts, 7, static_cast<uint32_t>(v)); }

FRAME_ENUM_NAME_DEF(ECmdType, CmdTypeText)
FRAME_ENUM_NAME_DEF(EMsgType, MsgTypeText)
FRAME_ENUM_NAME_DEF(EServiceType, ServiceTypeText)
FRAME_ENUM_NAME_DEF(EDevType, DevTypeText)
FRAME_ENUM_NAME_DEF(EDelWay, DelWayText)
FRAME_ENUM_NAME_DEF(EBSaveType, SAVE_TEXT(4))
FRAME_ENUM_NAME_DEF(EGSaveType, SAVE_TEXT(4))
FRAME_ENUM_NAME_DEF(EUSaveType, SAVE_TEXT(10))
FRAME_ENUM_NAME_DEF(EBDelType, BG_SEL_TEXT)
FRAME_ENUM_NAME_DEF(EGDelType, BG_SEL_TEXT)
FRAME_ENUM_NAME_DEF(EUDelType, U_SEL_TEXT)
FRAME_ENUM_NAME_DEF(EBGetType, BG_SEL_TEXT)
FRAME_ENUM_NAME_DEF(EGGetType, BG_SEL_TEXT)
FRAME_ENUM_NAME_DEF(EUGetType, U_SEL_TEXT)

bool IsSrvTypeRegion(uint32_t type, uint32_t& first, uint32_t& last) {
  if (type % 200 != 0) {
    return false;
  }
  first = type;
  last = type + 199;
  return true;
}
