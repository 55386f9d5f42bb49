// Flood benchmark of a cast slot (run by hand): a receiving object on
// loopback takes a flood of malformed RTP from its sender's address, then
// a real 1280x720 cast into the same slot. Figures: the flood rate reached,
// the CPU the process spent while it ran, the resident memory it left
// behind, and the time from the cast's first packet to its first picture
// (the cast starting right as the flood ends, and a second later).
//
//   rtp_flood_bench [--packets 48000] [--seconds 6] [--repeat 3]
#include "ArgNumber.h"
#include "CpuMeter.h"
#include "H264Encoder.h"
#include "Percentiles.h"
#include "RtpFloodPackets.h"
#include "RtpRtcpLib.h"
#include "UdpPorts.h"
#include "Visorra.h"

#include <QByteArray>
#include <QObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long statusKiB(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

class Socket {
public:
    Socket()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Socket() { ::close(m_fd); }
    void send(int port, const std::vector<uint8_t>& d) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    int m_fd = -1;
};

class Capture : public RyRtpTransport {
public:
    int send(const unsigned char* data, int length) override
    {
        datagrams.emplace_back(data, data + length);
        return length;
    }
    void flush() override {}
    std::vector<std::vector<uint8_t>> datagrams;
};

// Two seconds of a 1280x720 30 fps cast with a keyframe each second, as
// the datagrams of each frame.
std::vector<std::vector<std::vector<uint8_t>>> makeCast(uint32_t ssrc)
{
    const int w = 1280, h = 720;
    H264Encoder& enc = H264Encoder::instance();
    enc.init(w, h, 4000000, 30, 0);
    std::vector<unsigned char> out(H264Encoder::kOutputBufferSize);
    std::vector<unsigned char> picture(size_t(w * h * 3 / 2));
    Capture rtp, rtcp;
    std::unique_ptr<RyRtpRtcp> sender(CreateH264Sender());
    sender->setPayloadType(127);
    sender->setSsrc(ssrc);
    sender->registerTransport(&rtp, &rtcp, nullptr);
    std::vector<std::vector<std::vector<uint8_t>>> frames;
    for (int n = 0; n < 60; ++n) {
        for (int y = 0; y < h; ++y)
            std::memset(picture.data() + size_t(y) * w, (y + n * 4) & 0xff, size_t(w));
        const int bytes = enc.encode(picture.data(), w, h, out.data());
        const size_t before = rtp.datagrams.size();
        if (bytes > 0)
            sender->sendFrame(out.data(), bytes, 1000 + n * 33);
        frames.emplace_back(rtp.datagrams.begin() + long(before), rtp.datagrams.end());
    }
    enc.close();
    return frames;
}

struct Run {
    double floodRate = 0;   // packets per second reached
    double floodCpu = 0;    // process CPU seconds per second of flood
    double rssGrowthMiB = 0;
    double firstPictureMs = -1; // from the cast's first packet
    int pictures = 0;
};

Run runOnce(int packets, double seconds, int gapMs, uint32_t castSsrc)
{
    Run r;
    const int base = freePortBase(4, 42000, 400);
    Visorra slot;
    std::atomic<int> pictures{0};
    std::atomic<int64_t> firstPictureUs{-1};
    std::atomic<int64_t> castStartUs{-1};
    QObject::connect(
        &slot, &Visorra::yuvData, &slot,
        [&](QByteArray, int w, int) {
            const int64_t start = castStartUs.load();
            if (start < 0 || w != 1280)
                return;
            int64_t expected = -1;
            const int64_t now =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
            firstPictureUs.compare_exchange_strong(expected, now - start);
            ++pictures;
        },
        Qt::DirectConnection);
    if (base < 0 || slot.start("127.0.0.1", base, "127.0.0.1", base + 1000) != 0) {
        std::fprintf(stderr, "no ports for the slot\n");
        return r;
    }
    Socket socket;
    std::mt19937 rng(4711);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long rssBefore = statusKiB("VmRSS:");
    const double cpuBefore = CpuMeter::processSeconds();
    const auto floodStart = Clock::now();
    const auto perPacket = std::chrono::duration<double>(seconds / packets);
    for (int i = 0; i < packets; ++i) {
        if (i % 8 == 7)
            socket.send(base + 1 + int(rng() % 3), rtpflood::noise(rng, 8 + rng() % 600));
        else
            socket.send(base, rtpflood::malformed(i, rng));
        if (i % 80 == 79)
            std::this_thread::sleep_until(floodStart + std::chrono::duration_cast<Clock::duration>(perPacket * (i + 1)));
    }
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    r.floodRate = packets / floodSeconds;
    r.floodCpu = (CpuMeter::processSeconds() - cpuBefore) / floodSeconds;
    r.rssGrowthMiB = double(statusKiB("VmRSS:") - rssBefore) / 1024.0;

    static const auto cast = makeCast(castSsrc);
    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs > 300 ? gapMs - 300 : 0));
    const auto castStart = Clock::now();
    castStartUs = std::chrono::duration_cast<std::chrono::microseconds>(castStart.time_since_epoch()).count();
    for (size_t n = 0; n < cast.size(); ++n) {
        std::this_thread::sleep_until(castStart + std::chrono::milliseconds(33 * long(n)));
        for (const auto& d : cast[n])
            socket.send(base, d);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    slot.stop();
    r.firstPictureMs = firstPictureUs.load() < 0 ? -1 : double(firstPictureUs.load()) / 1000.0;
    r.pictures = pictures.load();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    int packets = 48000, seconds = 6, repeat = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const bool ok = (opt == "--packets" && parseArgNumber(argv[i + 1], 1, 10000000, packets))
                        || (opt == "--seconds" && parseArgNumber(argv[i + 1], 1, 600, seconds))
                        || (opt == "--repeat" && parseArgNumber(argv[i + 1], 1, 100, repeat));
        if (!ok) {
            std::fprintf(stderr, "usage: %s [--packets N] [--seconds S] [--repeat R]\n", argv[0]);
            return 2;
        }
    }
    RtpRtcpInit();
    std::printf("| cast starts | run | flood pkt/s | CPU during flood | RSS growth MiB | first picture ms | pictures of 60 |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const int gap : {0, 1000}) {
        std::vector<double> firsts;
        for (int k = 0; k < repeat; ++k) {
            const Run r = runOnce(packets, seconds, gap, 0x600d0000u + uint32_t(k));
            firsts.push_back(r.firstPictureMs);
            std::printf("| %s | %d | %.0f | %.0f %% | %.1f | %.0f | %d |\n", gap ? "1 s after the flood" : "as the flood ends",
                        k + 1, r.floodRate, r.floodCpu * 100, r.rssGrowthMiB, r.firstPictureMs, r.pictures);
            std::fflush(stdout);
        }
        const Percentiles p = Percentiles::of(firsts);
        std::printf("| %s | p50 / max | | | | %.0f / %.0f | |\n", gap ? "1 s after the flood" : "as the flood ends", p.p50,
                    p.max);
    }
    return 0;
}
