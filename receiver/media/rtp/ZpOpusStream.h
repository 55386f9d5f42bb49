#pragma once
#include "ZpRtpStream.h"

// The Opus stream of a cast: payload type 120 on the second port pair; all
// its RTCP goes to the sender object.
class ZpOpusStream : public ZpRtpStream {
public:
    ZpOpusStream();
    ~ZpOpusStream() override;

protected:
    RyRtpRtcp* createSender() const override;
    RyRtpRtcp* createReceiver() const override;
    bool rtcpToSenderOnly() const override { return true; }
};
