#pragma once

#include <cstdint>
#include <string>

#include "sig/SigExport.h"

// Transport protocol of a connection.
enum ENetProto : int32_t {
  ENetProto_UDP = 0,
  ENetProto_KCP = 1,
  ENetProto_TCP = 2,
  ENetProto_TLS = 3,
  ENetProto_WS = 4,
  ENetProto_WSS = 5,
};

// "UDP", "KCP", "TCP", "TLS", "WS", "WSS"; "UnKnown" (int forms: -1) else.
FRAME_EXPORT std::string ENetProtoName(uint32_t value);
FRAME_EXPORT std::string ENetProtoName(ENetProto value);
FRAME_EXPORT int ENetProtoName(uint32_t value, std::string& name);
FRAME_EXPORT int ENetProtoName(ENetProto value, std::string& name);
