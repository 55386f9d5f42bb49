#include "wslib/WsHandshake.h"

#include "util/Base64.h"
#include "wslib/WsConn.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include <openssl/evp.h>

namespace {

const char* const kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool IsTrimChar(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(const char* begin, const char* end)
{
    while (begin < end && IsTrimChar(*begin))
        ++begin;
    while (end > begin && IsTrimChar(end[-1]))
        --end;
    return std::string(begin, end);
}

bool IsTokenChar(char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// Request line "GET /url HTTP/x.y"; false when it is malformed or repeated.
bool ParseRequestLine(WsConn* conn, const char* line, int len)
{
    if (conn->HasUrl || len < 15)
        return false;
    const char* p = line + 4;
    const char* end = line + len;
    while (p < end && *p == ' ')
        ++p;
    if (p >= end || *p != '/')
        return false;
    const char* urlStart = p;
    while (p < end && *p != ' ')
        ++p;
    if (p >= end)
        return false;
    const char* urlEnd = p;
    while (p < end && *p == ' ')
        ++p;
    if (p >= end || *p == '\r' || *p == '\n')
        return false;
    conn->HasUrl = true;
    conn->Url.assign(urlStart, urlEnd);
    return true;
}

// Stores a value once; false when the header was seen before.
bool StoreOnce(bool& has, std::string& dst, const std::string& value)
{
    if (has)
        return false;
    has = true;
    dst = value;
    return true;
}

bool ParseHeaderLine(WsConn* conn, const char* line, int len)
{
    if (len < 3)
        return false;
    const char* end = line + len;
    const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<size_t>(len)));
    if (!colon || end[-1] != '\n')
        return false;
    std::string name = Trim(line, colon);
    std::string value = Trim(colon + 1, end);
    WsHandshake* hs = conn->Hs;
    const char* n = name.c_str();
    if (strcasecmp(n, "Host") == 0)
        return StoreOnce(conn->HasHost, conn->Host, value);
    if (strcasecmp(n, "Upgrade") == 0) {
        if (hs->Upgrade)
            return false;
        hs->Upgrade = true;
        return true;
    }
    if (strcasecmp(n, "Connection") == 0) {
        if (hs->Connection)
            return false;
        hs->Connection = true;
        return true;
    }
    if (strcasecmp(n, "Sec-WebSocket-Key") == 0)
        return StoreOnce(hs->HasKey, hs->Key, value);
    if (strcasecmp(n, "Origin") == 0)
        return StoreOnce(conn->HasOrigin, conn->Origin, value);
    if (strcasecmp(n, "Sec-WebSocket-Protocol") == 0)
        return StoreOnce(conn->HasProtocol, conn->Protocol, value);
    if (strcasecmp(n, "Sec-WebSocket-Version") == 0)
        return StoreOnce(hs->HasVersion, hs->Version, value);
    if (strcasecmp(n, "Cookie") == 0)
        return StoreOnce(hs->HasCookie, hs->Cookie, value);
    return true;
}

} // namespace

std::string WsAcceptKey(const std::string& key)
{
    std::string input = key + kGuid;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLen = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &digestLen, EVP_sha1(), nullptr) != 1 ||
        digestLen != 20)
        return std::string();
    return Base64Encode(digest, 20);
}

std::string WsPickProtocol(const std::string& requested)
{
    size_t comma = requested.find(',');
    std::string first = requested.substr(0, comma);
    std::string token = Trim(first.data(), first.data() + first.size());
    if (token.empty())
        return std::string();
    for (char c : token) {
        if (!IsTokenChar(c))
            return std::string();
    }
    return token;
}

int WsConnReadLine(WsConn* conn, char* buf)
{
    int len = 0;
    if (conn->HasPartialLine) {
        if (conn->PartialLine.size() >= static_cast<size_t>(WS_LINE_MAX)) {
            WsConnShutSocket(conn);
            return -1;
        }
        len = static_cast<int>(conn->PartialLine.size());
        std::memcpy(buf, conn->PartialLine.data(), static_cast<size_t>(len));
        conn->HasPartialLine = false;
        conn->PartialLine.clear();
    }
    bool readThisCall = false;
    while (len < WS_LINE_MAX - 1 && !(len > 0 && buf[len - 1] == '\n')) {
        if (!WsConnIsOpen(conn))
            return -1;
        if (conn->HeadBytes >= WS_MAX_REQUEST_HEAD)
            return -1;
        errno = 0;
        int n = conn->Recv(conn, buf + len, 1);
        if (n > 0) {
            ++len;
            ++conn->HeadBytes;
            readThisCall = true;
            continue;
        }
        if (n == 0) {
            buf[len] = '\0';
            return readThisCall ? len : 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (len > 0) {
                conn->HasPartialLine = true;
                conn->PartialLine.assign(buf, static_cast<size_t>(len));
            }
            errno = EAGAIN;
            return -2;
        }
        return -1;
    }
    buf[len] = '\0';
    return len;
}

void WsConnCompleteHandshake(WsConn* conn)
{
    if (!conn || conn->HandshakeDone || !WsConnIsOpen(conn))
        return;
    if (!conn->Hs) {
        conn->Hs = new (std::nothrow) WsHandshake;
        if (!conn->Hs) {
            WsConnShutSocket(conn);
            return;
        }
    }
    char line[WS_LINE_MAX];
    for (;;) {
        int n = WsConnReadLine(conn, line);
        if (n == 0 || n == -1) {
            WsConnShutSocket(conn);
            return;
        }
        if (n == -2)
            return;
        if (n == 2 && line[0] == '\r' && line[1] == '\n') {
            if (conn->Role == WS_ROLE_SERVER && WsConnSendHandshakeReply(conn))
                conn->HandshakeDone = 1;
            else
                WsConnShutSocket(conn);
            return;
        }
        if (conn->Role != WS_ROLE_SERVER) {
            WsConnShutSocket(conn);
            return;
        }
        bool ok = (n >= 4 && std::strncmp(line, "GET ", 4) == 0)
                      ? ParseRequestLine(conn, line, n)
                      : ParseHeaderLine(conn, line, n);
        if (!ok) {
            WsConnShutSocket(conn);
            return;
        }
    }
}

int WsConnSendHandshakeReply(WsConn* conn)
{
    WsHandshake* hs = conn ? conn->Hs : nullptr;
    if (!hs || !conn->HasUrl || !hs->Upgrade || !hs->Connection || !hs->HasKey ||
        !hs->HasVersion)
        return 0;
    if (!conn->HasOrigin && !conn->AllowNoOrigin)
        return 0;
    char* endp = nullptr;
    double version = std::strtod(hs->Version.c_str(), &endp);
    if (endp == hs->Version.c_str() || version != static_cast<double>(conn->Ctx->Version))
        return 0;
    std::string accept = WsAcceptKey(hs->Key);
    if (accept.empty())
        return 0;
    std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Accept: ";
    reply += accept;
    reply += "\r\n";
    if (conn->HasProtocol) {
        conn->ReplyProtocol = WsPickProtocol(conn->Protocol);
        if (!conn->ReplyProtocol.empty()) {
            reply += "Sec-WebSocket-Protocol: ";
            reply += conn->ReplyProtocol;
            reply += "\r\n";
        }
    }
    reply += "\r\n";
    errno = 0;
    int n = conn->Send(conn, &reply[0], static_cast<int>(reply.size()));
    return n == static_cast<int>(reply.size()) ? 1 : 0;
}
