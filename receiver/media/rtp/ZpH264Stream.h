#pragma once
#include "ZpRtpStream.h"

// The H.264 stream of a cast: payload type 127 on the local base port pair.
class ZpH264Stream : public ZpRtpStream {
public:
    ZpH264Stream();
    ~ZpH264Stream() override;

protected:
    RyRtpRtcp* createSender() const override;
    RyRtpRtcp* createReceiver() const override;
    bool rtcpToSenderOnly() const override { return false; }
};
