#include "ZpH264Stream.h"
#include "RtpRtcpLib.h"
#include "RyTransportDefault.h"

ZpH264Stream::ZpH264Stream() = default;

ZpH264Stream::~ZpH264Stream()
{
    stop();
}

RyRtpRtcp* ZpH264Stream::createSender() const { return CreateH264Sender(); }
RyRtpRtcp* ZpH264Stream::createReceiver() const { return CreateH264Receiver(); }
