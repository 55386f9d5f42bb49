#pragma once
// The NATS client protocol as the fan-out benchmark uses it: CONNECT
// (echo off, so a publisher does not get its own messages), SUB, PUB, PING,
// PONG; and a reader for what the server sends (INFO, MSG, PING, PONG, +OK,
// -ERR).
#include <cstddef>
#include <cstdint>
#include <string>

namespace nats {

void AppendConnect(std::string& out, const std::string& name);
void AppendSub(std::string& out, const std::string& subject, uint32_t sid);
void AppendPub(std::string& out, const std::string& subject, const void* payload, size_t len);
void AppendPing(std::string& out);
void AppendPong(std::string& out);

enum class Kind { Info, Msg, Ping, Pong, Ok, Err };

struct Event {
    Kind What = Kind::Ok;
    const uint8_t* Payload = nullptr;  // MSG payload
    size_t PayloadLen = 0;
    std::string Text;                  // -ERR text
};

// Longest control line accepted (INFO lines are a few hundred bytes).
constexpr size_t kMaxLine = 16384;

// Cuts one server operation from the front of data: bytes taken, 0 when it
// is not whole yet, -1 when it is malformed or unknown.
long NextEvent(const uint8_t* data, size_t len, Event& ev);

}  // namespace nats
