// A cast slot that a sender floods with malformed RTP from its own address
// (parameter sets of 16384 x 16384, fragments that never end, lying
// lengths, stray payload types, sequence jumps, other stream ids, junk on
// the sound and report ports) recovers by itself: the receiver stays up,
// its memory stays bounded, and a real ffmpeg cast into the same slot then
// shows on the wall. When that stream has ended, a new stream id from the
// same sender's address is followed; one from another address is not.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "H264SpsWriter.h"
#include "HubTestSupport.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"

namespace {

using namespace apptest;

// A second address on the senders' side, for a host that is not the
// casting sender.
const char* const kForeignIp = "10.66.0.3";

// An ffmpeg RTP cast of source (a lavfi graph) from the address from,
// under the given stream id, with its sound, for seconds.
std::vector<std::string> castCommand(int base, double seconds, const std::string& source, const char* from,
                                     int ssrc)
{
    const std::string t = std::to_string(seconds);
    const std::string to = std::string("rtp://") + kReceiverIp + ":";
    const std::string opts = std::string("?pkt_size=1200&localaddr=") + from;
    return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-t", t, "-f", "lavfi", "-i", source,
            "-re", "-t", t, "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-sdp_file", "/dev/null",
            "-map", "0:v", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "30",
            "-payload_type", "127", "-ssrc", std::to_string(ssrc), "-f", "rtp", to + std::to_string(base) + opts,
            "-map", "1:a", "-ac", "2", "-c:a", "libopus", "-b:a", "64k", "-frame_duration", "10", "-payload_type",
            "120", "-ssrc", std::to_string(ssrc + 1), "-f", "rtp", to + std::to_string(base + 2) + opts};
}

std::vector<uint8_t> rtpPacket(uint8_t pt, uint16_t seq, uint32_t ts, uint32_t ssrc, const std::vector<uint8_t>& body,
                               bool marker)
{
    std::vector<uint8_t> d{0x80, uint8_t((marker ? 0x80 : 0) | (pt & 0x7f)), uint8_t(seq >> 8), uint8_t(seq),
                           uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts),
                           uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

std::vector<uint8_t> noise(std::mt19937& rng, size_t n)
{
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// The i-th packet of the flood: most under one stream id of the flood's
// own, which the slot may pin first.
std::vector<uint8_t> malformed(int i, std::mt19937& rng)
{
    const uint32_t own = 0x0badf00d;
    const uint16_t seq = uint16_t(i);
    switch (i % 7) {
    case 0: { // STAP-A: an SPS declaring 16384 x 16384, a PPS, an IDR slice of noise
        spstest::SpsShape huge;
        huge.width = 16384;
        huge.height = 16384;
        const std::vector<uint8_t> sps = spstest::makeSps(huge);
        std::vector<uint8_t> idr = noise(rng, 300);
        idr[0] = 0x65;
        const std::vector<uint8_t> pps{0x68, 0xce, 0x38, 0x80};
        std::vector<uint8_t> stap{24};
        for (const std::vector<uint8_t>* n : {&sps, &pps, static_cast<const std::vector<uint8_t>*>(&idr)}) {
            stap.push_back(uint8_t(n->size() >> 8));
            stap.push_back(uint8_t(n->size()));
            stap.insert(stap.end(), n->begin(), n->end());
        }
        return rtpPacket(127, seq, uint32_t(i) * 90, own, stap, true);
    }
    case 1: { // a fragment that starts and never ends
        std::vector<uint8_t> fu = noise(rng, 1100);
        fu[0] = 0x7c;
        fu[1] = 0x85;
        return rtpPacket(127, seq, uint32_t(i) * 90, own, fu, false);
    }
    case 2: // a STAP-A whose length runs past the end
        return rtpPacket(127, seq, uint32_t(i) * 90, own, {24, 0xff, 0xf0, 0x67, 0x42}, true);
    case 3: { // header fields that lie: CSRCs, extension, padding
        std::vector<uint8_t> d = rtpPacket(127, seq, 0, own, noise(rng, 6), false);
        d[0] |= (i / 7) % 2 ? 0x0f : 0x30; // fifteen CSRCs, or an extension and padding
        d.back() = 0xff;
        return d;
    }
    case 4: // a stray payload type
        return rtpPacket(uint8_t(rng() % 127), seq, 0, own, noise(rng, 200), true);
    case 5: { // sequence jumps under the flood's id
        std::vector<uint8_t> body = noise(rng, 400);
        body[0] = 0x61;
        return rtpPacket(127, uint16_t(rng()), uint32_t(rng()), own, body, true);
    }
    default: { // other stream ids
        std::vector<uint8_t> body = noise(rng, 500);
        body[0] = uint8_t(0x60 | (1 + rng() % 23));
        return rtpPacket(127, seq, uint32_t(i), uint32_t(rng()), body, rng() % 2);
    }
    }
}

// Sends count malformed datagrams over seconds from the casting sender's
// address: seven in eight to the slot's video port, the rest spread over
// its video report port and its sound ports.
bool flood(int base, int count, double seconds)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, kSenderIp, &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return false;
    }
    std::mt19937 rng(4711);
    const auto start = std::chrono::steady_clock::now();
    const auto perPacket = std::chrono::duration<double>(seconds / count);
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> d = malformed(i, rng);
        int port = base;
        if (i % 8 == 7) {
            port = base + 1 + int(rng() % 3);
            d = noise(rng, 8 + rng() % 600);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, kReceiverIp, &to.sin_addr);
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (i % 80 == 79)
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      perPacket * (i + 1)));
    }
    ::close(fd);
    return true;
}

// Resident memory of a process in KiB; -1 when unknown.
long residentKiB(pid_t pid)
{
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

int saturatedColours(const QImage& screen, const QRect& rect, int minPixels)
{
    const int targets[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    int found = 0;
    for (const auto& c : targets)
        if (countPixels(screen, rect, [&](QRgb p) { return near(p, c[0], c[1], c[2], 70); }) >= minPixels)
            ++found;
    return found;
}

class PoisonedCastProgram : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (setUpStopped())
            return;
        VISORRA_REQUIRE_TOOL(haveProgram("ffmpeg"), "ffmpeg");
        ASSERT_TRUE(rytest::runQuiet(std::string("ip addr add ") + kForeignIp + "/24 dev vsB"))
            << "no second address on the senders' side";
        m_tmp = makeTempDir("poison");
    }
    void TearDown() override
    {
        rytest::runQuiet(std::string("ip addr del ") + kForeignIp + "/24 dev vsB");
        QDir(m_tmp).removeRecursively();
        ProgramTest::TearDown();
    }
    // Runs an ffmpeg cast to its end, pumping (and calling whileRunning)
    // meanwhile; true when it ended with exit code 0.
    static bool castUntilEnd(Process& ffmpeg, const std::function<void()>& whileRunning = {}, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            const int code = ffmpeg.wait(100);
            if (code != -1)
                return code == 0;
            if (!ffmpeg.running())
                return false;
            if (whileRunning)
                whileRunning();
        }
        return false;
    }
    QString m_tmp;
};

TEST_F(PoisonedCastProgram, AFloodedSlotShowsTheNextRealCastAndFollowsANewStreamOfTheSameSender)
{
    Receiver& r = *m_receiver;
    Process* p = nullptr;
    const HeardReceiver heard = startAndHear(r, &p);
    ASSERT_TRUE(heard.heard()) << "no announcement heard";
    ASSERT_TRUE(pumpUntil([] { return mainWindowShown(grabScreen()); }, 15000));
    hubtest::Sender sender;
    const QJsonObject connect = connectToReceiver(sender, heard);
    ASSERT_EQ(0, connect.value("code").toInt(-99)) << text(connect);
    const QJsonObject castRequest{{"ip", kSenderIp}, {"airPort", 20000}, {"device", 1}, {"width", 320},
                                  {"height", 240}};
    const QJsonObject castReply = sender.command(heard.id, 4, castRequest, kSenderIp);
    ASSERT_EQ(0, castReply.value("code").toInt(-99)) << text(castReply);
    const int base = castReply.value("data").toObject().value("airPort").toInt();
    ASSERT_GT(base, 0);

    // 48,000 malformed packets in 6 s from the sender's own address.
    pumpFor(500);
    const long before = residentKiB(p->pid());
    ASSERT_GT(before, 0);
    ASSERT_TRUE(flood(base, 48000, 6.0));
    pumpFor(1000);
    ASSERT_TRUE(p->running()) << "the flood ended the receiver";
    const long after = residentKiB(p->pid());
    EXPECT_LT(after - before, 64 * 1024) << "resident memory grew from " << before << " to " << after << " KiB";

    // A real cast into the same slot shows on the wall (the strip below
    // the main window, where the full-screen wall is in view).
    const QRect belowWindow(0, kMainWindow.bottom() + 2, kScreenW, kScreenH - kMainWindow.bottom() - 2);
    Process first;
    ASSERT_TRUE(first.start(castCommand(base, 5, "testsrc2=size=320x240:rate=30", kSenderIp, 0x1111), {}, "/dev/null",
                            (m_tmp + "/first.txt").toStdString()));
    int colours = 0;
    pumpUntil(
        [&] {
            colours = saturatedColours(grabScreen(), belowWindow, 1000);
            return colours >= 4;
        },
        8000);
    EXPECT_GE(colours, 4) << "the flooded slot does not show the real cast";
    EXPECT_TRUE(castUntilEnd(first)) << qPrintable(readText(m_tmp + "/first.txt"));

    // Another host casting red into the slot is not shown: the wall keeps
    // the cast's last picture (whose own red stays as it was).
    auto pixels = [&](int r0, int g0, int b0) {
        return countPixels(grabScreen(), belowWindow, [&](QRgb c) { return near(c, r0, g0, b0, 60); });
    };
    const int redBefore = pixels(255, 0, 0);
    Process foreign;
    ASSERT_TRUE(foreign.start(castCommand(base, 2.5, "color=c=red:size=320x240:rate=30", kForeignIp, 0x3333), {},
                              "/dev/null", (m_tmp + "/foreign.txt").toStdString()));
    int mostRed = redBefore;
    EXPECT_TRUE(castUntilEnd(foreign, [&] { mostRed = std::max(mostRed, pixels(255, 0, 0)); }))
        << qPrintable(readText(m_tmp + "/foreign.txt"));
    pumpFor(500);
    mostRed = std::max(mostRed, pixels(255, 0, 0));
    EXPECT_LT(mostRed - redBefore, 20000) << "a cast from another address shows in the slot";

    // The sender's new stream (another stream id) is followed.
    Process second;
    ASSERT_TRUE(second.start(castCommand(base, 4, "color=c=blue:size=320x240:rate=30", kSenderIp, 0x2222), {},
                             "/dev/null", (m_tmp + "/second.txt").toStdString()));
    int blue = 0;
    pumpUntil(
        [&] {
            blue = pixels(0, 0, 255);
            return blue > 20000;
        },
        8000);
    EXPECT_GT(blue, 20000) << "the sender's new stream id is not followed";
    EXPECT_TRUE(castUntilEnd(second)) << qPrintable(readText(m_tmp + "/second.txt"));
    EXPECT_EQ(0, sender.command(heard.id, 5, QJsonObject(), kSenderIp).value("code").toInt(-99));
    EXPECT_TRUE(p->running());
    sender.close();
}

} // namespace
