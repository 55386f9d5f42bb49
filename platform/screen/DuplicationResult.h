#pragma once
#include <cstdint>

// Result codes of the desktop-duplication stand-in. They carry the values
// the graphics stack of the original platform uses, so that callers can keep
// their lists of expected failures.
namespace dupres {
constexpr int32_t Ok = 0;
constexpr int32_t WaitAbandoned = 0x00000080;
constexpr int32_t Fail = int32_t(0x80004005u);
constexpr int32_t AccessDenied = int32_t(0x80070005u);
constexpr int32_t OutOfMemory = int32_t(0x8007000Eu);
constexpr int32_t NotFound = int32_t(0x887A0002u);
constexpr int32_t Unsupported = int32_t(0x887A0004u);
constexpr int32_t DeviceRemoved = int32_t(0x887A0005u);
constexpr int32_t DeviceReset = int32_t(0x887A0007u);
constexpr int32_t NotCurrentlyAvailable = int32_t(0x887A0022u);
constexpr int32_t AccessLost = int32_t(0x887A0026u);
constexpr int32_t WaitTimeout = int32_t(0x887A0027u);
constexpr int32_t SessionDisconnected = int32_t(0x887A0028u);
} // namespace dupres
