// Test helpers for the WebSocket code: a client-side peer over TCP or TLS
// written independently of the library, a frame encoder and decoder, a
// library listener on a loopback port, and throw-away TLS certificates.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openssl/ssl.h>

struct WsConn;
struct WsCtx;
struct WsConnOpts;

struct WsTestFrame {
    int Fin = 0;
    int Opcode = 0;
    bool Masked = false;
    int LenForm = 0;        // 7, 16 or 64: the length form on the wire
    std::string Payload;    // unmasked
};

// A client frame: FIN bit, opcode, payload masked with `key` (when masked).
std::string WsTestEncodeFrame(int fin, int opcode, const std::string& payload, bool masked = true,
                              const unsigned char* key = nullptr);

// An upgrade request with the given header lines (each without CR LF); the
// request line defaults to "GET /chat HTTP/1.1".
std::string WsTestUpgradeRequest(const std::vector<std::string>& headers,
                                 const std::string& requestLine = "GET /chat HTTP/1.1");
// The header lines of a valid request (Host, Upgrade, Connection, Key,
// Origin, Version 13).
std::vector<std::string> WsTestValidHeaders();

class WsTestPeer {
public:
    ~WsTestPeer();
    // Blocking TCP connection to a numeric host; null on failure.
    static std::unique_ptr<WsTestPeer> Connect(const std::string& host, int port);

    // TLS client handshake (no certificate check); false on failure.
    bool StartTls();
    bool Write(const std::string& bytes);
    // Exactly n bytes within the time-out; false on time-out or end of stream.
    bool ReadExact(std::string& out, size_t n, int timeoutMs);
    // Bytes up to and including the blank line; empty on time-out or end of stream.
    std::string ReadHttpHead(int timeoutMs);
    // One frame; false on time-out, end of stream or a malformed header.
    bool ReadFrame(WsTestFrame& frame, int timeoutMs);
    // Reads until the end of the stream; true when it comes within the
    // time-out. Bytes read on the way are appended to `rest` when given.
    bool WaitEof(int timeoutMs, std::string* rest = nullptr);
    // Client upgrade: request, then a 101 head; false otherwise.
    bool Upgrade(int timeoutMs = 3000);
    void Close();
    int Fd() const { return m_fd; }

private:
    WsTestPeer() = default;
    // -1 error, 0 end of stream or time-out (timedOut tells), else bytes read
    int ReadSome(char* buf, int len, int timeoutMs, bool& timedOut);

    int m_fd = -1;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
};

// A library context with one listener on 127.0.0.1 (or ::1) and an
// ephemeral port.
class WsTestServer {
public:
    ~WsTestServer();
    // With options the listener is TLS-on and hands them to its connections
    // (the server takes the caller's reference).
    bool Open(bool ipv6 = false, WsConnOpts* tlsOpts = nullptr);
    int Port() const { return m_port; }
    WsCtx* Ctx() const { return m_ctx; }
    WsConn* Listener() const { return m_listener; }
    // Waits for a pending connection and wraps it with WsListenerAccept;
    // null on time-out or when the library refuses it.
    WsConn* Accept(int timeoutMs = 3000);

private:
    WsCtx* m_ctx = nullptr;
    WsConn* m_listener = nullptr;
    int m_port = 0;
};

// Waits until the socket is readable (or has hung up); false on time-out.
bool WsTestWaitReadable(int fd, int timeoutMs);

// Reads message bytes from a server-side connection with WsConnGetMessage
// until `want` bytes arrived, the connection closed or the time-out passed.
// The bytes are appended to `out`; each piece's size is appended to `pieces`
// when given.
void WsTestDrain(WsConn* conn, std::string& out, size_t want, int timeoutMs,
                 std::vector<int>* pieces = nullptr, int bufSize = 65536);

// Writes a self-signed certificate and its private key (PEM) made with the
// openssl command into dir; false when the command fails.
bool WsTestMakeCert(const std::string& dir, std::string& certPath, std::string& keyPath);
