#pragma once
// A scripted loopback endpoint for the capture tests: the test queues
// packets, the capture thread reads one per period.
#include "AudioLoopbackClient.h"

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct FakeLoopbackScript {
    std::mutex m;
    AudioMixFormat mix{48000, 2, 32};
    int activateResult = 0;
    int nextPacketResult = 0;
    std::deque<std::vector<int16_t>> packets; // interleaved samples of mix.channels
    int activations = 0;
    int released = 0;
    AudioMixFormat initialised;

    void push(std::vector<int16_t> p)
    {
        std::lock_guard<std::mutex> l(m);
        packets.push_back(std::move(p));
    }
    size_t pending()
    {
        std::lock_guard<std::mutex> l(m);
        return packets.size();
    }
};

class FakeLoopbackClient : public AudioLoopbackClient {
public:
    explicit FakeLoopbackClient(std::shared_ptr<FakeLoopbackScript> s)
        : m_s(std::move(s))
    {
    }
    int activate(AudioMixFormat* mix, int64_t* period) override
    {
        std::lock_guard<std::mutex> l(m_s->m);
        ++m_s->activations;
        *mix = m_s->mix;
        *period = 100000;
        return m_s->activateResult;
    }
    int initialize(const AudioMixFormat& f) override
    {
        std::lock_guard<std::mutex> l(m_s->m);
        m_s->initialised = f;
        return 0;
    }
    int start() override { return 0; }
    int nextPacketSize(uint32_t* frames) override
    {
        std::lock_guard<std::mutex> l(m_s->m);
        *frames = 0;
        if (m_s->nextPacketResult != 0)
            return m_s->nextPacketResult;
        if (!m_holding && !m_s->packets.empty()) {
            m_packet = m_s->packets.front();
            m_s->packets.pop_front();
            m_holding = true;
        }
        if (m_holding)
            *frames = uint32_t(m_packet.size() / size_t(m_s->mix.channels));
        return 0;
    }
    int getBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags) override
    {
        if (!m_holding)
            return -1;
        *data = reinterpret_cast<const uint8_t*>(m_packet.data());
        *frames = uint32_t(m_packet.size() / size_t(m_s->mix.channels));
        *flags = 0;
        return 0;
    }
    int releaseBuffer(uint32_t) override
    {
        m_holding = false;
        return 0;
    }
    int stop() override { return 0; }
    void release() override
    {
        std::lock_guard<std::mutex> l(m_s->m);
        ++m_s->released;
    }

private:
    std::shared_ptr<FakeLoopbackScript> m_s;
    std::vector<int16_t> m_packet;
    bool m_holding = false;
};

// Frames of a running count: sample value = first + frame index (both channels).
inline std::vector<int16_t> countingPacket(int frames, int channels, int first)
{
    std::vector<int16_t> p(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            p[size_t(i * channels + c)] = int16_t(first + i);
    return p;
}
