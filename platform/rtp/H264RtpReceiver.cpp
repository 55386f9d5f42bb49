#include "H264RtpReceiver.h"
#include "H264Nal.h"

H264RtpReceiver::H264RtpReceiver()
    : RtpReceiverBase(90000)
{
}

void H264RtpReceiver::onRtpPacket(const RtpPacket& packet, uint64_t seq, Frames& out)
{
    if (m_haveNext && seq < m_next) {
        // Before anything was handed on, an earlier packet may still open
        // the stream; afterwards it is a duplicate or too late.
        if (m_consumed) {
            countDuplicate();
            return;
        }
        m_next = seq;
    }
    if (m_buffer.count(seq)) {
        countDuplicate();
        return;
    }
    if (!m_haveNext) {
        m_haveNext = true;
        m_next = seq;
    }
    Packet& p = m_buffer[seq];
    p.timestamp = packet.timestamp;
    p.marker = packet.marker;
    p.payload.assign(packet.payload, packet.payload + packet.payloadLength);
    process(out);
}

void H264RtpReceiver::onStreamRestart()
{
    // Units of the old stream can never be finished now.
    m_buffer.clear();
    m_haveNext = false;
    m_consumed = false;
    m_next = 0;
    m_haveLastTimestamp = false;
}

bool H264RtpReceiver::looksLikeUnitStart(const Packet& p)
{
    if (p.payload.empty())
        return false;
    const int type = h264::nalType(p.payload[0]);
    if (type == h264::FuA)
        return p.payload.size() >= 2 && (p.payload[1] & 0x80) != 0;
    return true;
}

bool H264RtpReceiver::findUnitEnd(Buffer::iterator it, uint64_t& last, uint64_t& missing)
{
    const uint32_t ts = it->second.timestamp;
    uint64_t expect = it->first;
    for (; it != m_buffer.end(); ++it) {
        if (it->first != expect) {
            missing = expect;
            return false;
        }
        if (it->second.timestamp != ts) {
            last = expect - 1;
            return true;
        }
        if (it->second.marker) {
            last = expect;
            return true;
        }
        ++expect;
    }
    missing = expect;
    return false;
}

bool H264RtpReceiver::opensAccessUnit(const Packet& p)
{
    const std::vector<uint8_t>& pl = p.payload;
    if (pl.empty())
        return false;
    int type = h264::nalType(pl[0]);
    size_t body = 1; // where the first NAL unit's payload begins
    if (type == h264::StapA) {
        if (pl.size() < 5)
            return false;
        type = h264::nalType(pl[3]);
        body = 4;
    } else if (type == h264::FuA) {
        if (pl.size() < 3 || (pl[1] & 0x80) == 0)
            return false;
        type = h264::nalType(pl[1]);
        body = 2;
    }
    if (type == h264::Aud || type == h264::Sps || type == h264::Sei)
        return true;
    // A slice whose first_mb_in_slice is 0 (its Exp-Golomb code is the
    // single bit 1) begins a picture.
    return (type == h264::NonIdrSlice || type == h264::IdrSlice) && body < pl.size() && (pl[body] & 0x80) != 0;
}

bool H264RtpReceiver::isUnitStart(Buffer::const_iterator it) const
{
    if (it != m_buffer.begin()) {
        const auto prev = std::prev(it);
        if (prev->first + 1 == it->first)
            return prev->second.marker || prev->second.timestamp != it->second.timestamp;
        if (prev->second.timestamp == it->second.timestamp)
            return false;
    } else if (m_haveLastTimestamp && m_lastTimestamp == it->second.timestamp) {
        return false;
    }
    return opensAccessUnit(it->second);
}

H264RtpReceiver::Buffer::iterator H264RtpReceiver::findUnitStartAfter(uint64_t seq)
{
    for (auto it = m_buffer.upper_bound(seq); it != m_buffer.end(); ++it)
        if (isUnitStart(it))
            return it;
    return m_buffer.end();
}

bool H264RtpReceiver::laterUnitComplete(uint64_t missing)
{
    // Only a unit known to follow on from others proves the stream moved
    // on; one that merely opens after missing packets may be waiting for
    // packets of its own that were overtaken.
    if (m_buffer.size() >= kMaxBufferedPackets)
        return true;
    auto it = m_buffer.upper_bound(missing);
    if (it == m_buffer.end())
        return false;
    auto prev = it++;
    bool inUnit = false;
    uint32_t unitTs = 0;
    for (; it != m_buffer.end(); prev = it++) {
        const bool adjacent = prev->first + 1 == it->first;
        if (inUnit) {
            if (adjacent && (it->second.timestamp != unitTs || it->second.marker))
                return true;
            if (adjacent)
                continue;
            inUnit = false;
        }
        if (adjacent && (prev->second.marker || prev->second.timestamp != it->second.timestamp)) {
            if (it->second.marker)
                return true;
            inUnit = true;
            unitTs = it->second.timestamp;
        }
    }
    return false;
}

void H264RtpReceiver::forget(Buffer::iterator from, Buffer::iterator to)
{
    if (from == to)
        return;
    m_lastTimestamp = std::prev(to)->second.timestamp;
    m_haveLastTimestamp = true;
    m_buffer.erase(from, to);
}

void H264RtpReceiver::process(Frames& out)
{
    while (!m_buffer.empty()) {
        auto first = m_buffer.find(m_next);
        uint64_t missing = m_next;
        // Until the first unit went out, the first packet seen may not be
        // the first one sent: the stream's opening unit must begin like a
        // unit, and it waits for one packet after it so that packets that
        // were overtaken still find their place.
        const bool opening = !m_consumed;
        if (first != m_buffer.end() && (!opening || looksLikeUnitStart(first->second))) {
            uint64_t last;
            if (findUnitEnd(first, last, missing)) {
                if (opening && m_buffer.rbegin()->first <= last)
                    return;
                assemble(m_next, last, out);
                forget(first, m_buffer.upper_bound(last));
                m_next = last + 1;
                m_consumed = true;
                continue;
            }
        }
        // The unit at m_next lacks a packet. Keep waiting for it until a
        // later unit is complete, then drop everything up to that unit.
        if (!laterUnitComplete(missing))
            return;
        auto start = findUnitStartAfter(missing);
        countDroppedFrame();
        if (start == m_buffer.end()) {
            // Overflow without any recognisable unit start: begin afresh.
            m_next = m_buffer.rbegin()->first + 1;
            forget(m_buffer.begin(), m_buffer.end());
        } else {
            m_next = start->first;
            forget(m_buffer.begin(), start);
        }
        m_consumed = true;
    }
}

void H264RtpReceiver::assemble(uint64_t first, uint64_t last, Frames& out)
{
    Frame frame;
    bool valid = true;
    bool inFragment = false;
    for (auto it = m_buffer.find(first); valid && it != m_buffer.end() && it->first <= last; ++it) {
        const std::vector<uint8_t>& pl = it->second.payload;
        ++frame.packets;
        frame.timestamp = it->second.timestamp;
        if (pl.empty()) {
            valid = false;
            break;
        }
        const int type = h264::nalType(pl[0]);
        if (inFragment && type != h264::FuA) {
            valid = false; // a fragmented NAL unit was cut short
            break;
        }
        if (type >= 1 && type <= 23) {
            if (type == h264::IdrSlice)
                frame.keyFrame = 1;
            h264::appendAnnexB(frame.data, pl.data(), pl.size());
        } else if (type == h264::StapA) {
            size_t pos = 1;
            if (pl.size() < 4)
                valid = false;
            while (valid && pos < pl.size()) {
                if (pos + 2 > pl.size()) {
                    valid = false;
                    break;
                }
                const size_t n = (size_t(pl[pos]) << 8) | pl[pos + 1];
                pos += 2;
                if (n == 0 || pos + n > pl.size()) {
                    valid = false;
                    break;
                }
                if (h264::nalType(pl[pos]) == h264::IdrSlice)
                    frame.keyFrame = 1;
                h264::appendAnnexB(frame.data, pl.data() + pos, n);
                pos += n;
            }
        } else if (type == h264::FuA) {
            if (pl.size() < 3) {
                valid = false;
                break;
            }
            const bool start = (pl[1] & 0x80) != 0;
            const bool end = (pl[1] & 0x40) != 0;
            if (start == inFragment || (start && end)) {
                valid = false; // a start inside a fragment, a middle without start
                break;
            }
            if (start) {
                const uint8_t header = uint8_t((pl[0] & 0xe0) | (pl[1] & 0x1f));
                if (h264::nalType(header) == h264::IdrSlice)
                    frame.keyFrame = 1;
                h264::appendAnnexB(frame.data, &header, 1);
                inFragment = true;
            }
            frame.data.insert(frame.data.end(), pl.begin() + 2, pl.end());
            if (end)
                inFragment = false;
        } else if (type == 0 || type >= 30) {
            // Undefined types are ignored (RFC 6184 section 5.4).
        } else {
            valid = false; // STAP-B, MTAP and FU-B belong to other modes
        }
    }
    if (inFragment)
        valid = false;
    if (!valid || frame.data.empty()) {
        countDroppedFrame();
        return;
    }
    out.push_back(std::move(frame));
}
