#pragma once
#include "RtcpPacket.h"
#include "RtpPacket.h"
#include "RyRtpRtcp.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class RyRtpTransport;
class RyRtpFrameCb;

// What both receivers share: validation of incoming RTP (version 2, the
// expected payload type, one source pinned by the first valid packet),
// extended sequence numbers, the reception statistics of RFC 3550 appendix
// A and periodic receiver reports about the pinned source.
//
// The pinned source is followed until it falls silent: once it has sent
// nothing for kSourceSilenceUs, the next packet of another source pins that
// one instead (a sender that restarted its stream, or a stray source that
// got pinned before the real one began). Packets of one other source that
// arrive while the pinned one is still heard are held, up to
// kMaxHeldPackets, and taken first when that source is pinned, so the
// opening of its stream (parameter sets and keyframe) is not lost. Within
// a source, a packet whose sequence number jumps kMaxDropout or more ahead,
// or more than kMaxMisorder back, is put aside; when the packet after it
// follows on, the stream restarts from the one put aside (RFC 3550 A.1,
// which drops it), otherwise it stays dropped.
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
    static constexpr int64_t kSourceSilenceUs = 500000;
    static constexpr size_t kMaxHeldPackets = 1024;
    static constexpr uint16_t kMaxDropout = 3000;
    static constexpr uint16_t kMaxMisorder = 100;

    // The clock packet arrivals are timed with (microseconds, never
    // jumping); for tests. Set before the first packet.
    void setSteadyClock(std::function<int64_t()> clock);

    struct Stats {
        bool pinned = false;
        uint32_t remoteSsrc = 0;
        uint64_t received = 0;      // valid packets of the pinned source
        uint64_t rejected = 0;      // wrong version, payload type or source
        uint64_t duplicates = 0;    // dropped as already seen or too late
        uint64_t framesDelivered = 0;
        uint64_t framesDropped = 0; // incomplete or malformed units
        uint64_t sourceChanges = 0; // another source pinned after the first
        uint64_t restarts = 0;      // sequence restarts within a source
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
    // The stream starts afresh (another source, or a sequence restart):
    // whatever was gathered of the old one is dropped. Called with m_mutex
    // held, before the first packet of the new stream.
    virtual void onStreamRestart() = 0;

    void countDuplicate() { ++m_stats.duplicates; }
    void countDroppedFrame() { ++m_stats.framesDropped; }

    mutable std::mutex m_mutex;

private:
    void updateStatistics(const RtpPacket& packet, uint64_t extendedSequence, int64_t arrivalUs);
    // Takes one packet of the expected payload type; false when it was not
    // taken (another source, or a sequence jump waiting for confirmation).
    bool accept(const RtpPacket& packet, int64_t nowUs, Frames& out, const unsigned char* data, int length);
    // Starts the statistics of a source afresh at sequence; its extended
    // number.
    uint64_t pin(uint32_t ssrc, uint16_t sequence);
    void hold(const unsigned char* data, int length, uint32_t ssrc, int64_t nowUs);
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
    struct HeldPacket {
        int64_t arrivalUs = 0;
        std::vector<uint8_t> datagram;
    };
    std::function<int64_t()> m_clock;
    int64_t m_lastPinnedUs = 0;    // arrival of the pinned source's last packet
    bool m_haveBadSequence = false; // a jump waits for the packet after it
    uint16_t m_badSequence = 0;
    HeldPacket m_jump;              // the packet that jumped, until then
    uint32_t m_heldSsrc = 0;
    std::vector<HeldPacket> m_held; // packets of m_heldSsrc, in arrival order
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
