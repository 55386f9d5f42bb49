#pragma once
#include "RtpRelay.h"

#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class RyAirManager;

// Listens to the pictures a manager relays (yuvDataChanged, on the decode
// threads) and notes, for each, when it came, which thread delivered it and
// a fingerprint that names the frame of the test stream it shows.
class CastProbe {
public:
    using Clock = RtpRelay::Clock;
    struct Picture {
        Clock::time_point time;
        uint64_t hash;
        int width, height, bytes;
    };
    struct Matched {
        std::vector<double> latencyMs; // last packet to picture
        std::vector<double> keyLatencyMs; // the same, of IDR pictures only
        std::vector<long> latencyFrame;   // frame index of each latencyMs entry
        double firstLatencyMs = -1;       // of frame 0, the first picture of the cast
        size_t pictures = 0;           // pictures seen
        size_t matched = 0;            // pictures tied to a frame of the stream
        size_t malformed = 0;          // wrong size or shape
    };

    void attach(RyAirManager& manager, int width, int height);

    std::vector<Picture> pictures(const std::string& user) const;
    size_t pictureCount(const std::string& user) const;
    size_t picturesBetween(const std::string& user, Clock::time_point from, Clock::time_point to) const;
    std::set<pid_t> decodeThreads() const;
    // CPU seconds the fingerprints took on the decode threads (not the library's).
    double probeSeconds() const;

    // Ties each picture of user to the frame of the stream with its
    // fingerprint (reference: fingerprint of frame k at k) and to the moment
    // the relay passed on that frame's last packet. frameTicks: RTP ticks
    // per frame; keyFrames: which frames are IDR pictures. Latencies are
    // kept of the frames whose last packet went on in [from, to).
    Matched match(const std::string& user, const std::vector<uint64_t>& reference, const std::vector<bool>& keyFrames,
                  const std::vector<RtpRelay::UnitEnd>& ends, uint32_t frameTicks, Clock::time_point from,
                  Clock::time_point to) const;

private:
    void onPicture(const QString& user, const unsigned char* data, int size, int width, int height);

    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<Picture>> m_pictures;
    std::set<pid_t> m_decodeThreads;
    double m_probeSeconds = 0;
    int m_width = 0;
    int m_height = 0;
};
