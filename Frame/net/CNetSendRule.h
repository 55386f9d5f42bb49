#pragma once

#include <cstdint>

// How the packet cache sends one queued packet, and where it keeps that
// packet's send state (Sent, LastSendMsec, RetryCount).
struct CNetSendRule {
  uint8_t Flag = 0;
  uint32_t Sequence = 0;    // the owner's copy; the cache does not read it
  bool Retry = false;       // resend until acknowledged (with Ack)
  bool Ack = false;         // keep until an acknowledgement or answer arrives
  bool Sent = false;        // cache state: went out at least once
  uint32_t AckTimeoutMsec = 0;  // give up this long after PacketTime; 0 = never
  uint64_t LastSendMsec = 0;    // cache state: last transmission, steady-clock ms
  uint64_t PacketTime = 0;      // the packet's send time, ns since 1970
  uint32_t RetryIntervalMsec = 100;
  uint32_t RetryCount = 0;  // cache state: resend attempts counted
  uint32_t RetryMax = 5;    // attempt count at which the cache gives up; 0 = no limit
};
