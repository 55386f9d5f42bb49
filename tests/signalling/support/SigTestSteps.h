#pragma once
// Steps the tests take again and again on a client: logging in, taking the
// next message or acknowledgement. Failures are reported through gtest.
#include <cstdint>
#include <memory>
#include <string>

#include "SigPackets.h"
#include "SigTestClient.h"

namespace sigtest {

// A new client connected on port and logged in as user with that sequence;
// the login answer packet in loginRsp. Each step is checked (non-fatally).
std::unique_ptr<SigTestClient> LoggedIn(SigTransport t, uint16_t port, const std::string& user, uint32_t seq,
                                        std::string& loginRsp);

// The next Message packet within timeoutMs, decoded; null when none comes.
std::shared_ptr<CSigMessage> NextMessage(SigTestClient* c, int timeoutMs = 3000);

// The next Message_Ack, decoded into ack (its packet in pkt when given).
// Fatal failures: call it under ASSERT_NO_FATAL_FAILURE.
void NextAck(SigTestClient* c, std::shared_ptr<CSigMessageAck>& ack, std::string* pkt = nullptr);

}  // namespace sigtest
