#include "WsTestPeer.h"

#include "wslib/WsLib.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

namespace {

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::string WsTestEncodeFrame(int fin, int opcode, const std::string& payload, bool masked,
                              const unsigned char* key)
{
    static const unsigned char kDefaultKey[4] = {0x37, 0xfa, 0x21, 0x3d};
    if (!key)
        key = kDefaultKey;
    std::string out;
    out.push_back(static_cast<char>((fin ? 0x80 : 0) | (opcode & 0x0F)));
    const size_t len = payload.size();
    const unsigned char m = masked ? 0x80 : 0;
    if (len < 126) {
        out.push_back(static_cast<char>(m | len));
    } else if (len < 65536) {
        out.push_back(static_cast<char>(m | 126));
        out.push_back(static_cast<char>(len >> 8));
        out.push_back(static_cast<char>(len & 0xFF));
    } else {
        out.push_back(static_cast<char>(m | 127));
        for (int i = 7; i >= 0; --i)
            out.push_back(static_cast<char>((static_cast<uint64_t>(len) >> (8 * i)) & 0xFF));
    }
    if (masked)
        out.append(reinterpret_cast<const char*>(key), 4);
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(payload[i]);
        out.push_back(static_cast<char>(masked ? (c ^ key[i % 4]) : c));
    }
    return out;
}

std::vector<std::string> WsTestValidHeaders()
{
    return {"Host: server.example.com", "Upgrade: websocket", "Connection: Upgrade",
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Origin: http://example.com",
            "Sec-WebSocket-Version: 13"};
}

std::string WsTestUpgradeRequest(const std::vector<std::string>& headers,
                                 const std::string& requestLine)
{
    std::string r = requestLine + "\r\n";
    for (const std::string& h : headers)
        r += h + "\r\n";
    r += "\r\n";
    return r;
}

WsTestPeer::~WsTestPeer()
{
    Close();
}

std::unique_ptr<WsTestPeer> WsTestPeer::Connect(const std::string& host, int port)
{
    bool v6 = host.find(':') != std::string::npos;
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return nullptr;
    int rc;
    if (v6) {
        sockaddr_in6 a;
        std::memset(&a, 0, sizeof(a));
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET6, host.c_str(), &a.sin6_addr);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    } else {
        sockaddr_in a;
        std::memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    if (rc != 0) {
        ::close(fd);
        return nullptr;
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    std::unique_ptr<WsTestPeer> p(new WsTestPeer);
    p->m_fd = fd;
    return p;
}

bool WsTestPeer::StartTls()
{
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (!m_ctx)
        return false;
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
    m_ssl = SSL_new(m_ctx);
    if (!m_ssl)
        return false;
    SSL_set_fd(m_ssl, m_fd);
    timeval tv{3, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    int rc = SSL_connect(m_ssl);
    ERR_clear_error();
    return rc == 1;
}

bool WsTestPeer::Write(const std::string& bytes)
{
    size_t off = 0;
    while (off < bytes.size()) {
        int n;
        if (m_ssl) {
            n = SSL_write(m_ssl, bytes.data() + off, static_cast<int>(bytes.size() - off));
        } else {
            n = static_cast<int>(::send(m_fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL));
            if (n < 0 && errno == EINTR)
                continue;
        }
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

int WsTestPeer::ReadSome(char* buf, int len, int timeoutMs, bool& timedOut)
{
    timedOut = false;
    if (m_ssl && SSL_pending(m_ssl) > 0)
        return SSL_read(m_ssl, buf, len);
    if (!WsTestWaitReadable(m_fd, timeoutMs)) {
        timedOut = true;
        return 0;
    }
    if (m_ssl) {
        int n = SSL_read(m_ssl, buf, len);
        if (n <= 0) {
            int err = SSL_get_error(m_ssl, n);
            ERR_clear_error();
            if (err == SSL_ERROR_WANT_READ) {
                timedOut = false;
                return -2;
            }
            return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
        }
        return n;
    }
    for (;;) {
        ssize_t n = ::recv(m_fd, buf, static_cast<size_t>(len), 0);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<int>(n);
    }
}

bool WsTestPeer::ReadExact(std::string& out, size_t n, int timeoutMs)
{
    const int64_t deadline = NowMs() + timeoutMs;
    out.clear();
    while (out.size() < n) {
        int left = static_cast<int>(deadline - NowMs());
        if (left <= 0)
            return false;
        char buf[65536];
        bool timedOut = false;
        int want = static_cast<int>(std::min(sizeof(buf), n - out.size()));
        int r = ReadSome(buf, want, left, timedOut);
        if (r == -2)
            continue;
        if (r <= 0)
            return false;
        out.append(buf, static_cast<size_t>(r));
    }
    return true;
}

std::string WsTestPeer::ReadHttpHead(int timeoutMs)
{
    std::string head;
    const int64_t deadline = NowMs() + timeoutMs;
    while (head.size() < 65536) {
        int left = static_cast<int>(deadline - NowMs());
        if (left <= 0)
            return std::string();
        char c;
        bool timedOut = false;
        int r = ReadSome(&c, 1, left, timedOut);
        if (r == -2)
            continue;
        if (r <= 0)
            return std::string();
        head.push_back(c);
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0)
            return head;
    }
    return std::string();
}

bool WsTestPeer::ReadFrame(WsTestFrame& f, int timeoutMs)
{
    std::string h;
    if (!ReadExact(h, 2, timeoutMs))
        return false;
    f.Fin = (static_cast<unsigned char>(h[0]) >> 7) & 1;
    f.Opcode = static_cast<unsigned char>(h[0]) & 0x0F;
    f.Masked = (static_cast<unsigned char>(h[1]) & 0x80) != 0;
    uint64_t len = static_cast<unsigned char>(h[1]) & 0x7F;
    f.LenForm = 7;
    std::string ext;
    if (len == 126) {
        if (!ReadExact(ext, 2, timeoutMs))
            return false;
        len = (static_cast<uint64_t>(static_cast<unsigned char>(ext[0])) << 8) |
              static_cast<unsigned char>(ext[1]);
        f.LenForm = 16;
    } else if (len == 127) {
        if (!ReadExact(ext, 8, timeoutMs))
            return false;
        len = 0;
        for (int i = 0; i < 8; ++i)
            len = (len << 8) | static_cast<unsigned char>(ext[static_cast<size_t>(i)]);
        f.LenForm = 64;
    }
    if (len > (64u << 20))
        return false;
    std::string key;
    if (f.Masked && !ReadExact(key, 4, timeoutMs))
        return false;
    if (!ReadExact(f.Payload, static_cast<size_t>(len), timeoutMs))
        return false;
    if (f.Masked) {
        for (size_t i = 0; i < f.Payload.size(); ++i)
            f.Payload[i] = static_cast<char>(f.Payload[i] ^ key[i % 4]);
    }
    return true;
}

bool WsTestPeer::WaitEof(int timeoutMs, std::string* rest)
{
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        int left = static_cast<int>(deadline - NowMs());
        if (left <= 0)
            return false;
        char buf[4096];
        bool timedOut = false;
        int r = ReadSome(buf, sizeof(buf), left, timedOut);
        if (r == -2)
            continue;
        if (timedOut)
            return false;
        if (r <= 0)
            return true;   // end of stream, or a reset after the peer closed
        if (rest)
            rest->append(buf, static_cast<size_t>(r));
    }
}

bool WsTestPeer::Upgrade(int timeoutMs)
{
    if (!Write(WsTestUpgradeRequest(WsTestValidHeaders())))
        return false;
    std::string head = ReadHttpHead(timeoutMs);
    return head.compare(0, 12, "HTTP/1.1 101") == 0;
}

void WsTestPeer::Close()
{
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_ctx) {
        SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

WsTestServer::~WsTestServer()
{
    if (m_listener)
        WsConnClose(m_listener);
    if (m_ctx)
        WsCtxUnref(m_ctx);
}

bool WsTestServer::Open(bool ipv6, WsConnOpts* tlsOpts)
{
    m_ctx = WsCtxNew();
    if (!m_ctx)
        return false;
    m_listener = WsListenerNew(m_ctx, ipv6 ? WS_FAMILY_IPV6 : WS_FAMILY_IPV4, tlsOpts,
                               ipv6 ? "::1" : "127.0.0.1", "0");
    if (!m_listener)
        return false;
    if (tlsOpts)
        m_listener->TlsOn = 1;
    sockaddr_storage ss;
    socklen_t len = sizeof(ss);
    if (::getsockname(m_listener->Fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return false;
    m_port = ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return true;
}

WsConn* WsTestServer::Accept(int timeoutMs)
{
    if (!m_listener || !WsTestWaitReadable(m_listener->Fd, timeoutMs))
        return nullptr;
    int fd = ::accept(m_listener->Fd, nullptr, nullptr);
    if (fd < 0)
        return nullptr;
    return WsListenerAccept(m_ctx, m_listener, fd);
}

bool WsTestWaitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

void WsTestDrain(WsConn* conn, std::string& out, size_t want, int timeoutMs,
                 std::vector<int>* pieces, int bufSize)
{
    const int64_t deadline = NowMs() + timeoutMs;
    std::vector<unsigned char> buf(static_cast<size_t>(bufSize));
    while (out.size() < want && WsConnIsOpen(conn)) {
        int n = WsConnGetMessage(conn, buf.data(), bufSize);
        if (n > 0) {
            out.append(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n));
            if (pieces)
                pieces->push_back(n);
            continue;
        }
        int left = static_cast<int>(deadline - NowMs());
        if (left <= 0 || !WsConnIsOpen(conn))
            return;
        WsTestWaitReadable(conn->Fd, std::min(left, 50));
    }
}

bool WsTestMakeCert(const std::string& dir, std::string& certPath, std::string& keyPath)
{
    certPath = dir + "/cert.pem";
    keyPath = dir + "/key.pem";
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                      " -days 2 -subj /CN=localhost"
                      " -addext subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1 -keyout '" +
                      keyPath + "' -out '" + certPath + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}
