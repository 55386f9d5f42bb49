#pragma once
// A sender on a plain Tessel client meeting the real receiver the way a
// sender's program does: it hears the announcement, logs in to the
// receiver's server, joins its room and connects with command 1; and its
// uploads with curl from the senders' side of the veth pair.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QRegularExpression>

#include <string>
#include <vector>

#include "HubTestSupport.h"
#include "ProgramTestSupport.h"

namespace apptest {

// The receiver as the announcement tells it: its room and its own id.
struct HeardReceiver {
    QString room;
    std::string id;
    bool heard() const { return !room.isEmpty(); }
};

inline HeardReceiver hearReceiver(hubtest::AnnounceListener& announcements, int ms = 5000)
{
    const QJsonObject a = announcements.next(ms);
    return {a.value("roomId").toString(), a.value("id").toString().toStdString()};
}

// Starts the receiver's first run (with extra environment) and hears its
// announcement once it has printed its addresses; nothing heard when it
// printed none or announced nothing.
inline HeardReceiver startAndHear(Receiver& receiver, Process** run = nullptr,
                                  const std::vector<std::string>& extra = {})
{
    hubtest::AnnounceListener announcements;
    if (!announcements.bound())
        return {};
    Process* started = receiver.start({}, extra);
    if (run)
        *run = started;
    if (!receiver.waitForOutput(0, "Upload address:"))
        return {};
    return hearReceiver(announcements);
}

// Logs in (the receiver's server may still be starting) and joins the room.
inline bool enterRoom(hubtest::Sender& sender, const HeardReceiver& receiver, const std::string& name = "senderA")
{
    if (!pumpUntil([&] { return sender.login(name); }, 30000))
        return false;
    // A join asked of a server still busy with its start can go unanswered
    // on a loaded machine, and one asked before the receiver has opened its
    // room is refused: it is asked again, as a sender would, for a while.
    QElapsedTimer asking;
    asking.start();
    do {
        if (sender.join(receiver.room.toStdString()))
            return true;
        pumpFor(200);
    } while (asking.elapsed() < 30000);
    return false;
}

// Asks until the receiver answers: right after its start it may not have
// joined its room yet, and then a command goes unanswered.
template <typename Ask>
QJsonObject firstAnswer(Ask ask)
{
    QJsonObject answer;
    for (int i = 0; i < 20 && answer.isEmpty(); ++i)
        answer = ask();
    return answer;
}

// Enters the room and connects (command 1) from the senders' address; the
// receiver's answer.
inline QJsonObject connectToReceiver(hubtest::Sender& sender, const HeardReceiver& receiver,
                                     const std::string& name = "senderA")
{
    if (!enterRoom(sender, receiver, name))
        return QJsonObject{{"test", "no login to the receiver's server"}};
    return firstAnswer([&] { return sender.command(receiver.id, 1, QJsonObject(), kSenderIp); });
}

// Logs sender in as name and registers it from address (command 1); the
// answer, or a "test" key when the login failed.
inline QJsonObject seatFrom(hubtest::Sender& sender, const HeardReceiver& receiver, const std::string& name,
                            const std::string& address)
{
    if (!enterRoom(sender, receiver, name))
        return QJsonObject{{"test", "no login to the receiver's server"}};
    return firstAnswer(
        [&] { return sender.command(receiver.id, 1, QJsonObject(), QString::fromStdString(address)); });
}

// A program test whose sender uploads with curl.
class UploadProgramTest : public ProgramTest {
protected:
    void SetUp() override { setUpNeeding("curl"); }
};

// A program test whose sender casts with ffmpeg.
class CastProgramTest : public ProgramTest {
protected:
    void SetUp() override { setUpNeeding("ffmpeg"); }
};

inline std::string text(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// Starts the receiver's first run, hears it, waits for its main window and
// connects sender to it (as senderA); under ASSERT_NO_FATAL_FAILURE.
inline void startShownAndConnect(Receiver& receiver, hubtest::Sender& sender, HeardReceiver& heard,
                                 Process** run = nullptr, const std::vector<std::string>& extra = {})
{
    heard = startAndHear(receiver, run, extra);
    ASSERT_TRUE(heard.heard()) << "no announcement heard";
    ASSERT_TRUE(pumpUntil([] { return mainWindowShown(grabScreen()); }, 15000));
    const QJsonObject connect = connectToReceiver(sender, heard);
    ASSERT_EQ(0, connect.value("code").toInt(-99)) << text(connect);
}

// ---- a cast from the sender ----

// What a PC (device 1) asks for when it casts a 320 x 240 picture, its
// own ports from airPort on.
inline QJsonObject castRequest(int airPort = 20000)
{
    return QJsonObject{{"ip", kSenderIp}, {"airPort", airPort}, {"device", 1}, {"width", 320}, {"height", 240}};
}

// Asks the receiver for that cast (command 4) from the senders' address;
// its answer.
inline QJsonObject askToCast(hubtest::Sender& sender, const std::string& receiverId, int airPort = 20000)
{
    return sender.command(receiverId, 4, castRequest(airPort), kSenderIp);
}

// The receiver's base port in its answer to a cast request (0 without).
inline int castBase(const QJsonObject& reply)
{
    return reply.value("data").toObject().value("airPort").toInt();
}

// A video-only ffmpeg cast of the test pattern, 320 x 240, from the
// senders' address to the receiver's base.
inline std::vector<std::string> videoCast(int base, double seconds)
{
    const std::string t = std::to_string(seconds);
    return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-t", t, "-f", "lavfi", "-i",
            "testsrc2=size=320x240:rate=30", "-sdp_file", "/dev/null", "-c:v", "libx264", "-preset", "ultrafast",
            "-tune", "zerolatency", "-g", "30", "-payload_type", "127", "-f", "rtp",
            std::string("rtp://") + kReceiverIp + ":" + std::to_string(base) + "?pkt_size=1200&localaddr=" + kSenderIp};
}

// An ffmpeg cast of source (a lavfi graph) with its sound, a 1 kHz tone,
// from the address from to the receiver's base, for seconds. Under the
// given stream id (the sound's is one more) when ssrc is not negative, else
// under ids ffmpeg picks.
inline std::vector<std::string> castWithSound(int base, double seconds,
                                              const std::string& source = "testsrc2=size=320x240:rate=30",
                                              const char* from = kSenderIp, long ssrc = -1)
{
    const std::string t = std::to_string(seconds);
    const std::string to = std::string("rtp://") + kReceiverIp + ":";
    const std::string opts = std::string("?pkt_size=1200&localaddr=") + from;
    std::vector<std::string> video = {"-payload_type", "127"};
    std::vector<std::string> sound = {"-payload_type", "120"};
    if (ssrc >= 0) {
        video.insert(video.end(), {"-ssrc", std::to_string(ssrc)});
        sound.insert(sound.end(), {"-ssrc", std::to_string(ssrc + 1)});
    }
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-t", t,
                                     "-f", "lavfi", "-i", source, "-re", "-t", t, "-f", "lavfi", "-i",
                                     "sine=frequency=1000:sample_rate=48000", "-sdp_file", "/dev/null", "-map", "0:v",
                                     "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "30"};
    argv.insert(argv.end(), video.begin(), video.end());
    argv.insert(argv.end(), {"-f", "rtp", to + std::to_string(base) + opts, "-map", "1:a", "-ac", "2", "-c:a",
                             "libopus", "-b:a", "64k", "-frame_duration", "10"});
    argv.insert(argv.end(), sound.begin(), sound.end());
    argv.insert(argv.end(), {"-f", "rtp", to + std::to_string(base + 2) + opts});
    return argv;
}

// The last rectangle of a cast's picture on the screen that run n of the
// receiver logged ("videoRect ========== QRect(x,y wxh)"); empty before
// the first.
inline QRect lastLoggedPicture(const Receiver& receiver, int n = 0)
{
    static const QRegularExpression logged("videoRect ========== QRect\\((\\d+),(\\d+) (\\d+)x(\\d+)\\)");
    QRect video;
    QRegularExpressionMatchIterator it = logged.globalMatch(receiver.stderrOf(n));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        video = QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    }
    return video;
}

// ---- remote input the receiver sends ----

// The point of a pointer message's data: x, y and the picture's width and
// height they are on.
inline QJsonObject pointerPosition(const QJsonObject& data)
{
    QJsonObject p;
    for (const char* key : {"x", "y", "width", "height"})
        p.insert(key, data.value(key));
    return p;
}

// Channel-1 messages that reached the sender, from index from on.
inline std::vector<QJsonObject> inputSince(hubtest::Sender& sender, size_t from)
{
    std::vector<QJsonObject> out;
    const auto all = sender.messages(1001);
    for (size_t i = from; i < all.size(); ++i)
        out.push_back(hubtest::parse(all[i].content));
    return out;
}

// Waits up to 5 s for a channel-1 message of type after index from; an
// empty object when none came.
inline QJsonObject waitForInput(hubtest::Sender& sender, size_t from, int type)
{
    QJsonObject found;
    pumpUntil(
        [&] {
            for (const QJsonObject& m : inputSince(sender, from))
                if (m.value("type").toInt() == type) {
                    found = m;
                    return true;
                }
            return false;
        },
        5000);
    return found;
}

// An upload with curl as the sender's program makes it: the reply's JSON,
// or {"curl": exit code} when curl failed.
inline QJsonObject uploadWithCurl(const QString& userId, const QString& file, const char* from = kSenderIp)
{
    QByteArray out;
    const int code = runProgram({"curl", "-s", "--max-time", "10", "--interface", from, "-F",
                                 "userId=" + userId.toStdString(), "-F", "file=@" + file.toStdString(),
                                 std::string("http://") + kReceiverIp + ":1989/file"},
                                &out);
    if (code != 0)
        return QJsonObject{{"curl", code}};
    return QJsonDocument::fromJson(out).object();
}

// The url of the first file in an upload's reply.
inline QString uploadedUrl(const QJsonObject& reply)
{
    return reply.value("data").toArray().at(0).toObject().value("url").toString();
}

}  // namespace apptest
