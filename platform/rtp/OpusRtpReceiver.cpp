#include "OpusRtpReceiver.h"

OpusRtpReceiver::OpusRtpReceiver()
    : RtpReceiverBase(48000)
{
}

void OpusRtpReceiver::onRtpPacket(const RtpPacket& packet, uint64_t seq, Frames& out)
{
    if (m_haveLast && seq <= m_last) {
        countDuplicate();
        return;
    }
    m_haveLast = true;
    m_last = seq;
    if (packet.payloadLength <= 0)
        return; // nothing to decode
    Frame f;
    f.data.assign(packet.payload, packet.payload + packet.payloadLength);
    f.timestamp = packet.timestamp;
    f.packets = 1;
    out.push_back(std::move(f));
}

void OpusRtpReceiver::onStreamRestart()
{
    m_haveLast = false;
}
