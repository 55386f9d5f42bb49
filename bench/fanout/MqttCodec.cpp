#include "MqttCodec.h"

namespace mqtt {
namespace {

void AppendRemainingLength(std::string& out, size_t n)
{
    do {
        uint8_t b = static_cast<uint8_t>(n % 128);
        n /= 128;
        if (n > 0)
            b |= 0x80;
        out.push_back(static_cast<char>(b));
    } while (n > 0);
}

void AppendU16(std::string& out, size_t v)
{
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}

void AppendString(std::string& out, const std::string& s)
{
    AppendU16(out, s.size());
    out += s;
}

}  // namespace

void AppendConnect(std::string& out, const std::string& clientId, uint16_t keepAliveSeconds)
{
    // variable header: protocol name, level 4 (3.1.1), flags (clean
    // session), keep alive; payload: the client identifier
    const size_t body = 2 + 4 + 1 + 1 + 2 + 2 + clientId.size();
    out.push_back(static_cast<char>(kConnect << 4));
    AppendRemainingLength(out, body);
    AppendString(out, "MQTT");
    out.push_back(4);
    out.push_back(0x02);
    AppendU16(out, keepAliveSeconds);
    AppendString(out, clientId);
}

void AppendSubscribe(std::string& out, uint16_t packetId, const std::string& topicFilter)
{
    const size_t body = 2 + 2 + topicFilter.size() + 1;
    out.push_back(static_cast<char>((kSubscribe << 4) | 0x02));  // reserved flags 0010
    AppendRemainingLength(out, body);
    AppendU16(out, packetId);
    AppendString(out, topicFilter);
    out.push_back(0);  // requested QoS 0
}

void AppendPublish(std::string& out, const std::string& topic, const void* payload, size_t len)
{
    out.push_back(static_cast<char>(kPublish << 4));  // QoS 0, no retain, no dup
    AppendRemainingLength(out, 2 + topic.size() + len);
    AppendString(out, topic);
    out.append(static_cast<const char*>(payload), len);
}

void AppendPingReq(std::string& out)
{
    out.push_back(static_cast<char>(kPingReq << 4));
    out.push_back(0);
}

long NextPacket(const uint8_t* data, size_t len, Packet& pkt)
{
    if (len < 2)
        return 0;
    size_t remaining = 0;
    size_t mult = 1;
    size_t at = 1;
    for (;;) {
        if (at >= len)
            return 0;
        const uint8_t b = data[at++];
        remaining += static_cast<size_t>(b & 0x7F) * mult;
        if ((b & 0x80) == 0)
            break;
        mult *= 128;
        if (at > 4)
            return -1;  // at most four length bytes
    }
    if (len - at < remaining)
        return 0;
    pkt.Type = static_cast<uint8_t>(data[0] >> 4);
    pkt.Flags = static_cast<uint8_t>(data[0] & 0x0F);
    pkt.Body = data + at;
    pkt.BodyLen = remaining;
    return static_cast<long>(at + remaining);
}

bool PublishPayload(const Packet& pkt, const uint8_t*& payload, size_t& len)
{
    if (pkt.BodyLen < 2)
        return false;
    size_t skip = 2 + ((static_cast<size_t>(pkt.Body[0]) << 8) | pkt.Body[1]);
    if (((pkt.Flags >> 1) & 0x03) != 0)
        skip += 2;  // packet identifier of QoS 1 and 2
    if (skip > pkt.BodyLen)
        return false;
    payload = pkt.Body + skip;
    len = pkt.BodyLen - skip;
    return true;
}

}  // namespace mqtt
