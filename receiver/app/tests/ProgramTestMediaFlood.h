#pragma once
// A flood of media controls (channel 9) against the real receiver, as
// careless or hostile senders make it: several senders, none with a cell
// playing, each sending 3 kB messages of one-element arrays as fast as it
// may for a while, while an observer keeps alive and asks; afterwards each
// flooder's next request is timed. The program test judges it;
// bench/senderflood measures it with the same steps.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProgramTestFlood.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace apptest {

struct MediaFloodSetup {
    int flooders = 4;
    int floodMs = 5000;
    // Each flooder's pace at most (messages a second), and its messages at
    // most: the test's own senders stay bounded whatever the link takes.
    int perSecond = 4000;
    int maxMessages = 40000;
    int keepAliveEveryMs = 20;
};

struct MediaFloodFigures : KeepAliveFigures {
    bool ready = false;
    std::string failure;
    long sent = 0;                    // messages handed to the library, all flooders
    long sentBytes = 0;
    double idleMiB = -1;              // the receiver before the flood
    double peakMiB = -1;              // the highest seen during it and until the answers came
    double afterMiB = -1;             // when the last flooder's answer came
    std::vector<double> nextAnswerMs; // each flooder's next request, from the flood's end (-1: none)
    KeepAliveFigures duringFlood;     // of the keep-alives, those sent while the flood ran
    int observerCode = -99;           // the observer's request in the middle of the flood
    double observerMs = -1;

    double worstNextAnswerMs() const
    {
        double worst = 0;
        for (double ms : nextAnswerMs)
            worst = ms < 0 ? 1e9 : std::max(worst, ms);
        return worst;
    }
};

// A media control of about 3 kB: an array of one-element arrays.
inline QByteArray mediaControlMessage(int n)
{
    QByteArray bytes = "{\"type\":" + QByteArray::number(n % 7) + ",\"data\":[";
    while (bytes.size() < 3000)
        bytes += "[0],";
    bytes.chop(1);
    bytes += "]}";
    return bytes;
}

// Connects the flooders and the observer, floods, and times each flooder's
// next request (command 3) once its flood has stopped. receiverPid: the
// Visorra process, whose memory is sampled all through.
inline MediaFloodFigures runMediaFlood(const HeardReceiver& heard, pid_t receiverPid,
                                       const MediaFloodSetup& setup = MediaFloodSetup())
{
    MediaFloodFigures f;
    const std::string& own = heard.id;
    std::vector<std::unique_ptr<TimedSender>> flooders;
    for (int i = 0; i < setup.flooders; ++i) {
        flooders.push_back(std::make_unique<TimedSender>());
        if (connectToReceiver(*flooders.back(), heard, "flooder" + std::to_string(i)).value("code").toInt(-99) !=
            0) {
            f.failure = "a flooder could not connect";
            return f;
        }
    }
    TimedSender observer;
    if (connectToReceiver(observer, heard, "observer").value("code").toInt(-99) != 0) {
        f.failure = "the observer could not connect";
        return f;
    }
    pumpFor(1000);
    f.idleMiB = rssMiB(receiverPid);
    f.peakMiB = f.idleMiB;
    f.ready = true;

    KeepAliveWatcher keeper(observer, own, setup.keepAliveEveryMs);
    std::atomic<long> sent{0}, sentBytes{0};
    std::vector<std::thread> threads;
    const auto start = SteadyClock::now();
    const auto end = start + std::chrono::milliseconds(setup.floodMs);
    for (int i = 0; i < setup.flooders; ++i) {
        threads.emplace_back([&, i] {
            const auto step = std::chrono::microseconds(1000000 / std::max(1, setup.perSecond));
            for (int n = 0; n < setup.maxMessages; ++n) {
                const auto at = start + n * step;
                if (at >= end)
                    break;
                std::this_thread::sleep_until(at);
                const QByteArray message = mediaControlMessage(n);
                if (flooders[i]->send(own, 1009, message) == 0) {
                    ++sent;
                    sentBytes += message.size();
                }
            }
        });
    }
    // The observer asks in the middle of the flood, and memory is sampled.
    bool asked = false;
    SteadyClock::time_point askedAt;
    while (SteadyClock::now() < end) {
        pumpFor(100);
        f.peakMiB = std::max(f.peakMiB, rssMiB(receiverPid));
        if (!asked && SteadyClock::now() >= start + std::chrono::milliseconds(setup.floodMs / 2)) {
            asked = true;
            askedAt = SteadyClock::now();
            observer.sendCommand(own, 20, "observer-ask", QJsonObject());
        }
    }
    for (auto& t : threads)
        t.join();
    const auto stopped = SteadyClock::now();
    f.sent = sent;
    f.sentBytes = sentBytes;

    // Each flooder's next request, at once.
    for (int i = 0; i < setup.flooders; ++i)
        flooders[i]->sendCommand(own, 3, "after-flood", QJsonObject());
    f.nextAnswerMs.assign(size_t(setup.flooders), -1);
    pumpUntil(
        [&] {
            f.peakMiB = std::max(f.peakMiB, rssMiB(receiverPid));
            bool all = true;
            for (int i = 0; i < setup.flooders; ++i) {
                if (f.nextAnswerMs[size_t(i)] >= 0)
                    continue;
                const auto arrivals = flooders[i]->arrivals();
                const auto it = arrivals.find("after-flood");
                if (it == arrivals.end()) {
                    all = false;
                    continue;
                }
                f.nextAnswerMs[size_t(i)] = msBetween(stopped, it->second.at);
            }
            if (!all)
                pumpFor(20);
            return all;
        },
        60000);
    f.afterMiB = rssMiB(receiverPid);
    {
        const auto arrivals = observer.arrivals();
        const auto it = arrivals.find("observer-ask");
        if (it != arrivals.end()) {
            f.observerCode = it->second.code;
            f.observerMs = msBetween(askedAt, it->second.at);
        }
    }
    // Keep-alives go on a little after the flood; each gets its time.
    pumpFor(500);
    keeper.stop();
    pumpUntil([&] { return keeper.allAnswered(); }, 10000);
    const auto trips = keeper.roundTrips();
    KeepAliveWatcher::tally(trips, f);
    std::map<std::string, KeepAliveWatcher::RoundTrip> during;
    for (const auto& [id, t] : trips)
        if (t.sentAt >= start && t.sentAt < stopped)
            during[id] = t;
    KeepAliveWatcher::tally(during, f.duringFlood);
    return f;
}

}  // namespace apptest
