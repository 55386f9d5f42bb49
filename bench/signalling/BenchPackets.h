#pragma once
// The signalling packets a benchmark client sends, and the reading of what
// it receives.
#include <cstdint>
#include <memory>
#include <string>

#include "sig/CSigRecords.h"

// Content of a benchmark message: the sender's steady clock (ns) when it
// was handed to the socket, the sender's index, then padding.
constexpr size_t kBenchStampBytes = 12;

class BenchPackets {
public:
    explicit BenchPackets(int contentBytes);

    std::string Login(const std::string& user, uint32_t seq);
    std::string Join(const std::string& user, const std::string& group, uint32_t seq);
    std::string Keepalive();
    // A group message from sender to group, stamped with sentNs.
    std::string GroupMessage(const std::string& sender, uint32_t senderIdx, const std::string& group,
                             uint32_t seq, uint64_t sentNs);

private:
    std::shared_ptr<CSigMessage> m_msg;
    int m_contentBytes;
};

// The answer codes and delivered messages a client reads.
struct BenchReceived {
    uint16_t Command = 0;
    uint32_t Code = 0;      // Login_Rsp, GroupJoin_Rsp, Message_Ack
    uint64_t SentNs = 0;    // Message
    uint32_t SenderIdx = 0;
    std::string RecverId;   // Message
    bool Decoded = false;   // body decoded (commands read here only)
};

// Reads the packet of n bytes at p (a whole packet, header included).
// Commands other than the four of interest come back with Decoded false.
void ReadBenchPacket(const uint8_t* p, uint32_t n, BenchReceived& out);
