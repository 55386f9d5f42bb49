#pragma once
// A network connection that keeps every packet sent on it and counts the
// closes asked of it, instead of using a socket.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/CNetConn.h"

class FakeConn : public CNetConn {
public:
    explicit FakeConn(ENetProto proto = ENetProto_TCP);

    int SendData(std::shared_ptr<CZDataBuf>& buf) override;
    void Disconnect() override;

    // Packets in the order they were sent (the shared buffers themselves).
    std::vector<std::shared_ptr<CZDataBuf>> Packets();
    // Commands of the packets sent, in order.
    std::vector<uint16_t> Commands();
    size_t CountCmd(uint16_t cmd);
    // Waits until at least n packets of the command were sent.
    bool WaitCmd(uint16_t cmd, size_t n, int timeoutMs = 3000);
    // The last packet of the command; null when none.
    std::shared_ptr<CZDataBuf> LastOf(uint16_t cmd);
    void Clear();
    int Disconnects() const { return m_disconnects; }

    std::atomic<int> SendResult{0};

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::vector<std::shared_ptr<CZDataBuf>> m_sent;
    std::atomic<int> m_disconnects{0};
};

using FakeConnPtr = std::shared_ptr<FakeConn>;

// The command of an encoded packet (0 for a short one).
uint16_t PacketCommand(const std::shared_ptr<CZDataBuf>& pkg);
