#include "RtpSenderBase.h"
#include "RtpClock.h"
#include "RtpPacket.h"
#include "RtpRandom.h"
#include "RyRtpTransport.h"

#include <cstdio>

RtpSenderBase::RtpSenderBase(uint32_t clockRate)
    : m_clockRate(clockRate)
    , m_ssrc(rtpRandom32())
    , m_sequence(uint16_t(rtpRandom32()))
    , m_timestampOffset(rtpRandom32())
{
    char name[32];
    std::snprintf(name, sizeof name, "visorra-%08x", rtpRandom32());
    m_cname = name;
}

RtpSenderBase::~RtpSenderBase() = default;

int RtpSenderBase::setSsrc(uint32_t ssrc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ssrc = ssrc;
    return 0;
}

int RtpSenderBase::setPayloadType(uint8_t payloadType)
{
    if (payloadType > 127)
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payloadType = payloadType;
    return 0;
}

int RtpSenderBase::registerTransport(RyRtpTransport* rtp, RyRtpTransport* rtcp, RyRtpFrameCb*)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rtp = rtp;
    m_rtcp = rtcp;
    return 0;
}

uint32_t RtpSenderBase::rtpTimestampAt(int64_t wallUs) const
{
    // Whole clock ticks first, then the remainder, so nothing overflows.
    const int64_t seconds = wallUs / 1000000;
    const int64_t rest = wallUs % 1000000;
    const uint64_t ticks = uint64_t(seconds) * m_clockRate + uint64_t(rest) * m_clockRate / 1000000;
    return m_timestampOffset + uint32_t(ticks);
}

void RtpSenderBase::addPacket(Datagrams& out, bool marker, uint32_t timestamp, const uint8_t* head,
                              size_t headLength, const uint8_t* body, size_t bodyLength)
{
    std::vector<uint8_t> packet;
    packet.reserve(RtpPacket::kHeaderSize + headLength + bodyLength);
    RtpPacket::build(packet, marker, m_payloadType, m_sequence++, timestamp, m_ssrc, head, headLength);
    if (bodyLength)
        packet.insert(packet.end(), body, body + bodyLength);
    ++m_packetCount;
    m_octetCount += uint32_t(headLength + bodyLength);
    out.push_back(std::move(packet));
}

std::vector<uint8_t> RtpSenderBase::buildReport(int64_t nowUs, bool bye)
{
    std::vector<uint8_t> out;
    if (m_packetCount > 0) {
        RtcpSenderInfo info;
        info.ntpTime = rtpclock::ntpFromWallUs(nowUs);
        info.rtpTimestamp = rtpTimestampAt(nowUs);
        info.packetCount = m_packetCount;
        info.octetCount = m_octetCount;
        rtcp::appendSenderReport(out, m_ssrc, info, {});
    } else {
        rtcp::appendReceiverReport(out, m_ssrc, {});
    }
    rtcp::appendCname(out, m_ssrc, m_cname);
    if (bye)
        rtcp::appendBye(out, m_ssrc);
    m_lastReportUs = nowUs;
    return out;
}

int RtpSenderBase::sendAll(RyRtpTransport* transport, const Datagrams& datagrams)
{
    if (!transport)
        return -1;
    int result = 0;
    for (const auto& d : datagrams) {
        if (transport->send(d.data(), int(d.size())) < 0)
            result = -1;
    }
    transport->flush();
    return result;
}

int RtpSenderBase::sendFrameDatagrams(Datagrams& packets)
{
    RyRtpTransport* rtp;
    RyRtpTransport* rtcp;
    Datagrams report;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        rtp = m_rtp;
        rtcp = m_rtcp;
        const int64_t now = rtpclock::wallUs();
        if (rtcp && (m_lastReportUs == 0 || now - m_lastReportUs >= kReportIntervalUs))
            report.push_back(buildReport(now, false));
    }
    const int result = sendAll(rtp, packets);
    if (!report.empty())
        sendAll(rtcp, report);
    return result;
}

int RtpSenderBase::sendReport()
{
    RyRtpTransport* rtcp;
    Datagrams report;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped || !m_rtcp)
            return -1;
        rtcp = m_rtcp;
        report.push_back(buildReport(rtpclock::wallUs(), false));
    }
    return sendAll(rtcp, report);
}

int RtpSenderBase::stop()
{
    RyRtpTransport* rtcp;
    Datagrams report;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return 0;
        m_stopped = true;
        rtcp = m_rtcp;
        if (rtcp && m_packetCount > 0)
            report.push_back(buildReport(rtpclock::wallUs(), true));
        m_rtp = nullptr;
        m_rtcp = nullptr;
    }
    if (!report.empty())
        sendAll(rtcp, report);
    return 0;
}

int RtpSenderBase::incomingPacket(const unsigned char* data, int length)
{
    if (!isRtcpDatagram(data, length))
        return 0; // a sender has no use for RTP
    RtcpCompound compound;
    if (RtcpCompound::parse(data, length, compound) != 0)
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& item : compound.items) {
        for (const auto& block : item.blocks) {
            if (block.ssrc == m_ssrc) {
                m_peerReport = block;
                m_haveReport = true;
            }
        }
    }
    return 0;
}

bool RtpSenderBase::lastPeerReport(RtcpReportBlock& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_haveReport)
        return false;
    out = m_peerReport;
    return true;
}
