#pragma once
// One client thread of the fan-out run: an epoll loop over its share of
// the connections. It connects them within the connect window, subscribes
// each to its group, publishes at its share of the rate and reads what the
// broker delivers, timing each delivery from the stamp in its payload.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "BenchPacer.h"
#include "FanoutShared.h"
#include "LatencyHistogram.h"

struct FanoutStats {
    std::atomic<uint64_t> Ready{0}, SetupFailed{0}, Lost{0};
    std::atomic<uint64_t> Sent{0}, SentInWindow{0}, Skipped{0}, Expected{0};
    std::atomic<uint64_t> Delivered{0}, DeliveredInWindow{0}, WrongGroup{0}, Echoes{0};
    std::atomic<uint64_t> ProtocolErrors{0};
};

class FanoutWorker {
public:
    FanoutWorker(FanoutShared& shared, std::vector<FanoutClient*> clients);
    ~FanoutWorker();
    FanoutWorker(const FanoutWorker&) = delete;
    FanoutWorker& operator=(const FanoutWorker&) = delete;

    void Run();  // returns when the phase becomes Stop
    void SetRate(double perSecond) { m_rate = perSecond; }
    int ReadyClients() const;
    const FanoutStats& Stats() const { return m_stats; }
    const LatencyHistogram& Latency() const { return m_latency; }  // after Run
    const std::string& FirstError() const { return m_firstError; }  // after Run

private:
    static bool IsReady(const FanoutClient& c);
    bool IsMqtt() const { return m_o.Proto == EFanoutProto::Mqtt; }
    void StartWaiting(int64_t nowNs);
    void Open(FanoutClient* c, int64_t nowNs);
    void OnEvent(FanoutClient* c, uint32_t events, int64_t recvNs);
    void OnConnected(FanoutClient* c);
    void OnReadable(FanoutClient* c, int64_t recvNs);
    void ParseMqtt(FanoutClient* c, int64_t recvNs);
    void ParseNats(FanoutClient* c, int64_t recvNs);
    void OnPayload(FanoutClient* c, const uint8_t* p, size_t n, int64_t recvNs);
    void BecomeReady(FanoutClient* c);
    void Write(FanoutClient* c, const std::string& bytes);
    void FlushOut(FanoutClient* c);
    void WantWrite(FanoutClient* c, bool on);
    void Fail(FanoutClient* c, bool protocolError, const std::string& why);
    void ReleaseToken(FanoutClient* c);
    void SendDue(int64_t nowNs);
    void CheckSetupTimeouts(int64_t nowNs);
    void CloseAll();

    FanoutShared& m_shared;
    const FanoutOptions& m_o;
    std::vector<FanoutClient*> m_clients;
    size_t m_nextToOpen = 0;
    size_t m_nextSender = 0;
    int m_ep = -1;
    double m_rate = 0;
    BenchPacer m_pacer;
    std::string m_payload;  // scratch
    std::string m_msg;      // scratch
    std::string m_firstError;
    FanoutStats m_stats;
    LatencyHistogram m_latency;
};
