#pragma once
#include "RtpRtcpLib.h"

#include <cstdint>
#include <memory>
#include <vector>

// Collects every datagram an RTP object sends.
class CaptureTransport : public RyRtpTransport {
public:
    int send(const unsigned char* data, int length) override
    {
        datagrams.emplace_back(data, data + length);
        return length;
    }
    void flush() override { ++flushes; }

    std::vector<std::vector<uint8_t>> datagrams;
    int flushes = 0;
};

struct RecordedFrame {
    std::vector<uint8_t> data;
    int timestamp;
    int keyFrame;
    int packets;
};

// Records the frames a receiver reports.
class FrameRecorder : public RyRtpFrameCb {
public:
    int onFrame(const unsigned char* data, int length, int timestamp, int keyFrame, int packets) override
    {
        frames.push_back({std::vector<uint8_t>(data, data + length), timestamp, keyFrame, packets});
        return 0;
    }
    std::vector<RecordedFrame> frames;
};

// A NAL unit of the given type and size with a recognisable body.
inline std::vector<uint8_t> makeNal(int type, size_t size, uint8_t seed, int nri = 3)
{
    std::vector<uint8_t> nal(size);
    nal[0] = uint8_t((nri << 5) | type);
    for (size_t i = 1; i < size; ++i) {
        uint8_t v = uint8_t(seed + i * 7);
        nal[i] = v < 4 ? uint8_t(v + 4) : v; // no start-code-like runs
    }
    return nal;
}

// Annex B with four-byte start codes, the form the receiver hands on.
inline std::vector<uint8_t> annexB(const std::vector<std::vector<uint8_t>>& nals)
{
    std::vector<uint8_t> out;
    for (const auto& n : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}
