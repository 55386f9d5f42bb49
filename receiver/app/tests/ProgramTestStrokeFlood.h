#pragma once
// A flood of pen points against the real receiver: the sender that holds
// the desktop session (commands 15 and 6) sends whiteboard batches of 30
// points as fast as a given pace, while a second sender keeps alive; a
// last stroke of another colour shows when the receiver has drawn them
// all. The program test judges it; bench/board measures it with the same
// steps.
#include <QImage>
#include <QJsonObject>
#include <QRect>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BoardBatch.h"
#include "ProgramTestFlood.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace apptest {

// The drawing of the flood, on the sender's board of 1920 x 1080: a
// zigzag across each of kBands bands, 300 points a band, drawn over and
// over in strokes of strokePoints points (one point a stroke: dots); and
// the last stroke, a thick green line along the bottom, that tells when
// everything before it is drawn.
struct StrokeFloodDrawing {
    static constexpr int kBoardW = 1920;
    static constexpr int kBoardH = 1080;
    static constexpr int kBands = 8;
    static constexpr int kBandPoints = 300;
    static constexpr double kLeft = 100, kRight = 1300;
    static constexpr double kFirstBand = 150, kBandStep = 100, kSwing = 15;
    static constexpr double kMarkY = 980, kMarkLeft = 100, kMarkRight = 1800;
    static constexpr int kMarkWidth = 16;

    int strokePoints = 300;

    double bandY(int band) const { return kFirstBand + kBandStep * band; }
    // The n-th point of the flood.
    std::pair<double, double> point(long n) const
    {
        const long i = n % (long(kBands) * kBandPoints);
        const int band = int(i / kBandPoints), k = int(i % kBandPoints);
        return {kLeft + (kRight - kLeft) * k / (kBandPoints - 1), bandY(band) + kSwing * std::sin(k * 0.3)};
    }

    // On a screen of size: where band lies (its swing and the pen around
    // it), where the gap under it lies, and where the green line lies.
    static QRect onScreen(const QSize& screen, double left, double top, double right, double bottom)
    {
        const double sx = double(screen.width()) / kBoardW, sy = double(screen.height()) / kBoardH;
        return QRect(QPoint(int(std::floor(left * sx)), int(std::floor(top * sy))),
                     QPoint(int(std::ceil(right * sx)), int(std::ceil(bottom * sy))));
    }
    QRect bandRect(const QSize& screen, int band) const
    {
        return onScreen(screen, kLeft, bandY(band) - kSwing - 4, kRight, bandY(band) + kSwing + 4);
    }
    QRect gapRect(const QSize& screen, int band) const
    {
        return onScreen(screen, kLeft, bandY(band) + kSwing + 12, kRight, bandY(band) + kBandStep - kSwing - 12);
    }
    // The green line's middle, away from its round ends.
    QRect markRect(const QSize& screen) const
    {
        return onScreen(screen, kMarkLeft + 40, kMarkY - 2, kMarkRight - 40, kMarkY + 2);
    }
    QByteArray markBatch() const
    {
        return BoardBatch(kBoardW, kBoardH, "drawer")
            .stroke({{kMarkLeft, kMarkY}, {(kMarkLeft + kMarkRight) / 2, kMarkY}, {kMarkRight, kMarkY}}, kMarkWidth,
                    "00000000-0000-0000-0000-00000000beef", "#00ff00")
            .bytes();
    }
};

inline bool floodBlue(QRgb c)
{
    return qBlue(c) > 150 && qRed(c) < 90 && qGreen(c) < 90;
}

inline bool markGreen(QRgb c)
{
    return near(c, 0, 255, 0, 40);
}

struct StrokeFloodSetup {
    long points = 60000;
    int perBatch = 30;
    // Batches a second; 0 sends them as fast as the library takes them.
    int batchesPerSecond = 1000;
    int keepAliveEveryMs = 20;
    int strokePoints = 300;
};

struct StrokeFloodFigures : KeepAliveFigures {
    std::string failure;           // what went wrong, when something did
    int batches = 0;               // batches handed to the library
    double sendingMs = 0;          // from the first batch to the last one sent
    double drawnMs = -1;           // from the last batch sent until the green line shows
};

// The green line's share of its place on the screen.
inline double markShare(const QImage& screen, const StrokeFloodDrawing& drawing)
{
    const QRect r = drawing.markRect(screen.size()).intersected(screen.rect());
    return r.isEmpty() ? 0 : double(countPixels(screen, r, markGreen)) / (double(r.width()) * r.height());
}

// Asks for this screen (15) and starts desktop mode (6) as sender; the
// reply of 6 comes once the overlay is shown. Empty on success, else what
// failed.
inline std::string startDesktopSession(hubtest::Sender& sender, const std::string& receiverId, int viewerPort = 22000)
{
    const QJsonObject granted =
        sender.command(receiverId, 15, QJsonObject{{"ip", kSenderIp}, {"airPort", viewerPort}}, kSenderIp);
    if (granted.value("code").toInt(-99) != 0)
        return "command 15: " + text(granted);
    const int localPort = granted.value("data").toObject().value("airPort").toInt();
    const QJsonObject started = sender.command(
        receiverId, 6, QJsonObject{{"ip", kSenderIp}, {"airPort", viewerPort}, {"port", localPort}}, kSenderIp);
    if (started.value("code").toInt(-99) != 0)
        return "command 6: " + text(started);
    return std::string();
}

// A fresh receiver in receiver, started (run: its first run) and heard,
// with "drawer" and "bystander" connected; under ASSERT_NO_FATAL_FAILURE.
inline void startWithDrawerAndBystander(std::unique_ptr<Receiver>& receiver, Process** run, HeardReceiver& heard,
                                        TimedSender& drawer, TimedSender& bystander)
{
    receiver = std::make_unique<Receiver>();
    ASSERT_TRUE(receiver->ok);
    heard = startAndHear(*receiver, run);
    ASSERT_TRUE(heard.heard()) << "no announcement heard";
    ASSERT_EQ(0, connectToReceiver(drawer, heard, "drawer").value("code").toInt(-99));
    ASSERT_EQ(0, connectToReceiver(bystander, heard, "bystander").value("code").toInt(-99));
}

// drawer floods the receiver's overlay with setup.points points while
// bystander keeps alive, then draws the green line and waits (up to
// drawnWithinMs) until the screen shows it. Both senders are connected.
inline StrokeFloodFigures runStrokeFlood(TimedSender& drawer, TimedSender& bystander, const std::string& receiverId,
                                         const StrokeFloodSetup& setup = StrokeFloodSetup(), int drawnWithinMs = 120000)
{
    StrokeFloodFigures f;
    StrokeFloodDrawing drawing;
    drawing.strokePoints = setup.strokePoints;

    // The bystander keeps alive on its own thread all through the flood,
    // under ids of this flood's own.
    static std::atomic<int> floods{0};
    const std::string prefix = "stroke-keep-" + std::to_string(++floods) + "-";
    KeepAliveWatcher keeper(bystander, receiverId, setup.keepAliveEveryMs, prefix);

    const auto start = SteadyClock::now();
    const auto step = std::chrono::microseconds(setup.batchesPerSecond > 0 ? 1000000 / setup.batchesPerSecond : 0);
    long sentPoints = 0;
    for (int i = 0; sentPoints < setup.points; ++i) {
        BoardBatch batch(StrokeFloodDrawing::kBoardW, StrokeFloodDrawing::kBoardH, "drawer");
        for (int k = 0; k < setup.perBatch && sentPoints < setup.points; ++k, ++sentPoints) {
            const long stroke = sentPoints / setup.strokePoints;
            const long q = sentPoints % setup.strokePoints;
            const std::string uuid = "00000000-0000-0000-0000-" + std::to_string(100000000000L + stroke);
            const auto [x, y] = drawing.point(sentPoints);
            // A stroke of one point is a tap: down and nothing more.
            const int mouse = q == 0 ? 1 : q == setup.strokePoints - 1 ? 3 : 2;
            batch.pen(mouse, x, y, 3, uuid.c_str(), "#0000ff");
        }
        if (setup.batchesPerSecond > 0)
            std::this_thread::sleep_until(start + i * step);
        if (drawer.send(receiverId, 1002, batch.bytes()) == 0)
            ++f.batches;
    }
    const auto lastSent = SteadyClock::now();
    f.sendingMs = msBetween(start, lastSent);
    drawer.send(receiverId, 1002, drawing.markBatch());
    if (pumpUntil([&] { return markShare(grabScreen(), drawing) > 0.9; }, drawnWithinMs))
        f.drawnMs = msBetween(lastSent, SteadyClock::now());
    else
        f.failure = "the green line did not show";

    // Each keep-alive sent until now gets its time to be answered.
    keeper.stop();
    pumpUntil([&] { return keeper.allAnswered(); }, 10000);
    keeper.tally(f);
    return f;
}

}  // namespace apptest
