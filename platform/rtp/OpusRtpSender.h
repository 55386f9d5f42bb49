#pragma once
#include "RtpSenderBase.h"

// Sends Opus packets as RTP (RFC 7587): one Opus packet per RTP packet,
// 48 kHz timestamps, marker bit clear.
class OpusRtpSender : public RtpSenderBase {
public:
    OpusRtpSender();
    int sendFrame(const unsigned char* data, int length, int64_t timestampMs) override;
};
