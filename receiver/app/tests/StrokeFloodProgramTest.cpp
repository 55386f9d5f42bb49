// A flood of pen points from the sender that holds the desktop session,
// against the real Visorra program on a bare X server: what the receiver
// holds stays bounded, comes back when the session ends and does not carry
// into the next one, a second sender's keep-alives are answered all along,
// and the screen shows what was drawn (bench/board measures the same flood).
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonObject>

#include <cstdio>

#include "ProgramTestStrokeFlood.h"

namespace {

using namespace apptest;

class VisorraStrokeFlood : public ProgramTest {};

// Blue ink of the flood within rect.
int blueIn(const QImage& screen, const QRect& rect)
{
    return countPixels(screen, rect, floodBlue);
}

// Share of the columns of rect with blue ink in them.
double inkedColumns(const QImage& screen, const QRect& rect)
{
    const QRect r = rect.intersected(screen.rect());
    int inked = 0;
    for (int x = r.left(); x <= r.right(); ++x)
        inked += countPixels(screen, QRect(x, r.top(), 1, r.height()), floodBlue) > 0 ? 1 : 0;
    return r.width() > 0 ? double(inked) / r.width() : 0;
}

TEST_F(VisorraStrokeFlood, PenPointsLeaveTheReceiverBoundedAnsweringAndDrawnRight)
{
    const QSize sizes[] = {{1280, 720}, {1920, 1080}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ASSERT_TRUE(resizeScreen(size.width(), size.height()));
        Process* p = nullptr;
        HeardReceiver heard;
        TimedSender drawer, bystander;
        ASSERT_NO_FATAL_FAILURE(startWithDrawerAndBystander(m_receiver, &p, heard, drawer, bystander));
        pumpFor(2000);
        const QImage before = settledScreen();
        const double rssBefore = rssMiB(p->pid());

        ASSERT_EQ("", startDesktopSession(drawer, heard.id));
        pumpFor(2000);
        const double rssInSession = rssMiB(p->pid());

        // Taps first (every point a stroke of its own), then strokes of 300
        // points over the same zigzags, 1,000 batches a second.
        StrokeFloodSetup taps;
        taps.points = 30000;
        taps.strokePoints = 1;
        const StrokeFloodFigures t = runStrokeFlood(drawer, bystander, heard.id, taps, 60000);
        EXPECT_EQ("", t.failure);
        StrokeFloodSetup strokes;
        strokes.points = 60000;
        const StrokeFloodFigures s = runStrokeFlood(drawer, bystander, heard.id, strokes, 60000);
        EXPECT_EQ("", s.failure);
        const double rssAfterFlood = rssMiB(p->pid());
        std::printf("%dx%d: RSS %.0f before, %.0f in the session, %.0f after 90,000 points; taps drawn %.0f ms after "
                    "the last batch, keep-alives max %.1f ms; strokes drawn %.0f ms after, keep-alives p50 %.1f, "
                    "max %.1f ms\n",
                    size.width(), size.height(), rssBefore, rssInSession, rssAfterFlood, t.drawnMs, t.keepAliveMax(),
                    s.drawnMs, s.keepAlivePercentile(50), s.keepAliveMax());

        // Bounded: a whole board's picture and the recent strokes, not the
        // points (they held over 2 KB each).
        EXPECT_LT(rssAfterFlood - rssInSession, 40.0);
        // Answered all along; stalls of a second and more are what a flood
        // did (bench/board/RESULTS.md has the figures).
        EXPECT_EQ(t.keepAlivesAnswered, t.keepAlivesSent);
        EXPECT_EQ(s.keepAlivesAnswered, s.keepAlivesSent);
        EXPECT_LT(t.keepAliveMax(), 400.0);
        EXPECT_LT(s.keepAliveMax(), 400.0);

        // What was drawn: every zigzag along its whole length, nothing
        // between them, the green line.
        StrokeFloodDrawing drawing;
        const QImage drawn = grabScreen();
        for (int band = 0; band < StrokeFloodDrawing::kBands; ++band) {
            EXPECT_GT(inkedColumns(drawn, drawing.bandRect(drawn.size(), band)), 0.97) << "zigzag " << band;
            if (band + 1 < StrokeFloodDrawing::kBands) {
                const QRect gap = drawing.gapRect(drawn.size(), band);
                EXPECT_LE(blueIn(drawn, gap), blueIn(before, gap)) << "ink between zigzags " << band;
            }
        }
        EXPECT_GT(markShare(drawn, drawing), 0.9);

        // 7 ends the session: the overlay goes and what it held is given back.
        EXPECT_EQ(0, drawer.command(heard.id, 7, QJsonObject(), kSenderIp).value("code").toInt(-99));
        EXPECT_TRUE(pumpUntil([&] { return markShare(grabScreen(), drawing) < 0.01; }, 10000));
        pumpFor(2000);
        const QImage ended = grabScreen();
        for (int band = 0; band < StrokeFloodDrawing::kBands; ++band) {
            const QRect r = drawing.bandRect(ended.size(), band);
            EXPECT_LE(blueIn(ended, r), blueIn(before, r)) << "zigzag " << band << " left after 7";
        }
        const double rssAfter7 = rssMiB(p->pid());
        EXPECT_LT(rssAfter7 - rssBefore, 30.0);

        // The next session starts on an empty board, holding what the first
        // one held before it was drawn on.
        ASSERT_EQ("", startDesktopSession(drawer, heard.id));
        pumpFor(2000);
        const QImage next = grabScreen();
        EXPECT_LT(markShare(next, drawing), 0.01);
        for (int band = 0; band < StrokeFloodDrawing::kBands; ++band) {
            const QRect r = drawing.bandRect(next.size(), band);
            EXPECT_LE(blueIn(next, r), blueIn(before, r)) << "zigzag " << band << " in the next session";
        }
        const double rssNext = rssMiB(p->pid());
        std::printf("%dx%d: RSS %.0f after 7, %.0f in the next session\n", size.width(), size.height(), rssAfter7,
                    rssNext);
        EXPECT_LT(rssNext - rssInSession, 30.0);

        drawer.close();
        bystander.close();
        p->kill(SIGTERM);
        EXPECT_EQ(0, p->wait(30000)) << "Visorra did not end in order";
        if (HasFailure())
            printRunLogs();
        m_receiver.reset();
    }
}

}  // namespace
