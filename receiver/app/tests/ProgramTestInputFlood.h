#pragma once
// A flood of pointer moves against the real receiver, as a sender that
// holds the mouse makes it with a fast mouse or on purpose: moves (channel
// 1, type 2) at a fixed rate, while a second sender keeps alive and a third
// connects afterwards. The program test judges it; bench/inputflood
// measures it with the same steps.
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "ProgramTestFlood.h"
#include "ProgramTestInput.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace apptest {

struct InputFloodSetup {
    int moves = 20000;
    int perSecond = 10000;
    int keepAliveEveryMs = 20;
    // The picture of the receiver's screen the moves are made on, and the
    // point of it the last move goes to.
    int pictureSize = 1000;
    QPoint last{250, 750};
    // Where that point lies on the receiver's screen.
    QPoint lastOnScreen;
};

struct InputFloodFigures : KeepAliveFigures {
    bool ready = false;
    std::string failure;
    int sent = 0;                   // moves handed to the library
    double sendingMs = 0;           // from the first move to the last one sent
    double lastPositionMs = -1;     // from the last move sent to the pointer standing there
    // Of the keep-alives sent from the first move until a second after the
    // last one: how many, how many were answered, the slowest answer.
    int floodKeepAlivesSent = 0;
    int floodKeepAlivesAnswered = 0;
    double floodKeepAliveMaxMs = -1;
    double freshConnectMs = -1;     // a new sender's command 1 sent right after the last move
    int freshConnectCode = -99;
    int cursorReports = 0;          // cursor shapes the holder was sent meanwhile
    int disconnects = 0;            // "OnDisconnect" lines the receiver logged meanwhile
    int logins = 0;                 // logins the receiver logged meanwhile
};

inline QPoint pointerNow()
{
    int x = -1, y = -1;
    pointerAt(&x, &y);
    return QPoint(x, y);
}

// A pointer message of the kind type at (x, y) of a square picture of size.
inline QByteArray pointerMessage(int type, int x, int y, int size, const std::string& to)
{
    const QJsonObject m{{"type", type},
                        {"data", QJsonObject{{"x", x}, {"y", y}, {"width", size}, {"height", size}, {"button", 0}}},
                        {"id", QString::fromStdString(to)}};
    return QJsonDocument(m).toJson(QJsonDocument::Compact);
}

// Connects "holder" (which takes the mouse) and "bystander", lets "fresh"
// into the room, floods, and has "fresh" connect right after the last
// move. run: the receiver's run whose log is read.
inline InputFloodFigures runInputFlood(const HeardReceiver& heard, const Receiver& receiver, int run,
                                       const InputFloodSetup& setup)
{
    InputFloodFigures f;
    const std::string& own = heard.id;
    TimedSender holder, bystander, fresh;
    if (connectToReceiver(holder, heard, "holder").value("code").toInt(-99) != 0 ||
        connectToReceiver(bystander, heard, "bystander").value("code").toInt(-99) != 0 ||
        !enterRoom(fresh, heard, "fresh")) {
        f.failure = "the senders could not connect";
        return f;
    }
    const QJsonObject granted = holder.command(own, 8, QJsonObject(), kSenderIp);
    if (granted.value("code").toInt(-99) != 0) {
        f.failure = "no mouse control: " + text(granted);
        return f;
    }
    f.ready = true;
    const int logBefore = receiver.stderrOf(run).size();
    const size_t reportsBefore = holder.count(1001);

    KeepAliveWatcher keeper(bystander, own, setup.keepAliveEveryMs);

    // The moves sweep the picture, row by row, and end at setup.last.
    const auto start = SteadyClock::now();
    const auto step = std::chrono::nanoseconds(1000000000LL / std::max(1, setup.perSecond));
    for (int i = 0; i < setup.moves; ++i) {
        std::this_thread::sleep_until(start + i * step);
        const bool last = i == setup.moves - 1;
        const int x = last ? setup.last.x() : (i * 7) % setup.pictureSize;
        const int y = last ? setup.last.y() : (i / 100) % setup.pictureSize;
        if (holder.send(own, 1001, pointerMessage(2, x, y, setup.pictureSize, own)) == 0)
            ++f.sent;
    }
    const auto lastSent = SteadyClock::now();
    f.sendingMs = msBetween(start, lastSent);
    fresh.sendCommand(own, 1, "fresh-connect", QJsonObject());
    if (pumpUntil([&] { return pointerNow() == setup.lastOnScreen; }, 60000))
        f.lastPositionMs = msBetween(lastSent, SteadyClock::now());

    // Keep-alives go on for a second after the pointer arrived (or gave
    // up); then each one sent has up to 10 s for its answer.
    pumpFor(1000);
    keeper.stop();
    pumpUntil([&] { return fresh.arrived("fresh-connect") != 0 && keeper.allAnswered(); }, 10000);
    const auto trips = keeper.roundTrips();
    KeepAliveWatcher::tally(trips, f);
    const auto floodEnd = lastSent + std::chrono::seconds(1);
    for (const auto& [id, t] : trips) {
        if (t.sentAt < start || t.sentAt > floodEnd)
            continue;
        ++f.floodKeepAlivesSent;
        if (t.ms < 0)
            continue;
        ++f.floodKeepAlivesAnswered;
        f.floodKeepAliveMaxMs = std::max(f.floodKeepAliveMaxMs, t.ms);
    }
    f.cursorReports = int(holder.count(1001) - reportsBefore);

    const auto connected = fresh.arrivals();
    if (const auto it = connected.find("fresh-connect"); it != connected.end()) {
        f.freshConnectCode = it->second.code;
        f.freshConnectMs = msBetween(lastSent, it->second.at);
    }
    const QString during = receiver.stderrOf(run).mid(logBefore);
    f.disconnects = during.count("OnDisconnect ==========");
    f.logins = during.count("OnLoginRsp ==========");
    return f;
}

}  // namespace apptest
