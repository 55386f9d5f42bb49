#pragma once
#include <cstdint>
#include <string>
#include <vector>

// RTCP packets of RFC 3550 section 6: builders for SR, RR, SDES and BYE and a
// reader of compound packets.
struct RtcpReportBlock {
    uint32_t ssrc = 0;
    uint8_t fractionLost = 0;
    int32_t cumulativeLost = 0;   // 24-bit signed on the wire
    uint32_t highestSequence = 0; // extended
    uint32_t jitter = 0;
    uint32_t lastSr = 0;
    uint32_t delaySinceLastSr = 0;
};

struct RtcpSenderInfo {
    uint64_t ntpTime = 0;
    uint32_t rtpTimestamp = 0;
    uint32_t packetCount = 0;
    uint32_t octetCount = 0;
};

struct RtcpCompound {
    enum Type { SenderReport = 200, ReceiverReport = 201, SourceDescription = 202, Bye = 203, App = 204 };
    struct Item {
        int type = 0;
        uint32_t ssrc = 0;                 // sender SSRC of SR/RR, first chunk of SDES/BYE
        RtcpSenderInfo senderInfo;         // SR only
        std::vector<RtcpReportBlock> blocks;
        std::string cname;                 // SDES only
        std::vector<uint32_t> byeSources;  // BYE only
    };
    std::vector<Item> items;

    // Returns 0 when the whole datagram is a well-formed compound packet.
    static int parse(const uint8_t* data, int length, RtcpCompound& out);
};

namespace rtcp {
void appendSenderReport(std::vector<uint8_t>& out, uint32_t ssrc, const RtcpSenderInfo& info,
                        const std::vector<RtcpReportBlock>& blocks);
void appendReceiverReport(std::vector<uint8_t>& out, uint32_t ssrc, const std::vector<RtcpReportBlock>& blocks);
void appendCname(std::vector<uint8_t>& out, uint32_t ssrc, const std::string& cname);
void appendBye(std::vector<uint8_t>& out, uint32_t ssrc);
}
