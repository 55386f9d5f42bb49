#include "NatsCodec.h"

#include <cstring>

namespace nats {

void AppendConnect(std::string& out, const std::string& name)
{
    out += "CONNECT {\"verbose\":false,\"pedantic\":false,\"echo\":false,\"lang\":\"c++\","
           "\"version\":\"1.0\",\"protocol\":1,\"name\":\"";
    out += name;
    out += "\"}\r\n";
}

void AppendSub(std::string& out, const std::string& subject, uint32_t sid)
{
    out += "SUB ";
    out += subject;
    out += ' ';
    out += std::to_string(sid);
    out += "\r\n";
}

void AppendPub(std::string& out, const std::string& subject, const void* payload, size_t len)
{
    out += "PUB ";
    out += subject;
    out += ' ';
    out += std::to_string(len);
    out += "\r\n";
    out.append(static_cast<const char*>(payload), len);
    out += "\r\n";
}

void AppendPing(std::string& out)
{
    out += "PING\r\n";
}

void AppendPong(std::string& out)
{
    out += "PONG\r\n";
}

namespace {

bool StartsWith(const uint8_t* line, size_t n, const char* word)
{
    const size_t w = std::strlen(word);
    if (n < w)
        return false;
    for (size_t i = 0; i < w; ++i) {
        char c = static_cast<char>(line[i]);
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return true;
}

}  // namespace

long NextEvent(const uint8_t* data, size_t len, Event& ev)
{
    const void* nl = std::memchr(data, '\n', len < kMaxLine ? len : kMaxLine);
    if (nl == nullptr)
        return len >= kMaxLine ? -1 : 0;
    const size_t lineEnd = static_cast<size_t>(static_cast<const uint8_t*>(nl) - data);  // at '\n'
    size_t n = lineEnd;
    if (n > 0 && data[n - 1] == '\r')
        --n;
    const long taken = static_cast<long>(lineEnd + 1);
    ev.Payload = nullptr;
    ev.PayloadLen = 0;
    ev.Text.clear();
    if (StartsWith(data, n, "MSG ")) {
        // MSG <subject> <sid> [reply-to] <#bytes>: the size is the last field
        size_t end = n;
        while (end > 0 && data[end - 1] == ' ')
            --end;
        size_t start = end;
        while (start > 0 && data[start - 1] >= '0' && data[start - 1] <= '9')
            --start;
        if (start == end || start <= 4 || end - start > 9)
            return -1;
        size_t bytes = 0;
        for (size_t i = start; i < end; ++i)
            bytes = bytes * 10 + static_cast<size_t>(data[i] - '0');
        const size_t need = static_cast<size_t>(taken) + bytes + 2;
        if (len < need)
            return 0;
        if (data[need - 2] != '\r' || data[need - 1] != '\n')
            return -1;
        ev.What = Kind::Msg;
        ev.Payload = data + taken;
        ev.PayloadLen = bytes;
        return static_cast<long>(need);
    }
    if (StartsWith(data, n, "PING")) {
        ev.What = Kind::Ping;
    } else if (StartsWith(data, n, "PONG")) {
        ev.What = Kind::Pong;
    } else if (StartsWith(data, n, "+OK")) {
        ev.What = Kind::Ok;
    } else if (StartsWith(data, n, "-ERR")) {
        ev.What = Kind::Err;
        ev.Text.assign(reinterpret_cast<const char*>(data), n);
    } else if (StartsWith(data, n, "INFO")) {
        ev.What = Kind::Info;
    } else {
        return -1;
    }
    return taken;
}

}  // namespace nats
