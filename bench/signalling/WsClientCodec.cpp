#include "WsClientCodec.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <strings.h>

#include <cstring>

namespace wsclient {

namespace {

constexpr const char* kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr size_t kMaxFrame = 1 << 20;

uint64_t Next(uint64_t& s)
{
    // xorshift64*: fast, good enough for keys and masks of a load test.
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1DULL;
}

std::string Base64(const unsigned char* data, size_t n)
{
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int w = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data, static_cast<int>(n));
    out.resize(w > 0 ? static_cast<size_t>(w) : 0);
    return out;
}

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

std::string MakeKey(uint64_t& seed)
{
    unsigned char raw[16];
    const uint64_t a = Next(seed), b = Next(seed);
    std::memcpy(raw, &a, 8);
    std::memcpy(raw + 8, &b, 8);
    return Base64(raw, sizeof raw);
}

std::string AcceptFor(const std::string& key)
{
    const std::string joined = key + kGuid;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    return Base64(digest, sizeof digest);
}

std::string UpgradeRequest(const std::string& host, uint16_t port, const std::string& key)
{
    return "GET / HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nOrigin: http://" + host +
           "\r\nSec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

int TakeUpgradeReply(std::string& buf, const std::string& key)
{
    const size_t end = buf.find("\r\n\r\n");
    if (end == std::string::npos)
        return buf.size() > 16384 ? -1 : 0;
    const std::string head = buf.substr(0, end + 2);
    buf.erase(0, end + 4);
    size_t pos = head.find("\r\n");
    const std::string status = head.substr(0, pos);
    if (status.compare(0, 9, "HTTP/1.1 ") != 0 || status.compare(9, 3, "101") != 0)
        return -1;
    bool upgrade = false, accept = false;
    const std::string want = AcceptFor(key);
    while (pos != std::string::npos && pos + 2 < head.size()) {
        const size_t next = head.find("\r\n", pos + 2);
        const std::string line = head.substr(pos + 2, next - pos - 2);
        pos = next;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = line.substr(0, colon);
        const std::string value = Trim(line.substr(colon + 1));
        if (strcasecmp(name.c_str(), "Upgrade") == 0 && strcasecmp(value.c_str(), "websocket") == 0)
            upgrade = true;
        if (strcasecmp(name.c_str(), "Sec-WebSocket-Accept") == 0 && value == want)
            accept = true;
    }
    return upgrade && accept ? 1 : -1;
}

void AppendFrame(std::string& out, uint8_t opcode, const char* data, size_t len, uint64_t& seed)
{
    unsigned char head[14];
    size_t n = 0;
    head[n++] = static_cast<unsigned char>(0x80 | (opcode & 0x0F));
    if (len < 126) {
        head[n++] = static_cast<unsigned char>(0x80 | len);
    } else if (len <= 0xFFFF) {
        head[n++] = 0x80 | 126;
        head[n++] = static_cast<unsigned char>(len >> 8);
        head[n++] = static_cast<unsigned char>(len);
    } else {
        head[n++] = 0x80 | 127;
        for (int i = 7; i >= 0; --i)
            head[n++] = static_cast<unsigned char>(static_cast<uint64_t>(len) >> (8 * i));
    }
    const uint32_t mask32 = static_cast<uint32_t>(Next(seed));
    unsigned char mask[4];
    std::memcpy(mask, &mask32, 4);
    std::memcpy(head + n, mask, 4);
    n += 4;
    out.append(reinterpret_cast<const char*>(head), n);
    const size_t at = out.size();
    out.append(data, len);
    for (size_t i = 0; i < len; ++i)
        out[at + i] = static_cast<char>(out[at + i] ^ mask[i & 3]);
}

int FrameReader::Feed(const char* data, size_t len, std::string& stream, std::string& pongOut, uint64_t& seed)
{
    if (m_closed)
        return -1;
    m_buf.append(data, len);
    size_t off = 0;
    int rc = 0;
    for (;;) {
        const size_t avail = m_buf.size() - off;
        if (avail < 2)
            break;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(m_buf.data() + off);
        const uint8_t opcode = p[0] & 0x0F;
        const bool masked = (p[1] & 0x80) != 0;
        uint64_t plen = p[1] & 0x7F;
        size_t hl = 2;
        if (plen == 126) {
            if (avail < 4)
                break;
            plen = (static_cast<uint64_t>(p[2]) << 8) | p[3];
            hl = 4;
        } else if (plen == 127) {
            if (avail < 10)
                break;
            plen = 0;
            for (int i = 0; i < 8; ++i)
                plen = (plen << 8) | p[2 + i];
            hl = 10;
        }
        if (masked || (p[0] & 0x70) != 0 || plen > kMaxFrame) {
            rc = -1;  // a server never masks; no extension was agreed
            break;
        }
        if (avail < hl + plen)
            break;
        const char* payload = m_buf.data() + off + hl;
        switch (opcode) {
        case kOpContinuation:
        case kOpText:
        case kOpBinary:
            stream.append(payload, plen);
            break;
        case kOpPing:
            AppendFrame(pongOut, kOpPong, payload, plen, seed);
            break;
        case kOpPong:
            break;
        case kOpClose:
            m_closed = true;
            rc = -1;
            break;
        default:
            rc = -1;
            break;
        }
        off += hl + plen;
        if (rc != 0)
            break;
    }
    m_buf.erase(0, off);
    return rc;
}

}  // namespace wsclient
