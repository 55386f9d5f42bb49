#pragma once
// The recording half of a test owner of a network engine: it keeps every
// framed packet, closed connection, listener error and send outcome that
// an engine reports, and answers a Login_Req with a Login_Rsp that echoes
// the request's identity (flag, sequence, send time), sent through a
// sender that the engine-specific owner provides.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/CZDataBuf.h"
#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetResult.h"

class PacketRecorder {
public:
    struct Packet {
        CNetPkgIdx Idx;
        uint64_t ConnId = 0;
        std::string Bytes;   // the whole packet, header included
        std::thread::id Thread;
        std::shared_ptr<CNetConn> Conn;
    };
    struct Closed {
        uint64_t ConnId = 0;
        std::thread::id Thread;
    };
    // Sends an answer on conn; returns what the engine's send returned.
    using Sender = std::function<int(const CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                                     std::shared_ptr<CZDataBuf>& pkg)>;

    void SetSender(Sender s);
    void SetAnswerLogin(bool on) { m_answerLogin = on; }

    // Call these from the engine callbacks.
    int OnPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg);
    void OnClosed(const std::shared_ptr<CNetConn>& conn);
    void OnError();
    void OnSendResult(const CNetResult& result);

    std::vector<Packet> Packets();
    std::vector<Closed> ClosedConns();
    std::vector<CNetResult> SendResults();
    int Errors() const { return m_errors; }
    int AnswersSent() const { return m_answers; }

    bool WaitPackets(size_t n, int timeoutMs = 3000);
    bool WaitClosed(size_t n, int timeoutMs = 3000);
    bool WaitErrors(int n, int timeoutMs = 3000);

private:
    template <typename Pred>
    bool WaitFor(Pred pred, int timeoutMs);

    std::mutex m_mtx;
    std::condition_variable m_cv;
    Sender m_sender;
    bool m_answerLogin = true;
    std::vector<Packet> m_packets;
    std::vector<Closed> m_closed;
    std::vector<CNetResult> m_results;
    std::atomic<int> m_errors{0};
    std::atomic<int> m_answers{0};
};

// A complete Login_Req packet for userId; idx receives its identity.
std::shared_ptr<CZDataBuf> MakeLoginReq(const std::string& userId, CNetPkgIdx& idx);
// Reads a Login_Rsp packet: 0 and its user id and identity, -1 when it is not one.
int ReadLoginRsp(const std::string& packet, std::string& userId, CNetPkgIdx& idx);
// A header-only packet (a keepalive with command 0xFFFF, for instance).
std::shared_ptr<CZDataBuf> MakeHeaderOnly(uint16_t command, uint32_t sequence, uint64_t sendTime,
                                          uint32_t totalLen = 20);
