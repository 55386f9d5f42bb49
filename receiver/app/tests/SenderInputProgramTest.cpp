// What a sender hands the real Visorra program, seen from outside: paths
// it asks to have played, files it uploads (a playlist in disguise, a
// picture that declares 30000 x 30000 pixels), uploads from senders that
// are not connected or not where they said, and a nick name written as
// markup, which the wall shows as the characters it is.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include "HubTestSupport.h"
#include "CountingListener.h"
#include "OpenWatch.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"

namespace {

using namespace apptest;

// A second address of the senders' side, for uploads from elsewhere.
const char* const kOtherIp = "10.66.0.3";

QJsonObject parse(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool ffmpeg(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, nullptr, 60000) == 0;
}

// A sender whose requests carry the nick name it chose.
class NamedSender : public hubtest::Sender {
public:
    QJsonObject ask(const std::string& to, int type, const QJsonObject& data, const QString& nick)
    {
        QJsonObject request{{"type", type},
                            {"userId", QString::fromStdString(m_self)},
                            {"nickName", nick},
                            {"id", QString("n%1").arg(++m_asked)},
                            {"data", data},
                            {"ip", kSenderIp}};
        const QString id = request.value("id").toString();
        if (send(to, 1005, QJsonDocument(request).toJson(QJsonDocument::Compact)) != 0)
            return QJsonObject();
        QJsonObject reply;
        pumpUntil([&] {
            for (const Message& m : messages(1006))
                if (parse(m.content).value("id").toString() == id) {
                    reply = parse(m.content);
                    return true;
                }
            return false;
        });
        return reply;
    }
    // The most cells a layout notice {"nums"} told of so far.
    int mostCells()
    {
        int most = 0;
        for (const Message& m : messages(1012))
            most = std::max(most, parse(m.content).value("nums").toInt());
        return most;
    }

private:
    int m_asked = 0;
};

class SenderInput : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (setUpStopped())
            return;
        VISORRA_REQUIRE_TOOL(haveProgram("curl") && haveProgram("ffmpeg"), "curl and ffmpeg");
        m_tmp = makeTempDir("senderin");
        ASSERT_FALSE(m_tmp.isEmpty());
    }
    void TearDown() override
    {
        if (m_sender)
            m_sender->close();
        m_sender.reset();
        ProgramTest::TearDown();
        QDir(m_tmp).removeRecursively();
    }

    // Starts the receiver and connects senderA with the given nick name.
    void startAndConnect(const QString& nick)
    {
        const HeardReceiver heard = startAndHear(*m_receiver, &m_process);
        ASSERT_TRUE(heard.heard()) << "no announcement heard";
        m_heard = heard;
        m_own = heard.id;
        ASSERT_TRUE(pumpUntil([] { return mainWindowShown(grabScreen()); }, 15000));
        m_sender = std::make_unique<NamedSender>();
        ASSERT_TRUE(enterRoom(*m_sender, heard)) << "no login";
        const QJsonObject connect = firstAnswer([&] { return m_sender->ask(m_own, 1, QJsonObject(), nick); });
        ASSERT_EQ(0, connect.value("code").toInt(-99)) << text(connect);
    }
    QJsonObject ask(int type, const QJsonObject& data, const QString& nick = "A")
    {
        return m_sender->ask(m_own, type, data, nick);
    }
    QString own(const QString& name) const { return m_receiver->filesFolder() + "/senderA/" + name; }

    // The cells of the wall as a sender that joins the room now is told.
    int cellsToldToANewcomer()
    {
        NamedSender late;
        if (!enterRoom(late, m_heard, "senderLate"))
            return -1;
        int cells = -1;
        pumpUntil([&] {
            const auto told = late.messages(1012);
            if (!told.empty())
                cells = parse(told.front().content).value("nums").toInt(-1);
            return !told.empty();
        });
        late.close();
        return cells;
    }

    std::unique_ptr<NamedSender> m_sender;
    HeardReceiver m_heard;
    Process* m_process = nullptr;
    std::string m_own;
    QString m_tmp;
};

// 12 and 13 with a path the sender may not play are refused, and no cell
// takes a place on the wall; a playlist saved as clip.mp4 in the sender's
// own folder is not opened as a playlist: nothing it names is opened or
// fetched. Uploads from a sender that is not connected, or from another
// address than the one it connected from, are refused with their reason.
TEST_F(SenderInput, MediaPathsPlaylistsAndUploadsAreHeldToTheSendersOwn)
{
    ASSERT_NO_FATAL_FAILURE(startAndConnect("A"));

    // Uploads: a stranger, and senderA from elsewhere.
    writeText(m_tmp + "/note.txt", "a note\n");
    EXPECT_EQ(compact(uploadWithCurl("nobody", m_tmp + "/note.txt")),
              R"({"code":-1,"msg":"sender is not connected"})");
    ASSERT_TRUE(rytest::runQuiet(std::string("ip addr add ") + kOtherIp + "/24 dev vsB"));
    EXPECT_EQ(compact(uploadWithCurl("senderA", m_tmp + "/note.txt", kOtherIp)),
              R"({"code":-1,"msg":"sender address does not match"})");
    rytest::runQuiet(std::string("ip addr del ") + kOtherIp + "/24 dev vsB");
    EXPECT_FALSE(QFile::exists(own("note.txt")));
    EXPECT_TRUE(m_receiver->waitForLog(0, "upload refused, sender not connected", 3000));
    EXPECT_TRUE(m_receiver->waitForLog(0, "upload refused, sender at another address", 3000));

    // Paths that are not the sender's received files.
    writeText(m_receiver->filesFolder() + "/senderB/other.mp4", "not senderA's");
    ASSERT_TRUE(QDir().mkpath(m_receiver->filesFolder() + "/senderA"));
    ASSERT_EQ(0, ::symlink("/etc/passwd", QFile::encodeName(own("link.mp4")).constData()));
    const QString refusals[] = {
        "/etc/passwd",
        "file:///etc/passwd",
        m_receiver->filesFolder() + "/senderB/other.mp4",
        m_receiver->filesFolder() + "/senderA/../senderB/other.mp4",
        own("link.mp4"),
        QString("http://%1:1989/www/files/senderB/other.mp4").arg(kReceiverIp),
        QString("http://%1:8000/clip.mp4").arg(kSenderIp),
    };
    for (const QString& path : refusals) {
        for (int type : {12, 13}) {
            SCOPED_TRACE(path.toStdString() + " " + std::to_string(type));
            const QJsonObject reply = ask(type, QJsonObject{{"path", path}});
            EXPECT_EQ(-1, reply.value("code").toInt(-99)) << compact(reply).toStdString();
            EXPECT_EQ("path is not a received file of this sender", reply.value("msg").toString());
        }
    }
    // Every refusal was answered; the wall as it is now is told to whoever
    // joins the room.
    EXPECT_EQ(0, cellsToldToANewcomer()) << "a refused path took a cell";
    EXPECT_EQ(0, m_sender->mostCells()) << "a refused path took a cell";

    // An HLS playlist under a media name, in the sender's own folder, that
    // names a clip outside the folder and a server on the LAN.
    const QString outside = m_tmp + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "1", "-c:v", "libx264",
                        "-preset", "ultrafast", "-f", "mpegts", (outside + "/seg.ts").toStdString()}));
    CountingListener lan(kSenderIp);
    ASSERT_GT(lan.port(), 0);
    writeText(m_tmp + "/clip.mp4",
              "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n" +
                  QFile::encodeName(outside + "/seg.ts") + "\n#EXTINF:1.0,\nhttp://" + kSenderIp + ":" +
                  QByteArray::number(lan.port()) + "/seg.ts\n#EXT-X-ENDLIST\n");
    const QJsonObject up = uploadWithCurl("senderA", m_tmp + "/clip.mp4");
    ASSERT_EQ(0, up.value("code").toInt(-99)) << compact(up).toStdString();
    ASSERT_TRUE(QFile::exists(own("clip.mp4")));
    OpenWatch watch(outside);
    ASSERT_TRUE(watch.valid());

    // Played by its path and by its upload URL, on the sender's play control.
    for (const QString& path : {own("clip.mp4"), uploadedUrl(up)}) {
        SCOPED_TRACE(path.toStdString());
        const QJsonObject reply = ask(13, QJsonObject{{"path", path}});
        ASSERT_EQ(0, reply.value("code").toInt(-99)) << compact(reply).toStdString();
        // The reply comes once the wall's cell has taken the path (the
        // command is handled in one go on the receiver's main thread), and
        // the play control follows it from the same sender.
        const QByteArray play = QJsonDocument(QJsonObject{
            {"type", 0}, {"data", QJsonObject{{"path", path}, {"playtime", 0}, {"totaltime", 0}}}})
                                    .toJson(QJsonDocument::Compact);
        const int errors = m_receiver->stderrOf(0).count("player error ====");
        ASSERT_EQ(0, m_sender->send(m_own, 1009, play));
        EXPECT_TRUE(pumpUntil([&] { return m_receiver->stderrOf(0).count("player error ====") > errors; }, 10000))
            << "the playlist was not refused";
    }
    // The player reads the list before it refuses it: once both refusals
    // are logged, whatever it would have opened or fetched has been.
    EXPECT_EQ(0, watch.opens()) << "a file the playlist names outside the folder was opened";
    EXPECT_EQ(0, lan.accepted()) << "a URL the playlist names was fetched";
    EXPECT_TRUE(m_process->running());
}

// A picture that declares 30000 x 30000 pixels in a few hundred bytes is
// refused (no thumbnail, logged) while the other picture of the same
// command shows, and the receiver stays responsive.
TEST_F(SenderInput, APictureDeclaringThirtyThousandSquaredIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(startAndConnect("A"));
    // 8-bit grey, a single row of data after the header.
    auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xff);
        return b;
    };
    auto crc = [](const QByteArray& bytes) {
        quint32 c = 0xffffffffu;
        for (const char ch : bytes) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray body = QByteArray(type) + data;
        return be32(quint32(data.size())) + body + be32(crc(body));
    };
    QByteArray ihdr = be32(30000) + be32(30000);
    ihdr.append(char(8)).append(QByteArray(4, '\0'));
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", ihdr) +
                           chunk("IDAT", qCompress(QByteArray(65, '\0')).mid(4)) + chunk("IEND", QByteArray());
    ASSERT_LT(png.size(), 1000);
    writeText(m_tmp + "/huge.png", png);
    QImage green(400, 300, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    ASSERT_TRUE(green.save(m_tmp + "/green.png"));

    const QJsonObject hugeUp = uploadWithCurl("senderA", m_tmp + "/huge.png");
    const QJsonObject greenUp = uploadWithCurl("senderA", m_tmp + "/green.png");
    ASSERT_EQ(0, hugeUp.value("code").toInt(-99));
    ASSERT_EQ(0, greenUp.value("code").toInt(-99));
    const QJsonObject pics{{"pixs", QJsonArray{QJsonObject{{"url", uploadedUrl(hugeUp)}, {"name", "huge.png"}},
                                               QJsonObject{{"url", uploadedUrl(greenUp)}, {"name", "green.png"}}}}};
    EXPECT_EQ(0, ask(10, pics).value("code").toInt(-99));
    EXPECT_TRUE(m_receiver->waitForLog(0, "picture refused, too large", 20000));
    auto greenPixels = [] {
        return countPixels(grabScreen(), kMainWindow, [](QRgb c) { return near(c, 0, 200, 0, 30); });
    };
    EXPECT_TRUE(pumpUntil([&] { return greenPixels() > 3000; }, 20000)) << "the other picture does not show";
    EXPECT_TRUE(pumpUntil([&] { return QFile::exists(own("green_ryp.png")); }, 20000));
    EXPECT_FALSE(QFile::exists(own("huge_ryp.png")));
    // Still answering.
    EXPECT_EQ(0, ask(3, QJsonObject()).value("code").toInt(-99));
    EXPECT_TRUE(m_process->running());
}

// A nick name written as markup is shown on the wall as the characters it
// is: a <font size=7> does not make it huge, an <img> of a local picture
// is not drawn.
TEST_F(SenderInput, AMarkupNickNameShowsLiterallyOnTheWall)
{
    // The picture the name names: pure red.
    QImage red(120, 120, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(m_tmp + "/red.png"));
    const QString nick = "<font size=7>WWWW</font><img src=\"" + m_tmp + "/red.png\">";
    ASSERT_NO_FATAL_FAILURE(startAndConnect(nick));

    // A cast of a plain blue picture.
    const QJsonObject reply = m_sender->ask(m_own, 4, castRequest(), nick);
    ASSERT_EQ(0, reply.value("code").toInt(-99)) << compact(reply).toStdString();
    const int base = reply.value("data").toObject().value("airPort").toInt();
    const std::string to = std::string("rtp://") + kReceiverIp + ":" + std::to_string(base) +
                           "?pkt_size=1200&localaddr=" + kSenderIp;
    Process caster;
    ASSERT_TRUE(caster.start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-t", "8", "-f",
                              "lavfi", "-i", "color=c=0x0000ff:size=320x240:rate=30", "-c:v", "libx264", "-preset",
                              "ultrafast", "-tune", "zerolatency", "-g", "30", "-payload_type", "127", "-sdp_file",
                              "/dev/null", "-f", "rtp", to},
                             {}, "/dev/null", (m_tmp + "/ffmpeg.txt").toStdString()));
    // The band above the main window, where the cell's name label sits
    // (the code window takes the top right corner).
    const QRect band(0, 0, 900, kMainWindow.top() - 2);
    const auto blue = [](QRgb c) { return near(c, 0, 0, 255, 60); };
    ASSERT_TRUE(pumpUntil([&] { return countPixels(grabScreen(), band, blue) > band.width() * band.height() / 3; },
                          10000))
        << "the cast does not show";

    // White text of the label: its rows and columns, on the first grab
    // that shows it.
    QImage screen;
    int top = -1, bottom = -1, left = -1, right = -1;
    pumpUntil(
        [&] {
            screen = grabScreen();
            top = bottom = left = right = -1;
            for (int y = band.top(); y <= band.bottom(); ++y)
                for (int x = band.left(); x <= band.right(); ++x) {
                    const QRgb c = screen.pixel(x, y);
                    if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200) {
                        top = top < 0 ? y : top;
                        bottom = y;
                        left = left < 0 ? x : std::min(left, x);
                        right = std::max(right, x);
                    }
                }
            return top >= 0;
        },
        5000);
    ASSERT_GE(top, 0) << "no name label on the wall";
    EXPECT_EQ(0, countPixels(screen, band, [](QRgb c) { return near(c, 255, 0, 0, 40); }))
        << "the picture the name names is drawn";
    EXPECT_LT(bottom - top, 24) << "the name is drawn at markup size";
    // The literal text is long: 40-odd characters at 16 px.
    EXPECT_GT(right - left, 250) << "the markup itself is not shown";
    caster.kill(SIGKILL);
}

}  // namespace
