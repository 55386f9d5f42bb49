#pragma once
#include <cstdint>

class RyRtpTransport;
class RyRtpFrameCb;

#define RY_RTP_EXPORT __attribute__((visibility("default")))

// One RTP/RTCP endpoint of the RTP library: a sender that packetises frames
// or a receiver that reassembles them. The program only ever talks to it
// through these operations; their order is part of the contract.
class RY_RTP_EXPORT RyRtpRtcp {
public:
    RyRtpRtcp() = default;
    RyRtpRtcp(const RyRtpRtcp&) = default;
    RyRtpRtcp& operator=(const RyRtpRtcp&) = default;
    virtual ~RyRtpRtcp() = default;

    virtual int setSsrc(uint32_t ssrc) = 0;
    virtual int setPayloadType(uint8_t payloadType) = 0;
    // Sends an RTCP report at once instead of waiting for the next interval.
    virtual int sendReport() = 0;
    // rtp carries RTP packets, rtcp carries RTCP packets, frameCb receives
    // every complete frame (receivers only). None is owned.
    virtual int registerTransport(RyRtpTransport* rtp, RyRtpTransport* rtcp, RyRtpFrameCb* frameCb) = 0;
    virtual int stop() = 0;
    // One encoded frame: an H.264 access unit in Annex B form or one Opus
    // packet; timestampMs is wall-clock time in milliseconds.
    virtual int sendFrame(const unsigned char* data, int length, int64_t timestampMs) = 0;
    // One received UDP datagram (RTP or RTCP).
    virtual int incomingPacket(const unsigned char* data, int length) = 0;
};
