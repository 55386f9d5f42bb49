#pragma once
// Clients of the signalling protocol for tests against the real server:
// TCP, KCP (our KCP session over UDP with the control handshake) and
// WebSocket (binary frames). A reader thread per client cuts the incoming
// stream into whole packets (keepalives left out) and queues them.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <atomic>

#include "base/CZDataBuf.h"

enum class SigTransport { Tcp, Kcp, Ws };

const char* SigTransportName(SigTransport t);

class SigTestClient {
public:
    static std::unique_ptr<SigTestClient> Make(SigTransport t);
    virtual ~SigTestClient();

    // Connects to 127.0.0.1:port (the transport's own port); false on failure.
    virtual bool Connect(uint16_t port, int timeoutMs = 3000) = 0;
    // Writes raw bytes into the stream (TCP, KCP) or as one binary frame (ws).
    virtual bool SendBytes(const std::string& bytes) = 0;
    bool Send(const CZDataBufPtr& pkg);
    // The next packet within timeoutMs.
    bool Recv(std::string& pkt, int timeoutMs = 3000);
    // The first packet with that command (queued or arriving); packets of
    // other commands stay queued.
    bool WaitCmd(uint16_t cmd, std::string& pkt, int timeoutMs = 3000);
    // Whether any packet with that command arrives within timeoutMs (others
    // stay queued).
    bool Sees(uint16_t cmd, int timeoutMs);
    // True when the server closes the connection within timeoutMs.
    bool WaitClosed(int timeoutMs = 3000);
    bool Closed() const { return m_closed; }
    // Sends a keepalive (a header-only packet of command 0xFFFF) every
    // periodMs until Close, as a real client does.
    void StartKeepalive(int periodMs);
    // Stops the reader and closes (no goodbye is sent).
    virtual void Close() = 0;
    size_t Queued();

protected:
    SigTestClient() = default;
    // Called by the reader with stream bytes.
    void Feed(const char* data, size_t n);
    void MarkClosed();
    void StopReader();
    void StopKeepalive();

    std::thread m_reader;
    std::thread m_keepalive;
    std::atomic<bool> m_kaRun{false};
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_closed{false};

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::deque<std::string> m_packets;
    std::string m_stream;
};
