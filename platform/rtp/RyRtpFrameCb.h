#pragma once
#include "RyRtpRtcp.h"

// Receives the complete frames of an RTP receiver; implemented by the program.
class RY_RTP_EXPORT RyRtpFrameCb {
public:
    RyRtpFrameCb() = default;
    RyRtpFrameCb(const RyRtpFrameCb&) = default;
    RyRtpFrameCb& operator=(const RyRtpFrameCb&) = default;
    virtual ~RyRtpFrameCb() = default;

    // data is valid only during the call. timestamp is the frame's RTP
    // timestamp (bit pattern of the 32-bit value), keyFrame is 1 when an
    // H.264 unit holds an IDR slice, packets is the number of RTP packets
    // the frame was carried in. Always returns 0.
    virtual int onFrame(const unsigned char* data, int length, int timestamp, int keyFrame, int packets) = 0;
};
