#include "RtpRtcpLib.h"
#include "H264RtpReceiver.h"
#include "H264RtpSender.h"
#include "OpusRtpReceiver.h"
#include "OpusRtpSender.h"
#include "RtpRandom.h"

int RtpRtcpInit()
{
    rtpRandom32(); // seeds the generator before the first object needs it
    return 0;
}

RyRtpRtcp* CreateH264Sender() { return new H264RtpSender(); }
RyRtpRtcp* CreateH264Receiver() { return new H264RtpReceiver(); }
RyRtpRtcp* CreateOpusSender() { return new OpusRtpSender(); }
RyRtpRtcp* CreateOpusReceiver() { return new OpusRtpReceiver(); }
