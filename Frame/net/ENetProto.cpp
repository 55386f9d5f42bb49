#include "net/ENetProto.h"

namespace {
const char* const kNames[] = {"UDP", "KCP", "TCP", "TLS", "WS", "WSS"};
}

int ENetProtoName(uint32_t value, std::string& name) {
  if (value < sizeof(kNames) / sizeof(kNames[0])) {
    name = kNames[value];
    return 0;
  }
  name = "UnKnown";
  return -1;
}

int ENetProtoName(ENetProto value, std::string& name) {
  return ENetProtoName(static_cast<uint32_t>(value), name);
}

std::string ENetProtoName(uint32_t value) {
  std::string name;
  ENetProtoName(value, name);
  return name;
}

std::string ENetProtoName(ENetProto value) { return ENetProtoName(static_cast<uint32_t>(value)); }
