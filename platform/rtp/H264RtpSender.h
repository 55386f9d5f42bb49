#pragma once
#include "RtpSenderBase.h"

// Sends H.264 access units as RTP (RFC 6184, packetization mode 1): small
// NAL units are aggregated in STAP-A packets, large ones are split in FU-A
// fragments, the rest go as single NAL unit packets. All packets of a unit
// share its 90 kHz timestamp; the last carries the marker bit.
class H264RtpSender : public RtpSenderBase {
public:
    H264RtpSender();
    int sendFrame(const unsigned char* data, int length, int64_t timestampMs) override;
};
