#include "AvTestKit.h"
#include "I420Pattern.h"
#include "RyAirVideoModel.h"
#include "RyI420Renderer.h"
#include "RyVideoItem.h"
#include "RyVideoLayouts.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Built with AddressSanitizer: a frame that reached a deleted cell, or a
// cell map read while it changes, ends the test with a report.
TEST(WallRace, FramesFromDecodingThreadsNeverReachARemovedCell)
{
    ASSERT_NE(avGuiApp(), nullptr) << "Xvfb could not be started";
    RyAirVideoModel model;
    RyVideoLayouts wall;
    wall.setModel(&model);

    std::atomic<bool> stop{false};
    std::atomic<quint64> sent{0};
    const QByteArray frame = i420Flat(64, 36, Qt::red);
    std::vector<std::thread> decoders;
    for (int t = 0; t < 3; ++t) {
        decoders.emplace_back([&, t] {
            for (int i = t; !stop.load(); ++i) {
                wall.setYuvData(QString("c%1").arg(i % 6), frame, 64, 36);
                sent.fetch_add(1);
                // Far faster than any cast, yet leaving the GUI thread room to work.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }

    QElapsedTimer timer;
    timer.start();
    int rounds = 0;
    quint64 received = 0; // frames that reached a cell before it went
    // At least 3 s, and on a slow machine until enough has happened.
    const auto busyEnough = [&] { return rounds > 50 && sent.load() > 1000u; };
    while (timer.elapsed() < 3000 || (!busyEnough() && timer.elapsed() < 30000)) {
        const QString id = QString("c%1").arg((rounds * 5) % 6);
        if (model.contains(id)) {
            received += wall.cellOf(id)->renderer()->receivedFrames();
            model.removeItem(id);
        } else {
            RyAirVideoInfo info;
            info.id = id;
            info.name = id;
            model.addItem(info);
        }
        if (rounds % 7 == 0)
            wall.setFullItem(id, model.contains(id)); // full screen comes and goes too
        QCoreApplication::processEvents(); // paints run while frames keep coming
        ++rounds;
    }
    stop = true;
    for (std::thread& d : decoders)
        d.join();

    EXPECT_GT(rounds, 50);
    EXPECT_GT(sent.load(), 1000u);
    for (const RyAirVideoInfo& info : model.items())
        received += wall.cellOf(info.id)->renderer()->receivedFrames();
    EXPECT_GT(received, 0u);
}

} // namespace
