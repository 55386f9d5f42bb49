#pragma once

#include <cstdint>

// Command code in the packet header (offset 18, 16 bits little-endian).
// Scoped, because several enumerations share value names such as None.
// An answer is its request with bit 0x8000 set; a notice is its request + 1.
enum class ECmdType : uint16_t {
  None = 0x0000,

  Login_Req = 0x0001,
  Login_Rsp = 0x8001,
  Login_Nty = 0x0002,
  Logout_Req = 0x0003,
  Logout_Rsp = 0x8003,
  Logout_Nty = 0x0004,
  GroupJoin_Req = 0x0005,
  GroupJoin_Rsp = 0x8005,
  GroupJoin_Nty = 0x0006,
  GroupLeave_Req = 0x0007,
  GroupLeave_Rsp = 0x8007,
  GroupLeave_Nty = 0x0008,

  GURoleSet_Req = 0x0201,
  GURoleSet_Rsp = 0x8201,
  GUserInfo_Req = 0x0202,
  GUserInfo_Rsp = 0x8202,
  GUserList_Req = 0x0203,
  GUserList_Rsp = 0x8203,
  GUserSearch_Req = 0x0204,
  GUserSearch_Rsp = 0x8204,
  GStreamList_Req = 0x0205,
  GStreamList_Rsp = 0x8205,

  LUserInfo_Req = 0x0401,
  LUserInfo_Rsp = 0x8401,
  LUserList_Req = 0x0402,
  LUserList_Rsp = 0x8402,
  LUserSearch_Req = 0x0403,
  LUserSearch_Rsp = 0x8403,

  Message = 0x2000,
  Message_Ack = 0xA000,
  MsgDelete_Req = 0x2001,
  MsgDelete_Rsp = 0xA001,
  MsgObtain_Req = 0x2002,
  MsgObtain_Rsp = 0xA002,

  Keepalive = 0xFFFF,
};

// The packet cache's acknowledgement of a received packet. Not an ECmdType
// member: it has no name and is never dispatched.
constexpr uint16_t SIG_CMD_CACHE_ACK = 0xFFFE;

// Bit that turns a request code into the code of its answer.
constexpr uint16_t SIG_CMD_ANSWER_BIT = 0x8000;
