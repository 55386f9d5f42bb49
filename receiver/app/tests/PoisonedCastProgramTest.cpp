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

#include "RtpFloodPackets.h"
#include "HubTestSupport.h"
#include "ProgramTestSender.h"
#include "ProgramTestSockets.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"

namespace {

using namespace apptest;

// A second address on the senders' side, for a host that is not the
// casting sender.
const char* const kForeignIp = "10.66.0.3";

// A UDP socket bound to the casting sender's address; -1 on failure.
int senderUdpSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, kSenderIp, &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The receiver's address with port.
sockaddr_in receiverAt(int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, kReceiverIp, &to.sin_addr);
    return to;
}

// Sends count malformed datagrams over seconds from the casting sender's
// address: seven in eight to the slot's video port, the rest spread over
// its video report port and its sound ports.
bool flood(int base, int count, double seconds)
{
    const int fd = senderUdpSocket();
    if (fd < 0)
        return false;
    std::mt19937 rng(4711);
    const auto start = std::chrono::steady_clock::now();
    const auto perPacket = std::chrono::duration<double>(seconds / count);
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> d = rtpflood::malformed(i, rng);
        int port = base;
        if (i % 8 == 7) {
            port = base + 1 + int(rng() % 3);
            d = rtpflood::noise(rng, 8 + rng() % 600);
        }
        const sockaddr_in to = receiverAt(port);
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (i % 80 == 79)
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      perPacket * (i + 1)));
    }
    ::close(fd);
    return true;
}

// A STAP-A of the given SPS (the cast's id 0), a PPS on it and an IDR
// slice of noise, as a sender declaring that SPS would open a stream.
std::vector<uint8_t> parameterSetsAndIdr(const std::vector<uint8_t>& sps, std::mt19937& rng)
{
    std::vector<uint8_t> idr = rtpflood::noise(rng, 600);
    idr[0] = 0x65;
    idr[1] = 0x88;
    const std::vector<uint8_t> pps{0x68, 0xce, 0x38, 0x80};
    return spstest::stapA({&sps, &pps, &idr});
}

// Parameter sets the receiver cannot take in turn: the old High 4:4:4
// profile declaring 12-bit 4:4:4 8192 x 4352 with 16 reference frames
// (inside the decoder's pixel bound, gigabytes of pictures behind it), and
// SPSs cut off after the height, which the decoder would read as a
// field-coded stream of twice the height. count units, one stream id, in
// order, over seconds, from the casting sender's address to port.
bool sendParameterSetFlood(int port, int count, double seconds)
{
    spstest::SpsShape old444 = spstest::shape(8192, 4352, 16);
    old444.profile = 144;
    old444.chromaFields = true;
    old444.chromaFormat = 3;
    old444.bitDepth = 12;
    old444.scalingLists = false;
    const std::vector<std::vector<uint8_t>> kinds{spstest::makeSps(old444),
                                                  spstest::makeSpsCutAfterHeight(old444),
                                                  spstest::makeSpsCutAfterHeight(spstest::shape(1920, 1088))};
    for (const auto& k : kinds)
        if (k.empty())
            return false;
    const int fd = senderUdpSocket();
    if (fd < 0)
        return false;
    const sockaddr_in to = receiverAt(port);
    std::mt19937 rng(815);
    const auto start = std::chrono::steady_clock::now();
    const auto perUnit = std::chrono::duration<double>(seconds / count);
    for (int i = 0; i < count; ++i) {
        const std::vector<uint8_t> d = rtpflood::rtpPacket(
            127, uint16_t(100 + i), uint32_t(i) * 3000, 0x5ca1ab1e,
            parameterSetsAndIdr(kinds[size_t(i) % kinds.size()], rng), true);
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  perUnit * (i + 1)));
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

// Bytes that wait unread on the slot's video and sound ports.
long unreadOnSlot(int base)
{
    long unread = 0;
    for (int port = base; port <= base + 3; ++port)
        unread += udpPort(port).unread;
    return unread;
}

// The strip below the main window, where the full-screen wall is in view.
QRect belowMainWindow()
{
    return QRect(0, kMainWindow.bottom() + 2, kScreenW, kScreenH - kMainWindow.bottom() - 2);
}

class PoisonedCastProgram : public CastProgramTest {
protected:
    void SetUp() override
    {
        CastProgramTest::SetUp();
        if (setUpStopped())
            return;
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
    // A receiver shown with sender connected and given a cast slot that
    // listens; base: the slot's first port. Under ASSERT_NO_FATAL_FAILURE.
    void openListeningSlot(hubtest::Sender& sender, HeardReceiver& heard, Process** p, int* base)
    {
        ASSERT_NO_FATAL_FAILURE(startShownAndConnect(*m_receiver, sender, heard, p));
        const QJsonObject castReply = askToCast(sender, heard.id);
        ASSERT_EQ(0, castReply.value("code").toInt(-99)) << text(castReply);
        *base = castBase(castReply);
        ASSERT_GT(*base, 0);
        ASSERT_TRUE(pumpUntil([&] { return udpPort(*base).found; }, 5000)) << "the slot does not listen";
    }
    // Waits until nothing waits unread on the slot's ports, taking p's
    // memory at its most meanwhile (from after on): p still runs (else
    // ended), and its memory grew less than 64 MiB from before. Under
    // ASSERT_NO_FATAL_FAILURE.
    static void expectSlotReadInBoundedMemory(Process& p, int base, long before, long after, const char* ended)
    {
        EXPECT_TRUE(pumpUntil(
            [&] {
                after = std::max(after, residentKiB(p.pid()));
                return unreadOnSlot(base) == 0;
            },
            10000))
            << "the receiver does not read its slot's ports";
        ASSERT_TRUE(p.running()) << ended;
        after = std::max(after, residentKiB(p.pid()));
        EXPECT_LT(after - before, 64 * 1024) << "resident memory grew from " << before << " to " << after << " KiB";
    }
    // A real 5 s cast from the sender into the slot at base (its output in
    // log of the test's folder) shows on the wall, else notShown, and ends
    // well. Under ASSERT_NO_FATAL_FAILURE.
    void expectRealCastShown(int base, const QString& log, const char* notShown)
    {
        Process cast;
        ASSERT_TRUE(cast.start(castWithSound(base, 5, "testsrc2=size=320x240:rate=30", kSenderIp, 0x1111), {},
                               "/dev/null", (m_tmp + log).toStdString()));
        int colours = 0;
        pumpUntil(
            [&] {
                colours = patternColours(grabScreen(), belowMainWindow(), 1000);
                return colours >= 4;
            },
            8000);
        EXPECT_GE(colours, 4) << notShown;
        EXPECT_TRUE(castUntilEnd(cast)) << qPrintable(readText(m_tmp + log));
    }
    QString m_tmp;
};

TEST_F(PoisonedCastProgram, AFloodedSlotShowsTheNextRealCastAndFollowsANewStreamOfTheSameSender)
{
    Process* p = nullptr;
    hubtest::Sender sender;
    HeardReceiver heard;
    int base = 0;
    ASSERT_NO_FATAL_FAILURE(openListeningSlot(sender, heard, &p, &base));

    // 48,000 malformed packets in 6 s from the sender's own address, once
    // the slot listens. The receiver has read them all when nothing waits
    // unread on the slot's ports; its memory is taken at its most until then.
    const long before = residentKiB(p->pid());
    ASSERT_GT(before, 0);
    ASSERT_TRUE(flood(base, 48000, 6.0));
    ASSERT_NO_FATAL_FAILURE(
        expectSlotReadInBoundedMemory(*p, base, before, residentKiB(p->pid()), "the flood ended the receiver"));

    // A real cast into the same slot shows on the wall.
    const QRect belowWindow = belowMainWindow();
    ASSERT_NO_FATAL_FAILURE(expectRealCastShown(base, "/first.txt", "the flooded slot does not show the real cast"));

    // Another host casting red into the slot is not shown: the wall keeps
    // the cast's last picture (whose own red stays as it was).
    auto pixels = [&](int r0, int g0, int b0) {
        return countPixels(grabScreen(), belowWindow, [&](QRgb c) { return near(c, r0, g0, b0, 60); });
    };
    const int redBefore = pixels(255, 0, 0);
    Process foreign;
    ASSERT_TRUE(foreign.start(castWithSound(base, 2.5, "color=c=red:size=320x240:rate=30", kForeignIp, 0x3333), {},
                              "/dev/null", (m_tmp + "/foreign.txt").toStdString()));
    int mostRed = redBefore;
    EXPECT_TRUE(castUntilEnd(foreign, [&] { mostRed = std::max(mostRed, pixels(255, 0, 0)); }))
        << qPrintable(readText(m_tmp + "/foreign.txt"));
    // Once the receiver has read the last of it, a run of grabs: a picture
    // of it still on its way to the wall would show in one of them.
    EXPECT_TRUE(pumpUntil([&] { return unreadOnSlot(base) == 0; }, 10000)) << "the slot's ports are not read";
    EXPECT_TRUE(holdsOverConsecutiveGrabs([&](const QImage& screen) {
        mostRed = std::max(mostRed, countPixels(screen, belowWindow, [](QRgb c) { return near(c, 255, 0, 0, 60); }));
        return mostRed - redBefore < 20000;
    })) << "a cast from another address shows in the slot after it ended";
    EXPECT_LT(mostRed - redBefore, 20000) << "a cast from another address shows in the slot";

    // The sender's new stream (another stream id) is followed.
    Process second;
    ASSERT_TRUE(second.start(castWithSound(base, 4, "color=c=blue:size=320x240:rate=30", kSenderIp, 0x2222), {},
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

// A stream that opens again and again with parameter sets the receiver
// cannot take (see sendParameterSetFlood): none reaches the decoder, so
// the receiver's memory stays as it was, and a real cast into the same
// slot then shows on the wall.
TEST_F(PoisonedCastProgram, ParameterSetsItCannotTakeLeaveTheSlotSmallAndShowingTheNextCast)
{
    Receiver& r = *m_receiver;
    Process* p = nullptr;
    hubtest::Sender sender;
    HeardReceiver heard;
    int base = 0;
    ASSERT_NO_FATAL_FAILURE(openListeningSlot(sender, heard, &p, &base));

    const long before = residentKiB(p->pid());
    ASSERT_GT(before, 0);
    long after = before;
    std::thread sending([&] { EXPECT_TRUE(sendParameterSetFlood(base, 300, 3.0)); });
    pumpUntil(
        [&] {
            after = std::max(after, residentKiB(p->pid()));
            return false;
        },
        3000);
    sending.join();
    ASSERT_NO_FATAL_FAILURE(
        expectSlotReadInBoundedMemory(*p, base, before, after, "the parameter sets ended the receiver"));
    EXPECT_TRUE(r.stderrOf(0).count("h264 parameter set that cannot be read dropped") >= 1 ||
                r.stderrOf(0).count("h264 parameter set beyond the picture bound dropped") >= 1)
        << "no parameter set dropped";

    ASSERT_NO_FATAL_FAILURE(expectRealCastShown(base, "/cast.txt", "the slot does not show the real cast"));
    EXPECT_TRUE(p->running());
    sender.close();
}

} // namespace
