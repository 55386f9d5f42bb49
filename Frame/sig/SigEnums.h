#pragma once

#include <cstdint>
#include <string>

#include "sig/ECmdType.h"
#include "sig/SigExport.h"

// Codes carried as plain uint32 in the signalling messages. Scoped, because
// several of them share value names (None, All, MsgID, ...).

// How a message is addressed (field MsgType).
enum class EMsgType : uint32_t {
  None = 0,
  MsgUser = 1,
  MsgGroup = 2,
  MsgBCast = 3,
};

// What a message is about (field SrvType). Grouped in regions of 200 values:
// a region's first value names it, the value 199 higher closes it. Values
// inside a region without an enumerator are valid but unnamed.
enum class EServiceType : uint32_t {
  None = 0,
  Cancel = 1,
  UserInfo = 2,
  GUserInfo = 3,
  Chat = 200,
  Chat_Char = 201,
  Chat_File = 202,
  Chat_Image = 203,
  Chat_Emoji = 204,
  Chat_Sound = 205,
  Chat_Media = 206,
  Chat_AVRT = 207,
  Chat_End = 399,
  Stream = 400,
  Stream_Start = 401,
  Stream_Stop = 402,
  Stream_End = 599,
  Page = 600,
  Page_End = 799,
  Paint = 800,
  Paint_End = 999,
  RPC = 1000,
  RPC_End = 1199,
};

// Device a user logs in from (field DeviceType).
enum class EDevType : uint32_t {
  None = 0,
};

// How a delete request deletes (field DeleteWay).
enum class EDelWay : uint32_t {
  Self = 0,
  Sign = 1,
  Real = 2,
};

// Storage rule of a broadcast / group / user message (field SaveType).
enum class EBSaveType : uint32_t {
  UnSave = 0,
  DoSave = 1,
  DoUCover = 2,
  DoACover = 3,
};

enum class EGSaveType : uint32_t {
  UnSave = 0,
  DoSave = 1,
  DoUCover = 2,
  DoACover = 3,
};

enum class EUSaveType : uint32_t {
  UnSave = 0,
  DoSave = 1,
  DoUCover = 2,
  DoACover = 3,
  DoSaveSend = 4,
  DoUCoverSend = 5,
  DoACoverSend = 6,
  DoSaveRecv = 7,
  DoUCoverRecv = 8,
  DoACoverRecv = 9,
};

// Selector of a delete request (field DeleteType), by addressing.
enum class EBDelType : uint32_t {
  All = 0,
  MsgID = 1,
  Service = 2,
  UserID = 3,
  UService = 4,
};

enum class EGDelType : uint32_t {
  All = 0,
  MsgID = 1,
  Service = 2,
  UserID = 3,
  UService = 4,
};

enum class EUDelType : uint32_t {
  All = 0,
  MsgID = 1,
  Service = 2,
  SenderID = 3,
  SService = 4,
  RecverID = 5,
  RService = 6,
};

// Selector of an obtain request (field ObtainType), by addressing.
enum class EBGetType : uint32_t {
  All = 0,
  MsgID = 1,
  Service = 2,
  UserID = 3,
  UService = 4,
};

enum class EGGetType : uint32_t {
  All = 0,
  MsgID = 1,
  Service = 2,
  UserID = 3,
  UService = 4,
};

enum class EUGetType : uint32_t {
  All = 0,
  MsgID = 1,
  Service = 2,
  SenderID = 3,
  SService = 4,
  RecverID = 5,
  RService = 6,
};

// Text of a value unknown to its enumeration.
constexpr const char* SIG_ENUM_UNKNOWN = "UnKnown";

// Every enumeration E has four name functions ENAME:
//   std::string ENAME(uint32_t v);            the text
//   std::string ENAME(E v);                   the text
//   int ENAME(uint32_t v, std::string& text); 0 named, -1 "UnKnown"
//   int ENAME(E v, std::string& text);        as above
// The text replaces what the string held before, also on failure.
#define FRAME_ENUM_NAME_DECL(E)                                   \
  FRAME_EXPORT std::string E##Name(uint32_t value);               \
  FRAME_EXPORT std::string E##Name(E value);                      \
  FRAME_EXPORT int E##Name(uint32_t value, std::string& text);    \
  FRAME_EXPORT int E##Name(E value, std::string& text);

FRAME_ENUM_NAME_DECL(ECmdType)
FRAME_ENUM_NAME_DECL(EMsgType)
FRAME_ENUM_NAME_DECL(EServiceType)
FRAME_ENUM_NAME_DECL(EDevType)
FRAME_ENUM_NAME_DECL(EDelWay)
FRAME_ENUM_NAME_DECL(EBSaveType)
FRAME_ENUM_NAME_DECL(EGSaveType)
FRAME_ENUM_NAME_DECL(EUSaveType)
FRAME_ENUM_NAME_DECL(EBDelType)
FRAME_ENUM_NAME_DECL(EGDelType)
FRAME_ENUM_NAME_DECL(EUDelType)
FRAME_ENUM_NAME_DECL(EBGetType)
FRAME_ENUM_NAME_DECL(EGGetType)
FRAME_ENUM_NAME_DECL(EUGetType)

#undef FRAME_ENUM_NAME_DECL

// True when type is the first value of a service-type region (a multiple of
// 200); then first = type and last = type + 199. Otherwise false, and both
// stay untouched. It tests region starts, not membership.
FRAME_EXPORT bool IsSrvTypeRegion(uint32_t type, uint32_t& first, uint32_t& last);
