#pragma once
#include "RyRtpRtcp.h"

// Where an RTP library object sends its datagrams; implemented by the program.
class RY_RTP_EXPORT RyRtpTransport {
public:
    RyRtpTransport() = default;
    RyRtpTransport(const RyRtpTransport&) = default;
    RyRtpTransport& operator=(const RyRtpTransport&) = default;
    virtual ~RyRtpTransport() = default;

    // One datagram; returns the bytes sent or -1.
    virtual int send(const unsigned char* data, int length) = 0;
    // Called after the packets of one frame have been handed to send.
    virtual void flush() = 0;
};
