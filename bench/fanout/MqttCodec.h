#pragma once
// The few MQTT 3.1.1 packets the fan-out benchmark uses: CONNECT with a
// clean session, SUBSCRIBE and PUBLISH at QoS 0, PINGREQ; and a reader that
// cuts whole packets out of a byte stream.
#include <cstddef>
#include <cstdint>
#include <string>

namespace mqtt {

enum PacketType : uint8_t {
    kConnect = 1,
    kConnAck = 2,
    kPublish = 3,
    kSubscribe = 8,
    kSubAck = 9,
    kPingReq = 12,
    kPingResp = 13,
};

void AppendConnect(std::string& out, const std::string& clientId, uint16_t keepAliveSeconds);
void AppendSubscribe(std::string& out, uint16_t packetId, const std::string& topicFilter);
void AppendPublish(std::string& out, const std::string& topic, const void* payload, size_t len);
void AppendPingReq(std::string& out);

struct Packet {
    uint8_t Type = 0;   // high four bits of the first byte
    uint8_t Flags = 0;  // low four bits
    const uint8_t* Body = nullptr;
    size_t BodyLen = 0;
};

// Cuts one packet from the front of data: the bytes it took, 0 when the
// packet is not whole yet, -1 for a malformed length.
long NextPacket(const uint8_t* data, size_t len, Packet& pkt);

// Payload of a PUBLISH packet (topic and packet id skipped); false when the
// body is too short for its own fields.
bool PublishPayload(const Packet& pkt, const uint8_t*& payload, size_t& len);

}  // namespace mqtt
