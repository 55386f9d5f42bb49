#include "ZpOpusStream.h"
#include "RtpRtcpLib.h"
#include "RyTransportDefault.h"

ZpOpusStream::ZpOpusStream() = default;

ZpOpusStream::~ZpOpusStream()
{
    stop();
}

RyRtpRtcp* ZpOpusStream::createSender() const { return CreateOpusSender(); }
RyRtpRtcp* ZpOpusStream::createReceiver() const { return CreateOpusReceiver(); }
