#pragma once
// A flood of pictures against the real receiver, as a careless or hostile
// sender makes it: commands 10 with many entries each, at a fixed rate,
// while a second sender keeps alive and a third connects afterwards. The
// program test judges it; bench/flood measures it with the same steps.
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HubTestSupport.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace apptest {

using SteadyClock = std::chrono::steady_clock;

inline double msBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A sender that stamps every command reply (channel 6) and keep-alive
// answer (channel 8) with the moment it arrived, by its id.
class TimedSender : public hubtest::Sender {
public:
    struct Arrival {
        SteadyClock::time_point at;
        int count = 0;
        int code = -99;
    };

    // The library stops calling back before the arrivals go.
    ~TimedSender() override { close(); }

    void OnMessage(std::shared_ptr<CSigMessage>& m, CNetPkgIdx& idx) override
    {
        if (m->SrvType == 1006 || m->SrvType == 1008) {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(m->Content)).object();
            const std::string id = o.value("id").toString().toStdString();
            const auto now = SteadyClock::now();
            std::lock_guard<std::mutex> lock(m_arrivalsMutex);
            Arrival& a = m_arrivals[id];
            if (a.count++ == 0)
                a.at = now;
            a.code = o.value("code").toInt(-99);
        }
        hubtest::Sender::OnMessage(m, idx);
    }

    std::map<std::string, Arrival> arrivals()
    {
        std::lock_guard<std::mutex> lock(m_arrivalsMutex);
        return m_arrivals;
    }
    size_t arrived(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(m_arrivalsMutex);
        size_t n = 0;
        for (const auto& [id, a] : m_arrivals)
            n += id.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // A request of our own id on channel 5; the reply comes as an arrival.
    bool sendCommand(const std::string& to, int type, const QString& id, const QJsonObject& data)
    {
        const QJsonObject request{{"type", type},
                                  {"userId", QString::fromStdString(m_self)},
                                  {"nickName", QString::fromStdString(m_self)},
                                  {"id", id},
                                  {"data", data}};
        return send(to, 1005, QJsonDocument(request).toJson(QJsonDocument::Compact)) == 0;
    }

private:
    std::mutex m_arrivalsMutex;
    std::map<std::string, Arrival> m_arrivals;
};

struct FloodSetup {
    int command = 10;  // 10 (pictures, "pixs") or 16 (documents, "docs")
    int commands = 1000;
    int entries = 28;
    int perSecond = 200;
    int keepAliveEveryMs = 20;
};

// The keep-alives a sender made meanwhile: how many, how many were
// answered and the round trips of those.
struct KeepAliveFigures {
    int keepAlivesSent = 0;
    int keepAlivesAnswered = 0;
    std::vector<double> keepAliveMs;  // round trips of the answered ones

    double keepAlivePercentile(double p) const
    {
        if (keepAliveMs.empty())
            return -1;
        std::vector<double> v = keepAliveMs;
        std::sort(v.begin(), v.end());
        const size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())));
        return v[i];
    }
    double keepAliveMax() const
    {
        return keepAliveMs.empty() ? -1 : *std::max_element(keepAliveMs.begin(), keepAliveMs.end());
    }
};

// A sender that keeps alive (channel 7) on a thread of its own, every
// everyMs, under ids prefix0, prefix1, ..., from construction until stop(),
// noting when it sent each; its answers come as arrivals of sender.
class KeepAliveWatcher {
public:
    struct RoundTrip {
        SteadyClock::time_point sentAt;
        double ms = -1;  // -1 while unanswered
    };

    KeepAliveWatcher(TimedSender& sender, const std::string& receiverId, int everyMs,
                     const std::string& prefix = "keep-")
        : m_sender(sender)
    {
        m_thread = std::thread([this, receiverId, everyMs, prefix] {
            for (int n = 0; !m_stop.load(); ++n) {
                const std::string id = prefix + std::to_string(n);
                {
                    std::lock_guard<std::mutex> lock(m_sentMutex);
                    m_sent[id] = SteadyClock::now();
                }
                m_sender.send(receiverId, 1007, QJsonDocument(QJsonObject{{"id", QString::fromStdString(id)}})
                                                    .toJson(QJsonDocument::Compact));
                std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
            }
        });
    }
    ~KeepAliveWatcher() { stop(); }
    KeepAliveWatcher(const KeepAliveWatcher&) = delete;
    KeepAliveWatcher& operator=(const KeepAliveWatcher&) = delete;

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Whether one sent after at is answered.
    bool answeredOneSentAfter(SteadyClock::time_point at)
    {
        const auto answers = m_sender.arrivals();
        std::lock_guard<std::mutex> lock(m_sentMutex);
        for (const auto& [id, sentAt] : m_sent)
            if (sentAt > at && answers.count(id))
                return true;
        return false;
    }
    // Whether every one sent so far is answered.
    bool allAnswered()
    {
        const auto answers = m_sender.arrivals();
        std::lock_guard<std::mutex> lock(m_sentMutex);
        for (const auto& [id, sentAt] : m_sent)
            if (!answers.count(id))
                return false;
        return true;
    }
    // Each one sent so far, by its id, and its round trip when answered.
    std::map<std::string, RoundTrip> roundTrips()
    {
        const auto answers = m_sender.arrivals();
        std::lock_guard<std::mutex> lock(m_sentMutex);
        std::map<std::string, RoundTrip> trips;
        for (const auto& [id, sentAt] : m_sent) {
            RoundTrip& t = trips[id];
            t.sentAt = sentAt;
            if (const auto it = answers.find(id); it != answers.end())
                t.ms = msBetween(sentAt, it->second.at);
        }
        return trips;
    }
    // Counts those sent so far into f.
    void tally(KeepAliveFigures& f) { tally(roundTrips(), f); }
    static void tally(const std::map<std::string, RoundTrip>& trips, KeepAliveFigures& f)
    {
        f.keepAlivesSent = int(trips.size());
        for (const auto& [id, t] : trips) {
            if (t.ms < 0)
                continue;
            ++f.keepAlivesAnswered;
            f.keepAliveMs.push_back(t.ms);
        }
    }

private:
    TimedSender& m_sender;
    std::atomic<bool> m_stop{false};
    std::mutex m_sentMutex;
    std::map<std::string, SteadyClock::time_point> m_sent;
    std::thread m_thread;
};

struct FloodFigures : KeepAliveFigures {
    bool ready = false;            // senders connected and pictures uploaded
    std::string failure;           // what went wrong before the flood
    int sent = 0;                  // commands 10 handed to the library
    int answered = 0;              // distinct commands that got a reply
    int answeredTwice = 0;         // commands with more than one reply
    int refused = 0;               // replies with a code other than 0
    int listFull = 0;              // of those, refusals for a full list (-1007)
    double sendingMs = 0;          // from the first command to the last one sent
    double lastAnswerMs = -1;      // from the last command sent to the last reply
    double freshConnectMs = -1;    // a new sender's command 1 after the flood
    int freshConnectCode = -99;
};

// Uploads entries small pictures as "flooder", connects "flooder" and
// "bystander", floods, and connects "fresh" afterwards.
inline FloodFigures runFlood(const HeardReceiver& heard, const FloodSetup& setup = FloodSetup())
{
    FloodFigures f;
    const std::string& own = heard.id;
    TimedSender flooder, bystander;
    if (connectToReceiver(flooder, heard, "flooder").value("code").toInt(-99) != 0 ||
        connectToReceiver(bystander, heard, "bystander").value("code").toInt(-99) != 0) {
        f.failure = "the senders could not connect";
        return f;
    }
    const QString tmp = makeTempDir("flood");
    QJsonArray pixs;
    for (int i = 0; i < setup.entries; ++i) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 360 / std::max(1, setup.entries) % 360, 200, 220));
        const QString file = tmp + QString("/p%1.png").arg(i);
        picture.save(file);
        const QJsonObject up = uploadWithCurl("flooder", file);
        const QString url = uploadedUrl(up);
        if (url.isEmpty()) {
            f.failure = "upload failed: " + text(up);
            QDir(tmp).removeRecursively();
            return f;
        }
        pixs.append(QJsonObject{{"url", url}, {"name", QString("p%1.png").arg(i)}});
    }
    QDir(tmp).removeRecursively();
    const QJsonObject data{{setup.command == 16 ? "docs" : "pixs", pixs}};
    f.ready = true;

    // The bystander keeps alive on its own thread all through the flood.
    KeepAliveWatcher keeper(bystander, own, setup.keepAliveEveryMs);

    const auto start = SteadyClock::now();
    const auto step = std::chrono::microseconds(1000000 / std::max(1, setup.perSecond));
    for (int i = 0; i < setup.commands; ++i) {
        std::this_thread::sleep_until(start + i * step);
        if (flooder.sendCommand(own, setup.command, QString("flood-%1").arg(i), data))
            ++f.sent;
    }
    const auto lastSent = SteadyClock::now();
    f.sendingMs = msBetween(start, lastSent);
    // Every command is answered, however long it takes (bounded).
    pumpUntil([&] { return flooder.arrived("flood-") >= size_t(f.sent); }, 120000);
    // Keep-alives go on until one sent after the flood's last answer is
    // answered too; then each one sent gets its time to be answered.
    const auto floodAnswered = SteadyClock::now();
    pumpUntil([&] { return keeper.answeredOneSentAfter(floodAnswered); }, 10000);
    keeper.stop();
    pumpUntil([&] { return keeper.allAnswered(); }, 10000);

    SteadyClock::time_point lastAnswer = lastSent;
    bool anyAnswer = false;
    for (const auto& [id, a] : flooder.arrivals()) {
        if (id.rfind("flood-", 0) != 0)
            continue;
        ++f.answered;
        f.answeredTwice += a.count > 1 ? 1 : 0;
        f.refused += a.code != 0 ? 1 : 0;
        f.listFull += a.code == -1007 ? 1 : 0;
        lastAnswer = std::max(lastAnswer, a.at);
        anyAnswer = true;
    }
    if (anyAnswer)
        f.lastAnswerMs = msBetween(lastSent, lastAnswer);
    keeper.tally(f);

    hubtest::Sender fresh;
    if (!enterRoom(fresh, heard, "fresh"))
        return f;
    const auto freshStart = SteadyClock::now();
    const QJsonObject reply = fresh.command(own, 1, QJsonObject(), kSenderIp);
    f.freshConnectCode = reply.value("code").toInt(-99);
    if (f.freshConnectCode == 0)
        f.freshConnectMs = msBetween(freshStart, SteadyClock::now());
    return f;
}

}  // namespace apptest
