#pragma once
// A blocking TCP client on loopback for engine tests.
#include <cstdint>
#include <memory>
#include <string>

#include "base/CZDataBuf.h"

class TcpTestClient {
public:
    TcpTestClient() = default;
    ~TcpTestClient();
    TcpTestClient(const TcpTestClient&) = delete;
    TcpTestClient& operator=(const TcpTestClient&) = delete;

    // 127.0.0.1 or ::1; 0 or -1. A receive buffer size other than 0 is set
    // before connecting (it bounds the window the server may fill).
    int Connect(uint16_t port, bool v6, int recvBuf = 0);
    int SendAll(const void* data, size_t len);
    int Send(const std::shared_ptr<CZDataBuf>& pkg);
    // One whole packet (cut by its header's total length) within timeoutMs.
    bool RecvPacket(std::string& packet, int timeoutMs = 3000);
    // True when the server closed the connection within timeoutMs (bytes
    // that arrive before are dropped).
    bool WaitClosed(int timeoutMs = 3000);
    void Close();
    int Fd() const { return m_fd; }
    uint16_t LocalPort() const;

private:
    int m_fd = -1;
    std::string m_pending;
};
