#pragma once
#include "RtpReceiverBase.h"

// Hands on every Opus packet carried in RTP (RFC 7587) as one frame, as soon
// as it arrives. The marker bit is not looked at; duplicates and packets older
// than one already handed on are dropped.
class OpusRtpReceiver : public RtpReceiverBase {
public:
    OpusRtpReceiver();

protected:
    void onRtpPacket(const RtpPacket& packet, uint64_t extendedSequence, Frames& out) override;
    void onStreamRestart() override;

private:
    bool m_haveLast = false;
    uint64_t m_last = 0;
};
