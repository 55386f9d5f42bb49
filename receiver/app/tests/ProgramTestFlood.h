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

struct FloodFigures {
    bool ready = false;            // senders connected and pictures uploaded
    std::string failure;           // what went wrong before the flood
    int sent = 0;                  // commands 10 handed to the library
    int answered = 0;              // distinct commands that got a reply
    int answeredTwice = 0;         // commands with more than one reply
    int refused = 0;               // replies with a code other than 0
    int listFull = 0;              // of those, refusals for a full list (-1007)
    double sendingMs = 0;          // from the first command to the last one sent
    double lastAnswerMs = -1;      // from the last command sent to the last reply
    int keepAlivesSent = 0;
    int keepAlivesAnswered = 0;
    std::vector<double> keepAliveMs;  // round trips of the answered ones
    double freshConnectMs = -1;    // a new sender's command 1 after the flood
    int freshConnectCode = -99;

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
    std::atomic<bool> stop{false};
    std::mutex sentMutex;
    std::map<std::string, SteadyClock::time_point> keepAliveSent;
    std::thread keeper([&] {
        for (int n = 0; !stop.load(); ++n) {
            const std::string id = "keep-" + std::to_string(n);
            {
                std::lock_guard<std::mutex> lock(sentMutex);
                keepAliveSent[id] = SteadyClock::now();
            }
            bystander.send(own, 1007, QJsonDocument(QJsonObject{{"id", QString::fromStdString(id)}})
                                          .toJson(QJsonDocument::Compact));
            std::this_thread::sleep_for(std::chrono::milliseconds(setup.keepAliveEveryMs));
        }
    });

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
    pumpUntil(
        [&] {
            const auto answers = bystander.arrivals();
            std::lock_guard<std::mutex> lock(sentMutex);
            for (const auto& [id, sentAt] : keepAliveSent)
                if (sentAt > floodAnswered && answers.count(id))
                    return true;
            return false;
        },
        10000);
    stop = true;
    keeper.join();
    pumpUntil(
        [&] {
            const auto answers = bystander.arrivals();
            for (const auto& [id, sentAt] : keepAliveSent)
                if (!answers.count(id))
                    return false;
            return true;
        },
        10000);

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
    const auto answers = bystander.arrivals();
    f.keepAlivesSent = int(keepAliveSent.size());
    for (const auto& [id, sentAt] : keepAliveSent) {
        const auto it = answers.find(id);
        if (it == answers.end())
            continue;
        ++f.keepAlivesAnswered;
        f.keepAliveMs.push_back(msBetween(sentAt, it->second.at));
    }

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
