#pragma once
#include "RtpReceiverBase.h"

#include <map>

// Reassembles H.264 access units from RTP (RFC 6184, packetization mode 1)
// into Annex B form. Packets are put back in sequence order; a unit ends at
// its marker packet or where the timestamp changes. A unit that misses a
// packet, or whose fragments do not fit together, is dropped whole; the
// receiver gives up waiting for a missing packet once a later unit is
// complete. It then goes on from the first unit that begins after the
// missing packet: after a predecessor's marker or timestamp change, or,
// right after the gap, where a packet of a new timestamp opens an access
// unit (an AUD, SPS or SEI, or the first slice of a picture), so that a
// loss just before a keyframe does not cost the keyframe as well.
class H264RtpReceiver : public RtpReceiverBase {
public:
    H264RtpReceiver();

    // Packets held while waiting for a missing one before all are dropped.
    static constexpr size_t kMaxBufferedPackets = 2048;

protected:
    void onRtpPacket(const RtpPacket& packet, uint64_t extendedSequence, Frames& out) override;
    void onStreamRestart() override;

private:
    struct Packet {
        uint32_t timestamp = 0;
        bool marker = false;
        std::vector<uint8_t> payload;
    };
    using Buffer = std::map<uint64_t, Packet>;

    void process(Frames& out);
    static bool looksLikeUnitStart(const Packet& p);
    // The packet's first NAL unit opens an access unit.
    static bool opensAccessUnit(const Packet& p);
    // A unit begins at it (judged by the packet before it in the buffer, or
    // by the last one handed on or dropped).
    bool isUnitStart(Buffer::const_iterator it) const;
    void forget(Buffer::iterator from, Buffer::iterator to);
    // Last packet of the unit that starts at first, or false while the unit
    // is not complete yet. missing receives the first absent sequence.
    bool findUnitEnd(Buffer::iterator first, uint64_t& last, uint64_t& missing);
    // First packet after the given sequence that is known to start a unit.
    Buffer::iterator findUnitStartAfter(uint64_t sequence);
    bool laterUnitComplete(uint64_t missing);
    void assemble(uint64_t first, uint64_t last, Frames& out);

    Buffer m_buffer;
    bool m_haveNext = false;
    bool m_consumed = false;
    uint64_t m_next = 0; // first sequence number not yet delivered or dropped
    bool m_haveLastTimestamp = false; // of the last packet handed on or dropped
    uint32_t m_lastTimestamp = 0;
};
