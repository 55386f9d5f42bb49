#pragma once
// One client thread: an epoll loop over its share of the connections. It
// opens them within the connect window, logs each in and joins its group,
// keeps them alive, sends group messages at its share of the rate and
// reads what the server delivers.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "BenchClient.h"
#include "BenchPackets.h"
#include "BenchPacer.h"
#include "BenchShared.h"
#include "LatencyHistogram.h"

struct BenchWorkerStats {
    std::atomic<uint64_t> LoggedIn{0}, LoginRefused{0}, Joined{0}, JoinRefused{0};
    std::atomic<uint64_t> SetupFailed{0};  // connect, upgrade, handshake or time-out before Ready
    std::atomic<uint64_t> Lost{0};         // closed after Ready
    std::atomic<uint64_t> Sent{0}, SentInWindow{0}, Skipped{0};
    std::atomic<uint64_t> Expected{0};  // deliveries the sent messages should make (members - 1 each)
    std::atomic<uint64_t> Acked{0}, AckRefused{0};
    std::atomic<uint64_t> Delivered{0}, DeliveredInWindow{0}, WrongGroup{0};
    std::atomic<uint64_t> Notices{0}, ProtocolErrors{0};
};

class BenchWorker {
public:
    BenchWorker(BenchShared& shared, std::vector<BenchClient*> clients);
    ~BenchWorker();
    BenchWorker(const BenchWorker&) = delete;
    BenchWorker& operator=(const BenchWorker&) = delete;

    // The thread body; returns when the phase becomes Stop.
    void Run();

    // Set by the main thread before the send phase.
    void SetRate(double perSecond) { m_rate = perSecond; }
    int ReadyClients() const;

    const BenchWorkerStats& Stats() const { return m_stats; }
    // Read only after Run returned.
    const LatencyHistogram& Latency() const { return m_latency; }

private:
    static bool IsReady(const BenchClient& c);
    bool IsKcp() const;
    bool IsWs() const;

    void StartWaiting(int64_t nowNs);
    void Open(BenchClient* c, int64_t nowNs);
    void SendKcpRequest(BenchClient* c, int64_t nowMs);
    void OnEvent(BenchClient* c, uint32_t events, int64_t recvNs);
    void OnConnected(BenchClient* c);
    // Connected (and upgraded): sends the login.
    void StartLogin(BenchClient* c);
    void OnStreamReadable(BenchClient* c, int64_t recvNs);
    void OnDatagrams(BenchClient* c, int64_t recvNs);
    void OnKcpControl(BenchClient* c, const char* data, size_t len);
    void FlushOut(BenchClient* c);
    void WantWrite(BenchClient* c, bool on);
    void CutPackets(BenchClient* c, int64_t recvNs);
    void OnPacket(BenchClient* c, const uint8_t* p, uint32_t n, int64_t recvNs);
    void SendPacket(BenchClient* c, const std::string& pkt);
    void WriteRaw(BenchClient* c, const char* data, size_t len);
    void Fail(BenchClient* c, bool protocolError);
    void ReleaseToken(BenchClient* c);

    void KcpTick(int64_t nowMs);
    void Housekeeping(int64_t nowNs);
    void SendDue(int64_t nowNs);
    void CloseAll();

    static int KcpOutput(const char* data, int len, kcp::CKcpSession* s, void* user);

    BenchShared& m_shared;
    const BenchOptions& m_o;
    std::vector<BenchClient*> m_clients;
    size_t m_nextToOpen = 0;
    size_t m_nextSender = 0;
    int m_ep = -1;
    uint64_t m_seed;
    BenchPackets m_packets;
    std::string m_keepalive;
    std::string m_frame;  // ws framing scratch

    double m_rate = 0;
    BenchPacer m_pacer;
    int64_t m_lastKcpTickMs = 0;

    BenchWorkerStats m_stats;
    LatencyHistogram m_latency;
};
