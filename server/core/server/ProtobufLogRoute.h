#pragma once
// Sends what libprotobuf reports (an invalid UTF-8 string field in a
// received packet, for one) to the server's log instead of standard error,
// at most kLinesPerSecond lines a second: any peer can make the library
// complain about every packet it sends.
#include <cstdint>
#include <string>

namespace protolog {

constexpr uint32_t kLinesPerSecond = 5;

// Installs the route; call once at start-up, before any thread decodes.
void Install();

// The log text of one library message (for tests): "Protobuf: " and the
// message, with the count of lines held back before it when not 0.
std::string LineText(const std::string& message, uint64_t dropped);

}  // namespace protolog
