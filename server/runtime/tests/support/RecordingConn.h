#pragma once
// A connection that keeps what is sent on it instead of writing a socket.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/CNetConn.h"

class RecordingConn : public CNetConn {
public:
    explicit RecordingConn(ENetProto proto = ENetProto_TCP) : CNetConn(proto) {}

    // Records the packet and the calling thread; returns SendResult (and
    // stamps the send time when it is 0).
    int SendData(std::shared_ptr<CZDataBuf>& buf) override;
    bool IsConnected() override { return Connected; }

    std::vector<std::string> Sent();
    std::vector<std::thread::id> SentThreads();
    bool WaitSent(size_t n, int timeoutMs = 3000);

    std::atomic<int> SendResult{0};
    std::atomic<bool> Connected{true};

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::vector<std::string> m_sent;
    std::vector<std::thread::id> m_threads;
};
