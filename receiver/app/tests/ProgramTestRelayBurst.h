#pragma once
// One sender's burst to the real receiver through its own server: several
// MB of requests (channel 5), cursor shapes (channel 1, type 14) or board
// batches (channel 2), gone from the sender at once, while a second sender
// keeps alive every 20 ms. The program test judges it; bench/flood
// measures it with the same steps.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

#include "ProgramTestFlood.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace apptest {

struct BurstKind {
    const char* name;
    int channel;       // 1005 requests, 1001 input, 1002 board
    int count;         // messages in the burst
};

// About 3 KB each: a request of 290 keys, a cursor shape, a board batch.
inline QByteArray burstMessage(const BurstKind& kind, int i, const std::string& self, const std::string& to,
                               const std::string& idPrefix)
{
    if (kind.channel == 1005) {
        QJsonObject data;
        for (int k = 0; k < 290; ++k)
            data.insert(QString("k%1").arg(k), k);
        const QJsonObject request{{"type", 99},
                                  {"userId", QString::fromStdString(self)},
                                  {"nickName", QString::fromStdString(self)},
                                  {"id", QString::fromStdString(idPrefix) + QString::number(i)},
                                  {"data", data}};
        return QJsonDocument(request).toJson(QJsonDocument::Compact);
    }
    if (kind.channel == 1001) {
        const QJsonObject shape{{"type", 14},
                                {"data", QJsonObject{{"width", 32},
                                                     {"height", 32},
                                                     {"image", QString(2800, QChar('A'))}}},
                                {"id", QString::fromStdString(to)}};
        return QJsonDocument(shape).toJson(QJsonDocument::Compact);
    }
    QJsonArray points;
    for (int k = 0; k < 300; ++k)
        points.append(QJsonArray{(i * 7 + k) % 1000, (k * 13) % 1000});
    const QJsonObject batch{{"type", 2}, {"data", QJsonObject{{"points", points}, {"color", "#0000ff"}}}};
    return QJsonDocument(batch).toJson(QJsonDocument::Compact);
}

// A sender that counts its losses of the server.
class CountedSender : public TimedSender {
public:
    void OnDisconnect(CNetResult& r) override
    {
        ++m_cuts;
        TimedSender::OnDisconnect(r);
    }
    int cuts() const { return m_cuts.load(); }

private:
    std::atomic<int> m_cuts{0};
};

struct BurstFigures : KeepAliveFigures {
    int sent = 0;
    size_t bytes = 0;
    double sendingMs = 0;
    size_t answered = 0;    // requests answered (channel 5 only)
    double lastAnswerMs = -1;
    int disconnects = 0;    // "OnDisconnect" lines the receiver logged meanwhile
};

inline const BurstKind kBurstKinds[] = {
    {"requests", 1005, 600}, {"cursor shapes", 1001, 2000}, {"board batches", 1002, 2000}};

// flooder sends the burst of kind to the receiver own; bystander keeps
// alive all through and for 2 s after. run: the receiver's run whose log
// is read. Request ids: prefix0, prefix1, ...
inline BurstFigures runBurst(TimedSender& flooder, const std::string& flooderId, TimedSender& bystander,
                             const std::string& own, const Receiver& receiver, int run, const BurstKind& kind,
                             const std::string& prefix)
{
    BurstFigures f;
    const int logBefore = receiver.stderrOf(run).size();
    KeepAliveWatcher keeper(bystander, own, 20, prefix + "keep-");
    pumpFor(300);
    const auto start = SteadyClock::now();
    for (int i = 0; i < kind.count; ++i) {
        const QByteArray m = burstMessage(kind, i, flooderId, own, prefix);
        f.bytes += size_t(m.size());
        if (flooder.send(own, kind.channel, m) == 0)
            ++f.sent;
    }
    const auto lastSent = SteadyClock::now();
    f.sendingMs = msBetween(start, lastSent);
    if (kind.channel == 1005) {
        pumpUntil([&] { return flooder.arrived(prefix) >= size_t(f.sent); }, 30000);
        f.answered = flooder.arrived(prefix);
        SteadyClock::time_point last = lastSent;
        for (const auto& [id, a] : flooder.arrivals())
            if (id.rfind(prefix, 0) == 0)
                last = std::max(last, a.at);
        f.lastAnswerMs = msBetween(lastSent, last);
    }
    pumpFor(2000);
    keeper.stop();
    pumpUntil([&] { return keeper.allAnswered(); }, 5000);
    keeper.tally(f);
    f.disconnects = receiver.stderrOf(run).mid(logBefore).count("OnDisconnect ==========");
    return f;
}

// The round trip of sender's next command 1 to the receiver own, in ms;
// -1 when it was not answered (a sender whose reading is still held).
inline double nextCommandMs(TimedSender& sender, const std::string& own)
{
    const auto asked = SteadyClock::now();
    const QJsonObject reply = sender.command(own, 1, QJsonObject(), kSenderIp);
    return reply.value("code").toInt(-99) == 0 ? msBetween(asked, SteadyClock::now()) : -1;
}

}  // namespace apptest
