#pragma once
#include "RtcpPacket.h"
#include "RyRtpRtcp.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class RyRtpTransport;

// What both senders share: the RTP header fields, the packet and octet
// counts, periodic sender reports with a CNAME and a BYE when stopped.
class RtpSenderBase : public RyRtpRtcp {
public:
    explicit RtpSenderBase(uint32_t clockRate);
    ~RtpSenderBase() override;

    int setSsrc(uint32_t ssrc) override;
    int setPayloadType(uint8_t payloadType) override;
    int sendReport() override;
    int registerTransport(RyRtpTransport* rtp, RyRtpTransport* rtcp, RyRtpFrameCb* frameCb) override;
    int stop() override;
    int incomingPacket(const unsigned char* data, int length) override;

    // Largest RTP datagram this sender builds.
    static constexpr int kMaxPacketSize = 1200;
    static constexpr int kMaxPayloadSize = kMaxPacketSize - 12;
    // Time between two sender reports.
    static constexpr int64_t kReportIntervalUs = 1000000;

    // The last receiver report block a peer sent about this stream.
    bool lastPeerReport(RtcpReportBlock& out) const;

protected:
    using Datagrams = std::vector<std::vector<uint8_t>>;

    // Appends one RTP packet built from up to two pieces of payload, with
    // the next sequence number. Call with m_mutex held.
    void addPacket(Datagrams& out, bool marker, uint32_t timestamp, const uint8_t* head, size_t headLength,
                   const uint8_t* body, size_t bodyLength);
    // RTP timestamp of a wall-clock time in microseconds.
    uint32_t rtpTimestampAt(int64_t wallUs) const;
    // Sends the packets of one frame, then a report when one is due.
    int sendFrameDatagrams(Datagrams& packets);

    mutable std::mutex m_mutex;
    bool m_stopped = false;

private:
    std::vector<uint8_t> buildReport(int64_t nowUs, bool bye);
    static int sendAll(RyRtpTransport* transport, const Datagrams& datagrams);

    const uint32_t m_clockRate;
    uint32_t m_ssrc;
    uint8_t m_payloadType = 96;
    uint16_t m_sequence;
    uint32_t m_timestampOffset;
    uint32_t m_packetCount = 0;
    uint32_t m_octetCount = 0;
    int64_t m_lastReportUs = 0;
    bool m_haveReport = false;
    RtcpReportBlock m_peerReport;
    std::string m_cname;
    RyRtpTransport* m_rtp = nullptr;
    RyRtpTransport* m_rtcp = nullptr;
};
