// The hub end to end, with the real services it wires: the real Signalling
// started by the hub from a program folder, Tessel clients as senders,
// ffmpeg as a casting peer and as the viewer of this screen, the X server
// of this run's Xvfb, the mixer playing into this run's PulseAudio sink,
// the video wall, and the AirPlay layer driven by its test driver. The
// binary runs in network and process namespaces of its own (HubTestMain).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMetaObject>
#include <QPoint>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

#include "BoardBatch.h"
#include "HubTestSupport.h"
#include "RequireTool.h"
#include "RyAirHttp.h"
#include "RyAirManager.h"
#include "RyAirObject.h"
#include "RyAirPlayLib.h"
#include "RyAirPlayTestDriver.h"
#include "RyAirSocket.h"
#include "RyAirVideoModel.h"
#include "RyBrushObject.h"
#include "RyCastOut.h"
#include "RyHttpServer.h"
#include "RyGraphicsScene.h"
#include "RyGraphicsView.h"
#include "RyVideoLayouts.h"
#include "ToneAnalysis.h"
#include "XPointer.h"

using namespace hubtest;

namespace {

// Frames the hub passed on, per wall id (any thread).
class FrameLog {
public:
    void add(const QString& id, const QByteArray& data, int width, int height)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry& e = m_entries[id];
        ++e.count;
        e.width = width;
        e.height = height;
        e.bytes = data.size();
    }
    int count(const QString& id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries[id].count;
    }
    QSize size(const QString& id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QSize(m_entries[id].width, m_entries[id].height);
    }
    int bytes(const QString& id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries[id].bytes;
    }

private:
    struct Entry {
        int count = 0;
        int width = 0;
        int height = 0;
        int bytes = 0;
    };
    std::mutex m_mutex;
    std::map<QString, Entry> m_entries;
};

QPoint pointerPosition()
{
    int x = -1, y = -1;
    hubtest::pointerPosition(&x, &y);
    return QPoint(x, y);
}

QJsonObject pointerMove(int x, int y)
{
    return QJsonObject{{"type", 2}, {"data", QJsonObject{{"x", x}, {"y", y}, {"width", 1000}, {"height", 1000}}}};
}

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::vector<std::string> ffmpegCast(const std::string& from, int base, double seconds, int frequency)
{
    const std::string t = std::to_string(seconds);
    const std::string to = std::string("rtp://") + kReceiverIp + ":";
    const std::string opts = "?pkt_size=1200&localaddr=" + from;
    return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-t", t, "-f", "lavfi", "-i",
            "testsrc2=size=320x240:rate=30", "-re", "-t", t, "-f", "lavfi", "-i",
            "sine=frequency=" + std::to_string(frequency) + ":sample_rate=48000", "-sdp_file", "/dev/null",
            "-map", "0:v", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "30",
            "-payload_type", "127", "-f", "rtp", to + std::to_string(base) + opts, "-map", "1:a", "-ac", "2",
            "-c:a", "libopus", "-b:a", "64k", "-frame_duration", "10", "-payload_type", "120", "-f", "rtp",
            to + std::to_string(base + 2) + opts};
}

// Relative power of frequency in the loudest second of the recording.
double tonePower(const std::vector<int16_t>& stereo, double frequency)
{
    const size_t window = 48000;
    double best = 0;
    for (size_t start = 0; start + window <= stereo.size() / 2; start += window / 4)
        best = std::max(best, powerAt(stereo.data() + 2 * start, window, 48000, frequency));
    return best;
}

class RyAirObjectHub : public ::testing::Test {
protected:
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(env().networkReady, "network namespaces (unshare, ip)");
        VISORRA_REQUIRE_TOOL(env().xvfbReady, "Xvfb");
        VISORRA_REQUIRE_TOOL(env().pulseReady, "pulseaudio");
        VISORRA_REQUIRE_TOOL(std::filesystem::exists(SIGNALLING_BIN), "the built Signalling");
        VISORRA_REQUIRE_TOOL(haveProgram("ffmpeg") && haveProgram("parec"), "ffmpeg and parec");
        ASSERT_TRUE(m_program.make(SIGNALLING_BIN));
        m_dir = tempDir("hub");
        ASSERT_FALSE(m_dir.empty());
        m_now = QDateTime(QDate(2024, 5, 6), QTime(10, 37, 5, 42));
    }

    void TearDown() override
    {
        m_driver.reset();
        m_wall.reset();
        m_hub.reset();
        if (!m_dir.empty())
            (void)std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    // The hub as the controller makes it, with the wall wired as the
    // controller wires it.
    void startHub()
    {
        RyAirObject::Setup setup;
        setup.programFolder = QString::fromStdString(m_program.dir());
        setup.settingsPath = QString::fromStdString(m_dir + "/setting.ini");
        setup.captureSettingsPath = QString::fromStdString(m_dir + "/RyConfig.ini");
        setup.clock = [this] { return m_now; };
        m_hub = std::make_unique<RyAirObject>(std::move(setup), nullptr);
        m_driver = std::make_unique<RyAirPlayTestDriver>(*m_hub->airPlayEngine());

        m_wall = std::make_unique<RyVideoLayouts>();
        m_wall->setModel(m_hub->videoModel());
        RyAirObject* hub = m_hub.get();
        RyVideoLayouts* wall = m_wall.get();
        QObject::connect(wall, &RyVideoLayouts::closeAllItems, hub, &RyAirObject::closeAllItems);
        QObject::connect(wall, &RyVideoLayouts::sendMediaData, hub, &RyAirObject::sendMediaStatus);
        QObject::connect(wall, &RyVideoLayouts::stopMedia, hub, &RyAirObject::sendMediaStop);
        QObject::connect(wall, &RyVideoLayouts::closeItem, hub, &RyAirObject::closeItem);
        QObject::connect(hub, &RyAirObject::yuvDataChanged, wall, &RyVideoLayouts::setYuvData,
                         Qt::DirectConnection);
        QObject::connect(hub, &RyAirObject::airVideo, wall,
                         [wall](QString userId, QString, QString path) { wall->playVideo(userId, path); });
        QObject::connect(wall, &RyVideoLayouts::existsFullScreenPlayer, hub, &RyAirObject::setExistsFullScreenPlayer);
        QObject::connect(wall, &RyVideoLayouts::updateForScreenCount, hub, &RyAirObject::setForScreenCount);
        QObject::connect(hub, &RyAirObject::receiveMediaData, wall, &RyVideoLayouts::mediaChanged);
        QObject::connect(hub, &RyAirObject::mediaStatus, hub,
                         [hub, wall](QString userId, QString) { hub->replyMediaStatus(userId, wall->mediaStatus(userId)); });
        // And a log of every frame, on the thread that emits it.
        QObject::connect(
            hub, &RyAirObject::yuvDataChanged, hub,
            [this](QString id, QByteArray data, int w, int h) { m_frames.add(id, data, w, h); }, Qt::DirectConnection);
    }

    // The room id and code from the first announcement.
    QJsonObject announcement()
    {
        AnnounceListener listener;
        EXPECT_TRUE(listener.bound());
        return listener.next(5000);
    }

    // A sender logged in, in the room, and connected (command 1) with ip.
    std::unique_ptr<Sender> connectSender(const std::string& id, const QString& ip, bool connect = true)
    {
        auto sender = std::make_unique<Sender>();
        if (!sender->login(id) || !sender->join(m_room.toStdString()))
            return nullptr;
        if (!connect)
            return sender;
        // The hub logs in two seconds after its start: ask until it answers.
        for (int i = 0; i < 20; ++i) {
            const QJsonObject reply = sender->command(own(), 1, QJsonObject(), ip);
            if (!reply.isEmpty())
                return reply.value("code").toInt() == 0 ? std::move(sender) : nullptr;
        }
        return nullptr;
    }

    bool startHubAndRoom()
    {
        startHub();
        const QJsonObject a = announcement();
        m_room = a.value("roomId").toString();
        return !m_room.isEmpty();
    }

    std::string own() const { return m_hub->protocol()->uuid().toStdString(); }

    QStringList cellIds() const
    {
        QStringList ids;
        for (const RyAirVideoInfo& c : m_hub->videoModel()->items())
            ids << c.id;
        return ids;
    }

    RyAirVideoInfo cell(const QString& id) const
    {
        for (const RyAirVideoInfo& c : m_hub->videoModel()->items())
            if (c.id == id)
                return c;
        return RyAirVideoInfo();
    }

    // Layout notices {"nums": n} that s got on channel 12, in order.
    static std::vector<int> layouts(Sender& s)
    {
        std::vector<int> out;
        for (const Sender::Message& m : s.messages(1012))
            out.push_back(parse(m.content).value("nums").toInt(-1));
        return out;
    }

    void updateCodeNow() { QMetaObject::invokeMethod(m_hub.get(), "updateCode"); }

    ProgramFolder m_program;
    std::string m_dir;
    QDateTime m_now;
    QString m_room;
    FrameLog m_frames;
    std::unique_ptr<RyAirObject> m_hub;
    std::unique_ptr<RyVideoLayouts> m_wall;
    std::unique_ptr<RyAirPlayTestDriver> m_driver;
};

TEST_F(RyAirObjectHub, StartsItsServerLogsInAnnouncesAndFollowsTheNetwork)
{
    ASSERT_TRUE(pidsOf(m_program.program()).empty());
    startHub();
    EXPECT_EQ(1u, pidsOf(m_program.program()).size()) << "the hub starts the Signalling of its folder";

    // The announcement: our id, the code read off the clock, the room and port.
    AnnounceListener listener;
    ASSERT_TRUE(listener.bound());
    const QJsonObject a = listener.next(5000);
    ASSERT_FALSE(a.isEmpty()) << "no announcement on UDP 21059";
    m_room = a.value("roomId").toString();
    EXPECT_EQ(QString::fromStdString(own()), a.value("id").toString());
    EXPECT_EQ("705042", a.value("code").toString());
    EXPECT_EQ("705042", m_hub->code());
    EXPECT_EQ(1979, a.value("port").toInt());
    EXPECT_EQ(kReceiverIp, a.value("ip").toString());
    EXPECT_EQ(36, m_room.size());
    EXPECT_EQ(kReceiverIp, m_hub->getCurrentIp().value("ip").toString());

    // Logged in and in its room: a sender there gets answers.
    auto sender = connectSender("senderA", kSenderIpA);
    ASSERT_TRUE(sender) << "the hub did not log in or open its room";

    // The code comes from the clock, not from chance.
    struct CodeCase {
        QTime time;
        const char* code;
    };
    const CodeCase cases[] = {{QTime(10, 7, 5, 42), "705042"}, {QTime(10, 0, 0, 0), "000000"},
                              {QTime(23, 59, 59, 999), "959999"}};
    for (const CodeCase& c : cases) {
        m_now = QDateTime(QDate(2024, 5, 6), c.time);
        updateCodeNow();
        EXPECT_EQ(c.code, m_hub->code()) << c.time.toString().toStdString();
        listener.drain();
        EXPECT_EQ(c.code, listener.next().value("code").toString());
    }

    // A new period: the next code comes a full period after the call.
    EXPECT_EQ(600000, m_hub->codeTimer()->interval());
    m_hub->changeFreshCodeTime(5);
    EXPECT_EQ(300000, m_hub->codeTimer()->interval());
    EXPECT_GT(m_hub->codeTimer()->remainingTime(), 299000);

    // Losing the default route stops the announcement ...
    ASSERT_EQ(0, std::system("ip route del default"));
    EXPECT_TRUE(pumpUntil([&] { return !m_hub->announcer()->isAnnouncing(); }, 5000));
    pumpFor(300);
    listener.drain();
    EXPECT_TRUE(listener.next(1000).isEmpty()) << "still announcing without a route";
    // ... and getting it back resumes it with the same room and the current code.
    m_now = QDateTime(QDate(2024, 5, 6), QTime(11, 22, 33, 444));
    updateCodeNow();
    ASSERT_EQ(0, std::system("ip route add default dev hubA"));
    const QJsonObject back = listener.next(5000);
    ASSERT_FALSE(back.isEmpty()) << "the announcement did not resume";
    EXPECT_EQ(m_room, back.value("roomId").toString());
    EXPECT_EQ("233444", back.value("code").toString());
    EXPECT_EQ(kReceiverIp, back.value("ip").toString());
}

TEST_F(RyAirObjectHub, CastsBecomeCellsWithFramesAndSoundAndTheRoomHearsTheLayout)
{
    ASSERT_TRUE(startHubAndRoom());
    auto a = connectSender("senderA", kSenderIpA);
    auto b = connectSender("senderB", kSenderIpB);
    ASSERT_TRUE(a && b);

    SinkRecorder recorder(m_dir + "/sink.raw");
    ASSERT_TRUE(recorder.start()) << "nothing recorded from the sink monitor";

    // Port bases: 10900 for the first cast, 10904 for the next.
    const QJsonObject castA = QJsonObject{{"ip", kSenderIpA}, {"airPort", 20000}, {"device", 1}, {"width", 320},
                                          {"height", 240}};
    const QJsonObject replyA = a->command(own(), 4, castA);
    ASSERT_EQ(0, replyA.value("code").toInt()) << compact(replyA).toStdString();
    EXPECT_EQ(10900, replyA.value("data").toObject().value("airPort").toInt());
    EXPECT_EQ(kReceiverIp, replyA.value("data").toObject().value("ip").toString());
    const QJsonObject replyB = b->command(own(), 4, QJsonObject{{"ip", kSenderIpB}, {"airPort", 20004}});
    EXPECT_EQ(10904, replyB.value("data").toObject().value("airPort").toInt());

    ASSERT_EQ((QStringList{"senderA", "senderB"}), cellIds());
    const RyAirVideoInfo cellA = cell("senderA");
    EXPECT_EQ(RyAirVideoInfo::Live, cellA.type);
    EXPECT_TRUE(cellA.control) << "device type 1 may be steered from its cell";
    EXPECT_EQ(320, cellA.width);
    EXPECT_EQ(240, cellA.height);
    EXPECT_FALSE(cell("senderB").control);
    // The room hears every new count; senderA joined before both casts.
    EXPECT_TRUE(a->waitFor(1012, [](const Sender::Message& m) { return parse(m.content).value("nums") == 2; }));

    // A real H.264 + Opus cast from senderA's address.
    const size_t before = recorder.bytes();
    Child cast(ffmpegCast(kSenderIpA, 10900, 3, 1000));
    EXPECT_EQ(0, cast.wait(20000)) << "ffmpeg cast failed";
    pumpFor(300);
    EXPECT_GE(m_frames.count("senderA"), 30) << "decoded frames reach the hub";
    EXPECT_EQ(QSize(320, 240), m_frames.size("senderA"));
    EXPECT_EQ(0, m_frames.count("senderB"));
    EXPECT_NE(nullptr, m_wall->cellOf("senderA")) << "the wall shows the cast";
    const std::vector<int16_t> sound = recorder.samplesSince(before);
    const double at1000 = tonePower(sound, 1000);
    EXPECT_GT(at1000, 0.001) << "the cast's tone is on the sink";
    EXPECT_GT(at1000, 20 * tonePower(sound, 1700));

    // Stop removes the cell; the room hears the new count.
    EXPECT_EQ(0, a->command(own(), 5, QJsonObject()).value("code").toInt());
    EXPECT_EQ(QStringList{"senderB"}, cellIds());
    EXPECT_TRUE(pumpUntil([&] { return m_hub->manager()->serverUsers() == QStringList{"senderB"}; }));
    EXPECT_TRUE(b->waitFor(1012, [](const Sender::Message& m) { return parse(m.content).value("nums") == 1; }));
    // The room's counts after each change (senderA may have heard 0 first,
    // when it joined after the hub).
    // senderA's last notice may still be on its way when senderB has its own.
    const auto heardByA = [&] {
        std::vector<int> heard = layouts(*a);
        if (!heard.empty() && heard.front() == 0)
            heard.erase(heard.begin());
        return heard;
    };
    pumpUntil([&] { return heardByA().size() >= 3; });
    EXPECT_EQ((std::vector<int>{1, 2, 1}), heardByA());

    // A user joining the room is told the count at once.
    auto c = connectSender("senderC", QString(), false);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->waitFor(1012, [](const Sender::Message& m) { return parse(m.content).value("nums") == 1; }));
    recorder.stop();
}

TEST_F(RyAirObjectHub, DesktopModeCastsThisScreenToTheGrantedSenderWithTheOverlay)
{
    ASSERT_TRUE(startHubAndRoom());
    auto a = connectSender("senderA", kSenderIpA);
    auto b = connectSender("senderB", kSenderIpB);
    ASSERT_TRUE(a && b);

    const int viewerPort = 22000;
    const QJsonObject granted = a->command(own(), 15, QJsonObject{{"ip", kSenderIpA}, {"airPort", viewerPort}});
    ASSERT_EQ(0, granted.value("code").toInt()) << compact(granted).toStdString();
    const int localPort = granted.value("data").toObject().value("airPort").toInt();
    EXPECT_EQ(10900, localPort);
    EXPECT_EQ(1280, granted.value("data").toObject().value("width").toInt());
    EXPECT_EQ(800, granted.value("data").toObject().value("height").toInt());

    // The viewer: ffmpeg decoding what arrives at the sender's port.
    const std::string sdp = m_dir + "/desktop.sdp";
    std::ofstream(sdp) << "v=0\r\no=- 0 0 IN IP4 " << kReceiverIp << "\r\ns=desktop\r\nc=IN IP4 " << kReceiverIp
                       << "\r\nt=0 0\r\nm=video " << viewerPort << " RTP/AVP 127\r\n"
                       << "a=rtpmap:127 H264/90000\r\na=fmtp:127 packetization-mode=1\r\n";
    Child viewer({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-protocol_whitelist",
                  "file,udp,rtp", "-i", sdp, "-frames:v", "15", "-f", "framecrc", m_dir + "/desktop.crc"});
    pumpFor(500);

    const QJsonObject start = a->command(
        own(), 6, QJsonObject{{"ip", kSenderIpA}, {"airPort", viewerPort}, {"port", localPort}});
    ASSERT_EQ(0, start.value("code").toInt()) << compact(start).toStdString();
    EXPECT_TRUE(m_hub->manager()->isSending());
    EXPECT_TRUE(m_hub->brush()->boardView()->isVisible()) << "the whiteboard overlay is shown";

    // Drawing on the overlay comes only from the sender that gets this screen.
    RyGraphicsScene* board = m_hub->brush()->boardView()->ryScene();
    ASSERT_EQ(0, b->send(own(), 1002, BoardBatch(1280, 800, "senderB").stroke({{10, 10}, {200, 200}}).bytes()));
    pumpFor(500);
    EXPECT_TRUE(board->items().isEmpty()) << "another sender drew on the overlay";
    ASSERT_EQ(0, a->send(own(), 1002, BoardBatch(1280, 800, "senderA").stroke({{10, 10}, {200, 200}}).bytes()));
    EXPECT_TRUE(pumpUntil([&] { return !board->items().isEmpty(); }, 5000)) << "the desktop user's stroke is missing";

    // While this screen goes out, nobody else gets it or the mouse.
    EXPECT_EQ(-1002, b->command(own(), 15, QJsonObject{{"ip", kSenderIpB}, {"airPort", 22100}}).value("code").toInt());
    EXPECT_EQ(-1003, b->command(own(), 8, QJsonObject()).value("code").toInt());

    EXPECT_EQ(0, viewer.wait(20000)) << "ffmpeg did not decode 15 pictures of this screen";
    std::ifstream crc(m_dir + "/desktop.crc");
    int pictures = 0;
    for (std::string line; std::getline(crc, line);)
        pictures += !line.empty() && line[0] != '#';
    EXPECT_EQ(15, pictures);

    // Asked again while it goes out: started anew, it goes on.
    EXPECT_EQ(0, a->command(own(), 6, QJsonObject{{"ip", kSenderIpA}, {"airPort", viewerPort}, {"port", localPort}})
                     .value("code")
                     .toInt());
    EXPECT_TRUE(m_hub->manager()->isSending());
    EXPECT_TRUE(m_hub->brush()->boardView()->isVisible());

    // A stop from another sender changes nothing; the desktop user's own ends it.
    EXPECT_EQ(0, b->command(own(), 7, QJsonObject()).value("code").toInt());
    EXPECT_TRUE(m_hub->manager()->isSending());
    EXPECT_EQ(0, a->command(own(), 7, QJsonObject()).value("code").toInt());
    EXPECT_FALSE(m_hub->manager()->isSending());
    EXPECT_FALSE(m_hub->brush()->boardView()->isVisible());

    // The grant ended with the stop: a start without a new grant is
    // refused, also while another sender holds the mouse.
    EXPECT_EQ(0, b->command(own(), 8, QJsonObject()).value("code").toInt());
    EXPECT_EQ(-1002, a->command(own(), 6, QJsonObject{{"ip", kSenderIpA}, {"airPort", viewerPort}, {"port", localPort}})
                         .value("code")
                         .toInt());
    EXPECT_FALSE(m_hub->manager()->isSending());
    EXPECT_FALSE(m_hub->brush()->boardView()->isVisible());
    EXPECT_EQ(0, b->command(own(), 9, QJsonObject()).value("code").toInt());

    // The next grant gets the next base.
    const QJsonObject again = b->command(own(), 15, QJsonObject{{"ip", kSenderIpB}, {"airPort", 22100}});
    EXPECT_EQ(10904, again.value("data").toObject().value("airPort").toInt());
}

// A sending object that never gets going (its capture or streams failed).
class IdleCastOut : public RyCastOut {
public:
    void start(int, int, int, int, const QString&, int, int) override { ++starts; }
    void stop() override {}
    bool isRunning() const override { return false; }
    int starts = 0;
};

// Whom this screen goes out to, as the hub reports it for the mark on the
// screen: the sender while the sending object runs for it, nobody once it
// stops, by command 7, by command 2, and at the end of the seat of a
// sender that left the room and still asked for the screen; and nobody
// when the sending object did not start.
TEST_F(RyAirObjectHub, ReportsWhomThisScreenGoesOutToWhileTheSendingObjectRuns)
{
    ASSERT_TRUE(startHubAndRoom());
    std::vector<std::pair<QString, QString>> reports;
    QObject::connect(m_hub.get(), &RyAirObject::castOutChanged,
                     [&](const QString& user, const QString& name) { reports.emplace_back(user, name); });
    using Report = std::pair<QString, QString>;
    const Report nobody;
    const Report toA("senderA", "senderA-name");
    m_hub->protocol()->setDropInterval(1500);
    auto a = connectSender("senderA", kSenderIpA);
    ASSERT_TRUE(a);
    const int viewerPort = 22000;
    auto startDesktop = [&] {
        const QJsonObject granted = a->command(own(), 15, QJsonObject{{"ip", kSenderIpA}, {"airPort", viewerPort}});
        const int localPort = granted.value("data").toObject().value("airPort").toInt();
        return a->command(own(), 6, QJsonObject{{"ip", kSenderIpA}, {"airPort", viewerPort}, {"port", localPort}})
            .value("code")
            .toInt(-99);
    };

    // 15 and 6, 6 again (started anew, still to A), then 7.
    ASSERT_EQ(0, startDesktop());
    EXPECT_TRUE(m_hub->manager()->isSending());
    EXPECT_EQ(std::vector<Report>{toA}, reports);
    const QJsonObject again = a->command(own(), 6, QJsonObject{{"ip", kSenderIpA}, {"airPort", viewerPort},
                                                               {"port", m_hub->currentPortBase()}});
    EXPECT_EQ(0, again.value("code").toInt(-99));
    EXPECT_EQ(std::vector<Report>{toA}, reports) << "a restart to the same sender is no change";
    EXPECT_EQ(0, a->command(own(), 7, QJsonObject()).value("code").toInt(-99));
    EXPECT_EQ((std::vector<Report>{toA, nobody}), reports);

    // Command 2 ends it.
    ASSERT_EQ(0, startDesktop());
    EXPECT_EQ(0, a->command(own(), 2, QJsonObject()).value("code").toInt(-99));
    EXPECT_FALSE(m_hub->manager()->isSending());
    EXPECT_EQ((std::vector<Report>{toA, nobody, toA, nobody}), reports);

    // Left the room, A asks within its seat's grace: the screen goes out
    // to it until the seat frees.
    ASSERT_EQ(0, a->command(own(), 1, QJsonObject(), kSenderIpA).value("code").toInt(-99));
    bool left = false;
    QObject::connect(m_hub.get(), &RyAirObject::userConnectedChanged,
                     [&](const QString& user, const QString&, bool connected) { left |= user == "senderA" && !connected; });
    ASSERT_TRUE(a->leaveGroup(m_room.toStdString()));
    ASSERT_TRUE(pumpUntil([&] { return left; }, 5000)) << "the receiver did not hear of the leave";
    ASSERT_EQ(0, startDesktop());
    EXPECT_TRUE(m_hub->manager()->isSending());
    EXPECT_EQ((std::vector<Report>{toA, nobody, toA, nobody, toA}), reports);
    EXPECT_TRUE(pumpUntil([&] { return !m_hub->manager()->isSending(); }, 5000))
        << "this screen still goes out after the seat freed";
    EXPECT_EQ((std::vector<Report>{toA, nobody, toA, nobody, toA, nobody}), reports);

    // A sending object that does not run: nobody is named.
    auto b = connectSender("senderB", kSenderIpB);
    ASSERT_TRUE(b);
    auto* idle = new IdleCastOut;
    m_hub->manager()->setSendingObject(idle);
    const QJsonObject granted = b->command(own(), 15, QJsonObject{{"ip", kSenderIpB}, {"airPort", viewerPort}});
    ASSERT_EQ(0, granted.value("code").toInt(-99));
    const int localPort = granted.value("data").toObject().value("airPort").toInt();
    EXPECT_EQ(0, b->command(own(), 6, QJsonObject{{"ip", kSenderIpB}, {"airPort", viewerPort}, {"port", localPort}})
                     .value("code")
                     .toInt(-99));
    EXPECT_EQ(1, idle->starts);
    EXPECT_EQ(6u, reports.size()) << "a sending object that does not run was reported: "
                                  << reports.back().first.toStdString();
}

TEST_F(RyAirObjectHub, MouseControlGoesToOneSenderAndOnlyItsInputMovesThePointer)
{
    ASSERT_TRUE(startHubAndRoom());
    auto a = connectSender("senderA", kSenderIpA);
    auto b = connectSender("senderB", kSenderIpB);
    ASSERT_TRUE(a && b);
    warpPointer(10, 10);

    EXPECT_EQ(0, a->command(own(), 8, QJsonObject()).value("code").toInt());
    EXPECT_EQ(-1003, b->command(own(), 8, QJsonObject()).value("code").toInt());
    // Neither may take this screen while the mouse is held.
    EXPECT_EQ(-1002, b->command(own(), 15, QJsonObject{{"ip", kSenderIpB}, {"airPort", 22100}}).value("code").toInt());

    // Input from another sender does nothing ...
    ASSERT_EQ(0, b->send(own(), 1001, compact(pointerMove(500, 500))));
    pumpFor(500);
    EXPECT_EQ(QPoint(10, 10), pointerPosition());
    // ... the holder's moves the pointer (scaled from 1000 x 1000 to the screen).
    ASSERT_EQ(0, a->send(own(), 1001, compact(pointerMove(500, 500))));
    EXPECT_TRUE(pumpUntil([] { return pointerPosition() == QPoint(640, 400); }, 5000)) << "pointer at "
        << pointerPosition().x() << "," << pointerPosition().y();

    // Release (9) from another sender does not count; from the holder it does.
    EXPECT_EQ(0, b->command(own(), 9, QJsonObject()).value("code").toInt());
    EXPECT_EQ(-1003, b->command(own(), 8, QJsonObject()).value("code").toInt());
    EXPECT_EQ(0, a->command(own(), 9, QJsonObject()).value("code").toInt());
    ASSERT_EQ(0, a->send(own(), 1001, compact(pointerMove(100, 100))));
    pumpFor(500);
    EXPECT_EQ(QPoint(640, 400), pointerPosition()) << "input after the release moves nothing";
    EXPECT_EQ(0, b->command(own(), 15, QJsonObject{{"ip", kSenderIpB}, {"airPort", 22100}}).value("code").toInt())
        << "the screen may be asked for again";
    EXPECT_EQ(0, b->command(own(), 8, QJsonObject()).value("code").toInt()) << "the mouse is free again";
}

TEST_F(RyAirObjectHub, AirPlayMirrorsShareTheWallAndItsSixCellLimit)
{
    ASSERT_TRUE(startHubAndRoom());
    auto a = connectSender("senderA", kSenderIpA);
    auto b = connectSender("senderB", kSenderIpB);
    ASSERT_TRUE(a && b);
    SinkRecorder recorder(m_dir + "/sink.raw");
    ASSERT_TRUE(recorder.start()) << "nothing recorded from the sink monitor";

    // senderA's device mirrors by AirPlay.
    m_driver->connect(1, kSenderIpA);
    m_driver->startRender(1);
    m_driver->flush();
    ASSERT_TRUE(pumpUntil([&] { return cellIds() == QStringList{"airplay_1"}; }));
    const RyAirVideoInfo mirror = cell("airplay_1");
    EXPECT_TRUE(mirror.airPlay);
    EXPECT_EQ(kSenderIpA, mirror.name);
    EXPECT_EQ(-1, mirror.width);
    EXPECT_TRUE(a->waitFor(1006, [](const Sender::Message& m) { return parse(m.content).value("type") == 21; }));

    // Frames and sound (a 600 Hz tone, paced like the engine).
    const size_t before = recorder.bytes();
    std::vector<short> block(960);
    int phase = 0;
    for (int n = 0; n < 150; ++n) {
        if (n % 3 == 0)
            m_driver->frame(1, 64, 48, 120, 90, 200);
        for (int i = 0; i < 480; ++i, ++phase)
            block[2 * i] = block[2 * i + 1] = short(12000 * std::sin(2 * M_PI * 600 * phase / 48000.0));
        m_driver->pcm(1, block, 2, 48000);
        pumpFor(10);
    }
    m_driver->flush();
    pumpFor(400);
    EXPECT_GE(m_frames.count("airplay_1"), 40);
    EXPECT_EQ(QSize(64, 48), m_frames.size("airplay_1"));
    EXPECT_EQ(64 * 48 * 3 / 2, m_frames.bytes("airplay_1"));
    EXPECT_NE(nullptr, m_wall->cellOf("airplay_1"));
    const std::vector<int16_t> sound = recorder.samplesSince(before);
    EXPECT_GT(tonePower(sound, 600), 0.001) << "the mirror's sound is mixed onto the sink";

    // senderA starts a cast: its mirror gives way (notice 22), the cast takes its place.
    EXPECT_EQ(0, a->command(own(), 4, QJsonObject{{"ip", kSenderIpA}, {"airPort", 20000}}).value("code").toInt());
    EXPECT_EQ(QStringList{"senderA"}, cellIds());
    EXPECT_TRUE(a->waitFor(1006, [](const Sender::Message& m) { return parse(m.content).value("type") == 22; }));

    // Fill the wall: two casts, a media file and three mirrors.
    EXPECT_EQ(0, b->command(own(), 4, QJsonObject{{"ip", kSenderIpB}, {"airPort", 20004}}).value("code").toInt());
    auto c = connectSender("senderC", "10.77.0.9");
    ASSERT_TRUE(c);
    const QString clip = QString("http://%1:1989/www/files/senderC/clip.mp4").arg(kReceiverIp);
    EXPECT_EQ(0, c->command(own(), 13, QJsonObject{{"path", clip}}).value("code").toInt());
    EXPECT_TRUE(pumpUntil([&] { return cellIds().contains("senderC"); }));
    EXPECT_EQ(RyAirVideoInfo::VideoFile, cell("senderC").type);
    for (int id = 2; id <= 4; ++id) {
        m_driver->connect(id, "10.77.0.2" + std::to_string(id));
        m_driver->startRender(id);
    }
    m_driver->flush();
    ASSERT_TRUE(pumpUntil([&] { return m_hub->videoModel()->count() == 6 && m_wall->cellCount() == 6; }))
        << cellIds().join(",").toStdString();
    ASSERT_TRUE(pumpUntil([&] { return m_hub->protocol()->isScreenFull(); }));

    // A seventh of any kind is refused.
    m_driver->connect(5, kSenderIpB);
    m_driver->startRender(5);
    m_driver->flush();
    EXPECT_TRUE(b->waitFor(1006, [](const Sender::Message& m) { return parse(m.content).value("type") == 23; }))
        << "the mirroring sender hears the wall is full";
    EXPECT_FALSE(cellIds().contains("airplay_5"));
    auto d = connectSender("senderD", "10.77.0.10");
    ASSERT_TRUE(d);
    EXPECT_EQ(-1006, d->command(own(), 4, QJsonObject{{"ip", "10.77.0.10"}, {"airPort", 20008}}).value("code").toInt());
    EXPECT_EQ(-1006, d->command(own(), 13, QJsonObject{{"path", "http://10.77.0.10/a.mp4"}}).value("code").toInt());
    EXPECT_EQ(6, m_hub->videoModel()->count());

    // Closing a mirror's cell from the wall ends that connection.
    m_hub->closeItem("airplay_2");
    EXPECT_FALSE(cellIds().contains("airplay_2"));
    EXPECT_TRUE(m_hub->airPlayEngine()->isClosed(2));
    recorder.stop();
}

TEST_F(RyAirObjectHub, ExitTellsTheRoomBeforeItsServerStops)
{
    ASSERT_TRUE(startHubAndRoom());
    auto a = connectSender("senderA", kSenderIpA);
    ASSERT_TRUE(a);
    const QString self = QString::fromStdString(own());
    ASSERT_EQ(1u, pidsOf(m_program.program()).size());

    m_driver.reset();
    m_wall.reset();
    m_hub.reset();

    EXPECT_TRUE(a->waitFor(1003, [&](const Sender::Message& m) { return parse(m.content) == QJsonObject{{"id", self}}; }))
        << "the room did not get the leave notice";
    EXPECT_TRUE(pumpUntil([&] { return pidsOf(m_program.program()).empty(); }, 5000))
        << "the hub's own Signalling still runs";
}

// The upload server serves connected senders before strangers: it learns
// of every sender's recorded address from the hub, and forgets it when the
// sender disconnects (command 2).
TEST_F(RyAirObjectHub, UploadServerFollowsTheConnectedSendersAddresses)
{
    ASSERT_TRUE(startHubAndRoom());
    RyHttpServer* uploads = m_hub->findChild<RyHttpServer*>();
    ASSERT_NE(nullptr, uploads);
    const QString at = QStringLiteral("10.77.0.50");  // not an address of this machine
    EXPECT_EQ(PeerClass::Stranger, uploads->peerOf(at));
    auto sender = connectSender("senderA", at);
    ASSERT_TRUE(sender);
    EXPECT_EQ(PeerClass::Sender, uploads->peerOf(at));
    EXPECT_EQ(PeerClass::Own, uploads->peerOf(kReceiverIp));
    sender->command(own(), 2, QJsonObject(), at);
    EXPECT_TRUE(pumpUntil([&] { return uploads->peerOf(at) == PeerClass::Stranger; }, 5000));
}

// A sender that leaves cleanly holds its seat, and the upload server
// trusts its address, through the grace; once the seat is free the
// address is a stranger's, for every one of several senders.
TEST_F(RyAirObjectHub, UploadServerForgetsASenderWhenItsSeatFrees)
{
    ASSERT_TRUE(startHubAndRoom());
    RyHttpServer* uploads = m_hub->findChild<RyHttpServer*>();
    RyAirHttp* http = m_hub->findChild<RyAirHttp*>();
    ASSERT_NE(nullptr, uploads);
    ASSERT_NE(nullptr, http);
    http->setDropInterval(1500);
    std::vector<std::unique_ptr<Sender>> senders;
    for (int i = 0; i < 3; ++i) {
        const QString at = QStringLiteral("10.77.0.%1").arg(60 + i);
        senders.push_back(connectSender("leaver" + std::to_string(i), at));
        ASSERT_TRUE(senders.back()) << i;
        EXPECT_EQ(PeerClass::Sender, uploads->peerOf(at));
    }
    for (auto& s : senders) {
        ASSERT_TRUE(s->leaveAndLogOut(m_room.toStdString()));
        s->close();
    }
    rytest::pumpFor(300);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(PeerClass::Sender, uploads->peerOf(QStringLiteral("10.77.0.%1").arg(60 + i)))
            << "trust ended within the grace";
    for (int i = 0; i < 3; ++i) {
        const QString at = QStringLiteral("10.77.0.%1").arg(60 + i);
        EXPECT_TRUE(pumpUntil([&] { return uploads->peerOf(at) == PeerClass::Stranger; }, 5000))
            << at.toStdString() << " is trusted after its seat freed";
    }
}

}  // namespace
