#pragma once
// The client side of WebSocket (RFC 6455) as the load generator needs it:
// the upgrade request and the check of its answer, masked frames out,
// unmasked frames in.
#include <cstddef>
#include <cstdint>
#include <string>

namespace wsclient {

constexpr uint8_t kOpContinuation = 0x0;
constexpr uint8_t kOpText = 0x1;
constexpr uint8_t kOpBinary = 0x2;
constexpr uint8_t kOpClose = 0x8;
constexpr uint8_t kOpPing = 0x9;
constexpr uint8_t kOpPong = 0xA;

// A fresh Sec-WebSocket-Key: base64 of 16 bytes from seed.
std::string MakeKey(uint64_t& seed);
// The value the server must answer for key.
std::string AcceptFor(const std::string& key);
std::string UpgradeRequest(const std::string& host, uint16_t port, const std::string& key);

// Reads the server's answer to the upgrade from the front of buf. 1: a
// valid 101 answer for key, its bytes removed from buf; 0: incomplete;
// -1: refused or wrong.
int TakeUpgradeReply(std::string& buf, const std::string& key);

// Appends one final, masked frame to out.
void AppendFrame(std::string& out, uint8_t opcode, const char* data, size_t len, uint64_t& seed);

// Incremental reader of the server's frames. Data frames (text, binary and
// their continuations) append their payload to the stream given to Feed;
// a ping is answered with a pong into pongOut.
class FrameReader {
public:
    // 0, or -1 on a protocol fault or a close frame (closed() tells which).
    int Feed(const char* data, size_t len, std::string& stream, std::string& pongOut, uint64_t& seed);
    bool Closed() const { return m_closed; }

private:
    std::string m_buf;
    bool m_closed = false;
};

}  // namespace wsclient
