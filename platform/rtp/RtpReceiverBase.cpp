#include "RtpReceiverBase.h"
#include "RtpClock.h"
#include "RtpRandom.h"
#include "RyRtpFrameCb.h"
#include "RyRtpTransport.h"

#include <cstdio>
#include <cstdlib>

RtpReceiverBase::RtpReceiverBase(uint32_t clockRate)
    : m_clockRate(clockRate)
    , m_ssrc(rtpRandom32())
    , m_clock(&rtpclock::steadyUs)
{
    char name[32];
    std::snprintf(name, sizeof name, "visorra-%08x", rtpRandom32());
    m_cname = name;
}

RtpReceiverBase::~RtpReceiverBase() = default;

int RtpReceiverBase::setSsrc(uint32_t ssrc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ssrc = ssrc;
    return 0;
}

int RtpReceiverBase::setPayloadType(uint8_t payloadType)
{
    if (payloadType > 127)
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payloadType = payloadType;
    return 0;
}

void RtpReceiverBase::setSteadyClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = clock ? std::move(clock) : std::function<int64_t()>(&rtpclock::steadyUs);
}

int RtpReceiverBase::registerTransport(RyRtpTransport*, RyRtpTransport* rtcp, RyRtpFrameCb* frameCb)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rtcp = rtcp;
    m_frameCb = frameCb;
    return 0;
}

int RtpReceiverBase::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
    m_rtcp = nullptr;
    m_frameCb = nullptr;
    return 0;
}

int RtpReceiverBase::sendFrame(const unsigned char*, int, int64_t)
{
    return -1; // a receiver sends no media
}

RtpReceiverBase::Stats RtpReceiverBase::stats() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Stats s = m_stats;
    s.jitter = uint32_t(m_jitter);
    return s;
}

void RtpReceiverBase::updateStatistics(const RtpPacket& packet, uint64_t extendedSequence, int64_t arrivalUs)
{
    ++m_stats.received;
    if (extendedSequence > m_maxSequence)
        m_maxSequence = extendedSequence;
    const int64_t expected = int64_t(m_maxSequence - m_baseSequence + 1);
    m_stats.cumulativeLost = expected - int64_t(m_stats.received);

    // Interarrival jitter in timestamp units (RFC 3550 A.8).
    const int64_t arrival = arrivalUs * int64_t(m_clockRate) / 1000000;
    const int64_t transit = arrival - int64_t(packet.timestamp);
    if (m_haveTransit) {
        int64_t d = transit - m_lastTransit;
        // The 32-bit timestamp may have wrapped between the two packets.
        d = int64_t(int32_t(uint32_t(d)));
        m_jitter += (double(std::llabs(d)) - m_jitter) / 16.0;
    }
    m_lastTransit = transit;
    m_haveTransit = true;
}

uint64_t RtpReceiverBase::pin(uint32_t ssrc, uint16_t sequence)
{
    m_stats.pinned = true;
    m_stats.remoteSsrc = ssrc;
    m_stats.received = 0;
    m_stats.cumulativeLost = 0;
    // Start high enough that a first packet arriving late still gets a
    // smaller extended number than its successors.
    const uint64_t ext = (uint64_t(1) << 32) + sequence;
    m_baseSequence = ext;
    m_maxSequence = ext;
    m_expectedPrior = 0;
    m_receivedPrior = 0;
    m_haveTransit = false;
    m_jitter = 0;
    m_haveBadSequence = false;
    return ext;
}

void RtpReceiverBase::hold(const unsigned char* data, int length, uint32_t ssrc, int64_t nowUs)
{
    if (ssrc != m_heldSsrc || m_held.empty()) {
        m_held.clear();
        m_heldSsrc = ssrc;
    }
    // The opening of that stream matters most: once full, later packets
    // are not held.
    if (m_held.size() < kMaxHeldPackets)
        m_held.push_back({nowUs, std::vector<uint8_t>(data, data + length)});
}

bool RtpReceiverBase::accept(const RtpPacket& packet, int64_t nowUs, Frames& out, const unsigned char* data,
                             int length)
{
    uint64_t ext;
    if (!m_stats.pinned) {
        ext = pin(packet.ssrc, packet.sequence);
    } else {
        const uint16_t ahead = uint16_t(packet.sequence - uint16_t(m_maxSequence));
        if (ahead >= kMaxDropout && ahead <= uint16_t(0xffff - kMaxMisorder)) {
            m_lastPinnedUs = nowUs; // the source is still heard
            if (!m_haveBadSequence || packet.sequence != m_badSequence) {
                // Too far from the stream to be one of its packets, unless
                // the next one follows on.
                m_haveBadSequence = true;
                m_badSequence = uint16_t(packet.sequence + 1);
                m_jump.arrivalUs = nowUs;
                m_jump.datagram.assign(data, data + length);
                ++m_stats.rejected;
                return false;
            }
            // Two packets in a row: the source numbers its packets afresh,
            // from the one put aside.
            ++m_stats.restarts;
            onStreamRestart();
            HeldPacket first;
            std::swap(first, m_jump);
            RtpPacket jumped;
            if (RtpPacket::parse(first.datagram.data(), int(first.datagram.size()), jumped) == 0) {
                ext = pin(packet.ssrc, jumped.sequence);
                updateStatistics(jumped, ext, first.arrivalUs);
                onRtpPacket(jumped, ext, out);
                ++ext; // this packet follows on from it
            } else {
                ext = pin(packet.ssrc, packet.sequence);
            }
        } else {
            // The extended number nearest to the highest seen so far.
            const int16_t delta = int16_t(ahead);
            ext = uint64_t(int64_t(m_maxSequence) + delta);
            if (ext < m_baseSequence)
                m_baseSequence = ext;
            m_haveBadSequence = false;
        }
    }
    m_lastPinnedUs = nowUs;
    updateStatistics(packet, ext, nowUs);
    onRtpPacket(packet, ext, out);
    return true;
}

int RtpReceiverBase::incomingPacket(const unsigned char* data, int length)
{
    if (!data || length < 8)
        return -1;
    if (isRtcpDatagram(data, length)) {
        handleRtcp(data, length);
        return 0;
    }
    RtpPacket packet;
    if (RtpPacket::parse(data, length, packet) != 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_stats.rejected;
        return -1;
    }

    Frames frames;
    RyRtpFrameCb* frameCb = nullptr;
    RyRtpTransport* rtcp = nullptr;
    std::vector<uint8_t> report;
    bool taken = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return -1;
        if (int(packet.payloadType) != m_payloadType) {
            ++m_stats.rejected;
            return -1;
        }
        const int64_t now = m_clock();
        if (m_stats.pinned && packet.ssrc != m_stats.remoteSsrc) {
            if (now - m_lastPinnedUs < kSourceSilenceUs) {
                hold(data, length, packet.ssrc, now);
                ++m_stats.rejected;
                return -1;
            }
            // The pinned source has fallen silent: follow this one, from
            // the first of its packets that were held.
            std::vector<HeldPacket> held;
            if (m_heldSsrc == packet.ssrc)
                held.swap(m_held);
            m_held.clear();
            m_stats.pinned = false;
            ++m_stats.sourceChanges;
            onStreamRestart();
            for (const HeldPacket& h : held) {
                RtpPacket earlier;
                if (RtpPacket::parse(h.datagram.data(), int(h.datagram.size()), earlier) == 0)
                    accept(earlier, h.arrivalUs, frames, h.datagram.data(), int(h.datagram.size()));
            }
        }
        taken = accept(packet, now, frames, data, length);
        m_stats.framesDelivered += frames.size();
        frameCb = m_frameCb;

        const int64_t wall = rtpclock::wallUs();
        if (m_rtcp && (m_lastReportUs == 0 || wall - m_lastReportUs >= kReportIntervalUs)) {
            report = buildReport(wall);
            rtcp = m_rtcp;
        }
    }
    if (frameCb) {
        for (const Frame& f : frames)
            frameCb->onFrame(f.data.data(), int(f.data.size()), int(f.timestamp), f.keyFrame, f.packets);
    }
    if (rtcp) {
        rtcp->send(report.data(), int(report.size()));
        rtcp->flush();
    }
    return taken ? 0 : -1;
}

std::vector<uint8_t> RtpReceiverBase::buildReport(int64_t nowUs)
{
    std::vector<RtcpReportBlock> blocks;
    if (m_stats.pinned) {
        RtcpReportBlock b;
        b.ssrc = m_stats.remoteSsrc;
        const uint64_t expected = m_maxSequence - m_baseSequence + 1;
        const uint64_t expectedInterval = expected - m_expectedPrior;
        const uint64_t receivedInterval = m_stats.received - m_receivedPrior;
        m_expectedPrior = expected;
        m_receivedPrior = m_stats.received;
        const int64_t lostInterval = int64_t(expectedInterval) - int64_t(receivedInterval);
        b.fractionLost = (expectedInterval == 0 || lostInterval <= 0)
            ? 0
            : uint8_t((lostInterval << 8) / int64_t(expectedInterval));
        int64_t lost = m_stats.cumulativeLost;
        if (lost > 0x7fffff)
            lost = 0x7fffff;
        if (lost < -0x800000)
            lost = -0x800000;
        b.cumulativeLost = int32_t(lost);
        // Cycles count from our own starting offset, so report relative to it.
        b.highestSequence = uint32_t(m_maxSequence - (uint64_t(1) << 32));
        b.jitter = uint32_t(m_jitter);
        if (m_lastSrArrivalUs != 0 && m_lastSrSource == m_stats.remoteSsrc) {
            b.lastSr = m_lastSr;
            b.delaySinceLastSr = uint32_t((rtpclock::steadyUs() - m_lastSrArrivalUs) * 65536 / 1000000);
        }
        blocks.push_back(b);
    }
    std::vector<uint8_t> out;
    rtcp::appendReceiverReport(out, m_ssrc, blocks);
    rtcp::appendCname(out, m_ssrc, m_cname);
    m_lastReportUs = nowUs;
    return out;
}

int RtpReceiverBase::sendReport()
{
    RyRtpTransport* rtcp;
    std::vector<uint8_t> report;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped || !m_rtcp)
            return -1;
        rtcp = m_rtcp;
        report = buildReport(rtpclock::wallUs());
    }
    const int sent = rtcp->send(report.data(), int(report.size()));
    rtcp->flush();
    return sent < 0 ? -1 : 0;
}

void RtpReceiverBase::handleRtcp(const unsigned char* data, int length)
{
    RtcpCompound compound;
    if (RtcpCompound::parse(data, length, compound) != 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& item : compound.items) {
        if (item.type != RtcpCompound::SenderReport || (m_stats.pinned && item.ssrc != m_stats.remoteSsrc))
            continue;
        // Before the first media packet the report is kept for the source
        // that will be pinned; another source's report replaces it.
        m_lastSrSource = item.ssrc;
        m_lastSr = rtpclock::ntpMiddle(item.senderInfo.ntpTime);
        m_lastSrArrivalUs = rtpclock::steadyUs();
    }
}
