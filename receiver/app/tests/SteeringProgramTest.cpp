// Remote input in the real Visorra program: the room steers a sender's PC
// from that sender's cell on the wall (local pointer, wheel and keys go out
// as channel-1 messages, the sender's cursor shape is shown over the cell),
// and the pointer moves of the sender that holds this machine's mouse land
// on the screen's geometry of the moment, also after the screen changed.
// Floods of cursor shapes, for the cell and from users without one, leave
// the room answering with the newest shape shown.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "HubTestSupport.h"
#include "ProgramTestFlood.h"
#include "ProgramTestHeld.h"
#include "ProgramTestInput.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"
#include "X11CursorNames.h"

namespace {

using namespace apptest;

// The size the test's X server was started with (ProgramTestMain.cpp).
constexpr int kStartW = 3840;
constexpr int kStartH = 2160;

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QPoint pointer()
{
    int x = -1, y = -1;
    pointerAt(&x, &y);
    return QPoint(x, y);
}

RemoteInput::CursorKind cursorShown()
{
    return X11CursorNames::shapeForName(cursorName().c_str());
}

class VisorraRemoteInput : public CastProgramTest {
protected:
    void SetUp() override
    {
        CastProgramTest::SetUp();
        if (setUpStopped())
            return;
        VISORRA_REQUIRE_TOOL(QDir("/usr/share/icons/Adwaita/cursors").exists(), "the Adwaita cursor theme");
    }

    void TearDown() override
    {
        m_sender.reset();
        ProgramTest::TearDown();
        if (m_modeChanged) {
            EXPECT_TRUE(restoreOutput(kStartW, kStartH, kScreenW, kScreenH)) << "the screen was not restored";
        }
    }

    // Starts the receiver (its cursors named after a theme's files, which
    // XFixes reports) and connects senderA to it (command 1).
    void startAndConnect()
    {
        const HeardReceiver heard =
            startAndHear(*m_receiver, &m_run, {"XCURSOR_THEME=Adwaita", "XCURSOR_PATH=/usr/share/icons"});
        ASSERT_TRUE(heard.heard()) << "no announcement heard";
        m_heard = heard;
        m_own = heard.id;
        m_sender = std::make_unique<hubtest::Sender>();
        const QJsonObject connect = connectToReceiver(*m_sender, heard);
        ASSERT_EQ(0, connect.value("code").toInt(-99)) << text(connect);
    }

    std::vector<QJsonObject> inputSince(size_t from) { return apptest::inputSince(*m_sender, from); }
    QJsonObject waitForInput(size_t from, int type) { return apptest::waitForInput(*m_sender, from, type); }

    std::unique_ptr<hubtest::Sender> m_sender;
    HeardReceiver m_heard;
    Process* m_run = nullptr;
    std::string m_own;
    bool m_modeChanged = false;
};

TEST_F(VisorraRemoteInput, TheRoomSteersASenderFromItsCellAndSeesTheSendersCursor)
{
    ASSERT_NO_FATAL_FAILURE(startAndConnect());
    Receiver& r = *m_receiver;
    const QString tmp = makeTempDir("steer");

    // A cast from a PC (device 1), which lets the room steer it.
    const QJsonObject reply = askToCast(*m_sender, m_own);
    ASSERT_EQ(0, reply.value("code").toInt(-99)) << compact(reply).toStdString();
    Process ffmpeg;
    ASSERT_TRUE(ffmpeg.start(videoCast(castBase(reply), 4), {}, "/dev/null", (tmp + "/ffmpeg.txt").toStdString()));

    // The cell hands remote input where the picture lies in it, once the
    // first frames are drawn (before them, the whole cell); the one cell
    // fills the wall, the 4:3 picture its height.
    const double pictureWidth = kScreenH * 320.0 / 240.0;
    QRect video;
    ASSERT_TRUE(pumpUntil(
        [&] {
            video = lastLoggedPicture(r);
            return std::abs(video.width() - pictureWidth) <= 2.0;
        },
        15000))
        << "no picture in the cell, last rectangle " << video.x() << "," << video.y() << " " << video.width() << "x"
        << video.height();
    EXPECT_NEAR(kScreenH, video.height(), 2);

    // A point of the picture beside the main window, away from the
    // cell's buttons and name.
    const QPoint at(kMainWindow.left() - 80, kScreenH / 2);
    ASSERT_TRUE(video.contains(at) && !kMainWindow.contains(at));
    const QJsonObject expected{{"x", at.x() - video.left()}, {"y", at.y() - video.top()},
                               {"width", video.width()}, {"height", video.height()}};

    // The pointer enters the cell and moves over it.
    size_t mark = m_sender->count(1001);
    pointerTo(at.x() - 5, at.y());
    pumpFor(100);
    pointerTo(at.x(), at.y());
    const QJsonObject move = waitForInput(mark, 2);
    ASSERT_FALSE(move.isEmpty()) << "no pointer move reached the sender";
    EXPECT_EQ("senderA", move.value("id").toString());
    EXPECT_EQ(QString::fromStdString(m_own), move.value("senderId").toString());
    pumpUntil([&] { return pointerPosition(inputSince(mark).back().value("data").toObject()) == expected; }, 3000);

    // A left press and release at that point, as channel-1 messages 1 and 3.
    mark = m_sender->count(1001);
    pressButton(1, true);
    pumpFor(50);
    pressButton(1, false);
    const QJsonObject press = waitForInput(mark, 1);
    const QJsonObject release = waitForInput(mark, 3);
    ASSERT_FALSE(press.isEmpty()) << "the press did not reach the sender";
    ASSERT_FALSE(release.isEmpty()) << "the release did not reach the sender";
    for (const QJsonObject& m : {press, release}) {
        EXPECT_EQ("senderA", m.value("id").toString());
        EXPECT_EQ(QString::fromStdString(m_own), m.value("senderId").toString());
        const QJsonObject data = m.value("data").toObject();
        EXPECT_EQ(expected, pointerPosition(data)) << compact(m).toStdString();
        EXPECT_EQ(1, data.value("button").toInt()) << compact(m).toStdString();
    }

    // One notch of the wheel down.
    mark = m_sender->count(1001);
    pressButton(5, true);
    pressButton(5, false);
    const QJsonObject wheel = waitForInput(mark, 4);
    ASSERT_FALSE(wheel.isEmpty()) << "the wheel did not reach the sender";
    EXPECT_EQ(0, wheel.value("data").toObject().value("x").toInt());
    EXPECT_EQ(-120, wheel.value("data").toObject().value("y").toInt());
    EXPECT_EQ(video.width(), wheel.value("data").toObject().value("width").toInt());

    // A key, once the click put the focus on the cell.
    mark = m_sender->count(1001);
    pressKey("a", true);
    pumpFor(30);
    pressKey("a", false);
    const QJsonObject keyDown = waitForInput(mark, 6);
    const QJsonObject keyUp = waitForInput(mark, 5);
    ASSERT_FALSE(keyDown.isEmpty()) << "the key press did not reach the sender";
    ASSERT_FALSE(keyUp.isEmpty()) << "the key release did not reach the sender";
    EXPECT_EQ(0x41, keyDown.value("data").toObject().value("key").toInt());
    EXPECT_EQ(0x41, keyUp.value("data").toObject().value("key").toInt());

    // The sender's cursor shapes are shown over its cell: a pointing hand,
    // then an I-beam.
    EXPECT_NE(RemoteInput::CursorKind::PointingHand, cursorShown()) << cursorName();
    const struct {
        int code;
        RemoteInput::CursorKind shown;
    } shapes[] = {{13, RemoteInput::CursorKind::PointingHand}, {4, RemoteInput::CursorKind::IBeam}};
    for (const auto& s : shapes) {
        const QJsonObject shape{{"type", 14},
                                {"data", QJsonObject{{"cursor", s.code}}},
                                {"id", QString::fromStdString(m_own)},
                                {"senderId", "senderA"}};
        ASSERT_EQ(0, m_sender->send(m_own, 1001, compact(shape)));
        EXPECT_TRUE(pumpUntil([&] { return cursorShown() == s.shown; }, 5000))
            << "cursor " << s.code << " not shown over the cell, the X cursor is \"" << cursorName() << "\"";
    }

    // Beside the wall's cell, over the floating code window (which stays
    // above the wall at the top right), the room's own cursor.
    pointerTo(kScreenW - 40 - 130, 45);
    EXPECT_TRUE(pumpUntil([] { return cursorShown() == RemoteInput::CursorKind::Arrow; }, 5000)) << cursorName();

    EXPECT_EQ(0, ffmpeg.wait(20000)) << qPrintable(readText(tmp + "/ffmpeg.txt"));
    QDir(tmp).removeRecursively();
}

// The steered sender sends 20,000 cursor shapes and a user of the room
// without a cell as many; a second sender keeps alive meanwhile. Its
// keep-alives stay fast, and the newest shape of the cell's sender shows.
TEST_F(VisorraRemoteInput, FloodsOfCursorShapesLeaveTheRoomAnsweringAndTheNewestShown)
{
    ASSERT_NO_FATAL_FAILURE(startAndConnect());
    const QString tmp = makeTempDir("shapes");
    const QJsonObject reply = askToCast(*m_sender, m_own);
    ASSERT_EQ(0, reply.value("code").toInt(-99)) << compact(reply).toStdString();
    Process ffmpeg;
    ASSERT_TRUE(ffmpeg.start(videoCast(castBase(reply), 12), {}, "/dev/null", (tmp + "/ffmpeg.txt").toStdString()));
    QRect video;
    ASSERT_TRUE(pumpUntil(
        [&] {
            video = lastLoggedPicture(*m_receiver);
            return video.width() > 100;
        },
        15000))
        << "no picture in the cell";
    const QPoint at(kMainWindow.left() - 80, kScreenH / 2);
    ASSERT_TRUE(video.contains(at) && !kMainWindow.contains(at));
    pointerTo(at.x() - 5, at.y());
    pumpFor(100);
    pointerTo(at.x(), at.y());

    TimedSender bystander, stranger;
    ASSERT_EQ(0, connectToReceiver(bystander, m_heard, "bystander").value("code").toInt(-99));
    ASSERT_TRUE(enterRoom(stranger, m_heard, "stranger"));
    KeepAliveWatcher keeper(bystander, m_own, 20);
    const auto shape = [&](int code, const char* from) {
        return compact(QJsonObject{{"type", 14},
                                   {"data", QJsonObject{{"cursor", code}}},
                                   {"id", QString::fromStdString(m_own)},
                                   {"senderId", from}});
    };
    CursorChangeCounter changes;
    ASSERT_TRUE(changes.ready());
    size_t busy = 0;
    for (int i = 0; i < 20000; ++i) {
        // The main thread is kept busy meanwhile (keep-alive requests).
        if (i % 10 == 0) {
            ASSERT_TRUE(stranger.sendCommand(m_own, 3, QString("busy-%1").arg(i), QJsonObject()));
            ++busy;
        }
        ASSERT_EQ(0, stranger.send(m_own, 1001, shape(13, "stranger")));
        ASSERT_EQ(0, m_sender->send(m_own, 1001, shape(i == 19999 ? 4 : (i % 2 ? 13 : 2), "senderA")));
        // Now and then the flood lets the receiver's reading catch up, so
        // that what the server holds for it stays far below the bound at
        // which the server ends a connection that reads too slowly, also
        // on a machine whose cores are all taken.
        if (i % 1000 == 999) {
            ASSERT_TRUE(pumpUntil([&] { return stranger.arrived("busy-") >= busy; }, 20000))
                << stranger.arrived("busy-") << " of " << busy << " requests answered";
        }
    }
    EXPECT_TRUE(pumpUntil([] { return cursorShown() == RemoteInput::CursorKind::IBeam; }, 10000))
        << "the newest shape is not shown over the cell, the X cursor is \"" << cursorName() << "\"";
    // Shapes that arrive while the cell has not shown the one before merge
    // into the newest: far fewer changes than shapes.
    pumpFor(500);
    const int changed = changes.count();
    EXPECT_LT(changed, 10000) << "the cursor changed " << changed << " times: every shape was shown one by one";
    pumpFor(1000);
    keeper.stop();
    pumpUntil([&] { return keeper.allAnswered(); }, 10000);
    KeepAliveFigures f;
    KeepAliveWatcher::tally(keeper.roundTrips(), f);
    EXPECT_EQ(f.keepAlivesAnswered, f.keepAlivesSent);
    // Far above the few milliseconds it takes, far below what tens of
    // thousands of shapes set one by one take.
    EXPECT_LT(f.keepAliveMax(), 1000) << "the other sender's keep-alives were held up";
    EXPECT_TRUE(m_run->running());
    EXPECT_EQ(0, ffmpeg.wait(30000)) << qPrintable(readText(tmp + "/ffmpeg.txt"));
    QDir(tmp).removeRecursively();
}

TEST_F(VisorraRemoteInput, TheMouseHoldersPointerFollowsTheScreenWhenItChangesSize)
{
    // A monitor of 1280 x 800 on the X server's output.
    m_modeChanged = true;
    ASSERT_TRUE(switchOutputMode(1280, 800));
    ASSERT_NO_FATAL_FAILURE(startAndConnect());
    Receiver& r = *m_receiver;
    ASSERT_EQ(0, m_sender->command(m_own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99))
        << "no mouse control";

    auto move = [&](int type, int x, int y, int width, int height) {
        const QJsonObject m{{"type", type},
                            {"data", QJsonObject{{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"button", 0}}},
                            {"id", QString::fromStdString(m_own)},
                            {"senderId", "senderA"}};
        return m_sender->send(m_own, 1001, compact(m)) == 0;
    };

    // The picture of this screen at the sender is 1000 x 1000.
    pointerTo(10, 10);
    ASSERT_TRUE(move(2, 500, 500, 1000, 1000));
    EXPECT_TRUE(pumpUntil([] { return pointer() == QPoint(640, 400); }, 5000))
        << pointer().x() << "," << pointer().y();

    // A projector of 1920 x 1080 takes the monitor's place.
    ASSERT_TRUE(switchOutputMode(1920, 1080));
    ASSERT_TRUE(r.waitForLog(0, "remote input screen ========== QSize(1920, 1080)", 5000))
        << "remote input did not hear of the new size";

    struct Case {
        int type;
        QPoint from;  // where the pointer stands before
        int x, y, width, height;
        QPoint lands;
    };
    const Case cases[] = {
        // Positions on a picture of the new size land on its pixels.
        {2, {10, 10}, 7, 7, 1920, 1080, {7, 7}},
        {2, {10, 10}, 1919, 1079, 1920, 1080, {1919, 1079}},
        {2, {10, 10}, 960, 540, 1920, 1080, {960, 540}},
        {2, {10, 10}, 500, 500, 1000, 1000, {960, 540}},
        // An offset is scaled to the new screen's pixels.
        {13, {100, 100}, 500, 500, 1000, 1000, {1060, 640}},
        {13, {1000, 900}, -250, -500, 1000, 1000, {520, 360}},
    };
    for (const Case& c : cases) {
        pointerTo(c.from.x(), c.from.y());
        ASSERT_TRUE(pumpUntil([&] { return pointer() == c.from; }, 2000));
        ASSERT_TRUE(move(c.type, c.x, c.y, c.width, c.height));
        EXPECT_TRUE(pumpUntil([&] { return pointer() == c.lands; }, 5000))
            << "type " << c.type << " (" << c.x << "," << c.y << ") on " << c.width << "x" << c.height << " landed at "
            << pointer().x() << "," << pointer().y() << ", not " << c.lands.x() << "," << c.lands.y();
    }
}

}  // namespace
