#pragma once
#include "RtcpPacket.h"
#include "RtpPacket.h"
#include "RyRtpRtcp.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class RyRtpTransport;
class RyRtpFrameCb;

// What both receivers share: validation of incoming RTP (version 2, the
// expected payload type, one source pinned by the first valid packet),
// extended sequence numbers, the reception statistics of RFC 3550 appendix
// A and periodic receiver reports about the pinned source.
class RtpReceiverBase : public RyRtpRtcp {
public:
    explicit RtpReceiverBase(uint32_t clockRate);
    ~RtpReceiverBase() override;

    // SSRC this receiver reports with (a random one unless set).
    int setSsrc(uint32_t ssrc) override;
    // Only packets of this payload type are taken.
    int setPayloadType(uint8_t payloadType) override;
    int sendReport() override;
    int registerTransport(RyRtpTransport* rtp, RyRtpTransport* rtcp, RyRtpFrameCb* frameCb) override;
    int stop() override;
    int sendFrame(const unsigned char* data, int length, int64_t timestampMs) override;
    int incomingPacket(const unsigned char* data, int length) override;

    static constexpr int64_t kReportIntervalUs = 1000000;

    struct Stats {
        bool pinned = false;
        uint32_t remoteSsrc = 0;
        uint64_t received = 0;      // valid packets of the pinned source
        uint64_t rejected = 0;      // wrong version, payload type or source
        uint64_t duplicates = 0;    // dropped as already seen or too late
        uint64_t framesDelivered = 0;
        uint64_t framesDropped = 0; // incomplete or malformed units
        int64_t cumulativeLost = 0;
        uint32_t jitter = 0;
    };
    Stats stats() const;

protected:
    struct Frame {
        std::vector<uint8_t> data;
        uint32_t timestamp = 0;
        int keyFrame = 0;
        int packets = 0;
    };
    using Frames = std::vector<Frame>;

    // One valid packet of the pinned source; called with m_mutex held.
    // Complete frames go to out and are handed on once the lock is released.
    virtual void onRtpPacket(const RtpPacket& packet, uint64_t extendedSequence, Frames& out) = 0;

    void countDuplicate() { ++m_stats.duplicates; }
    void countDroppedFrame() { ++m_stats.framesDropped; }

    mutable std::mutex m_mutex;

private:
    void updateStatistics(const RtpPacket& packet, uint64_t extendedSequence);
    std::vector<uint8_t> buildReport(int64_t nowUs);
    void handleRtcp(const unsigned char* data, int length);

    const uint32_t m_clockRate;
    uint32_t m_ssrc;
    int m_payloadType = -1;
    bool m_stopped = false;
    RyRtpTransport* m_rtcp = nullptr;
    RyRtpFrameCb* m_frameCb = nullptr;
    std::string m_cname;

    Stats m_stats;
    uint64_t m_maxSequence = 0;  // highest extended sequence number seen
    uint64_t m_baseSequence = 0;
    uint64_t m_expectedPrior = 0;
    uint64_t m_receivedPrior = 0;
    bool m_haveTransit = false;
    int64_t m_lastTransit = 0;
    double m_jitter = 0;
    uint32_t m_lastSr = 0;
    uint32_t m_lastSrSource = 0;
    int64_t m_lastSrArrivalUs = 0;
    int64_t m_lastReportUs = 0;
};
