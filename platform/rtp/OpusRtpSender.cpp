#include "OpusRtpSender.h"

OpusRtpSender::OpusRtpSender()
    : RtpSenderBase(48000)
{
}

int OpusRtpSender::sendFrame(const unsigned char* data, int length, int64_t timestampMs)
{
    if (!data || length <= 0 || length > kMaxPayloadSize)
        return -1;
    Datagrams packets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return -1;
        addPacket(packets, false, rtpTimestampAt(timestampMs * 1000), data, size_t(length), nullptr, 0);
    }
    return sendFrameDatagrams(packets);
}
