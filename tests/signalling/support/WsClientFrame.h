#pragma once
// A WebSocket frame as a client sends it: one final binary frame carrying
// payload, masked with key.
#include <string>

namespace sigtest {

std::string WsClientFrame(const std::string& payload, const unsigned char key[4]);

}  // namespace sigtest
