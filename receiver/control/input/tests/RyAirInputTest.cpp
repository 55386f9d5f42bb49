// Remote input over a recording injection layer: what each message injects,
// what is dropped, the touch tables, and the messages local input makes.
#include "FakeInputFixture.h"
#include "VirtualKeys.h"

#include <gtest/gtest.h>

#include <climits>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

using Kind = RemoteInput::CursorKind;

QByteArray message(int type, const QJsonValue& data)
{
    QJsonObject o{{"type", type}, {"data", data}, {"id", "receiver"}, {"senderId", "ctl"}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonObject pos(int x, int y, int w = 1920, int h = 1080, int button = 0)
{
    return QJsonObject{{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"button", button}};
}

QJsonObject point(double id, double x, double y, int w = 1920, int h = 1080)
{
    return QJsonObject{{"pointId", id}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"pressure", -1}};
}

constexpr unsigned kAbsMove = RemoteInput::MouseMove | RemoteInput::MoveAbsolute;

class RyAirInputTest : public FakeInputFixture {
protected:
    void SetUp() override
    {
        FakeInputFixture::SetUp();
        ASSERT_TRUE(steer("ctl", "Teacher"));
    }
    void TearDown() override { input->stopQueue(); }
    void fromController(int type, const QJsonValue& data) { input->handleInput(message(type, data), "ctl"); }
};

TEST_F(RyAirInputTest, ScaledPressMovesToThePixelThenSendsOnlyTheButton)
{
    struct Case {
        int type, button;
        unsigned flag;
    };
    const Case cases[] = {
        {1, 1, RemoteInput::LeftDown},   {3, 1, RemoteInput::LeftUp},   {1, 2, RemoteInput::RightDown},
        {3, 2, RemoteInput::RightUp},    {1, 4, RemoteInput::MiddleDown}, {3, 4, RemoteInput::MiddleUp},
        {1, 8, 0u},  // an unknown button presses nothing
    };
    for (const Case& c : cases) {
        fake->mice.clear();
        fromController(c.type, pos(960, 540, 1920, 1080, c.button));
        ASSERT_EQ(fake->mice.size(), 2u) << c.button;
        // 1280 * 65535 / 2559 + 0.5 and 720 * 65535 / 1439 + 0.5, truncated.
        EXPECT_EQ(fake->mice[0].flags, kAbsMove);
        EXPECT_EQ(fake->mice[0].dx, 32780);
        EXPECT_EQ(fake->mice[0].dy, 32790);
        EXPECT_EQ(fake->mice[1].flags, c.flag);
    }
}

TEST_F(RyAirInputTest, PressOffThePicturePressesWhereThePointerIs)
{
    struct Case {
        int x, y, width;
    };
    // The last one scales -1 to -0.5, which must not round to the edge.
    const Case cases[] = {{-1, 540, 1920}, {960, -20, 1920}, {-1, -1, 1920}, {-1, 10, 5120}};
    for (const Case& c : cases) {
        fake->mice.clear();
        fromController(1, pos(c.x, c.y, c.width, 1080, 1));
        ASSERT_EQ(fake->mice.size(), 1u) << c.x << "," << c.y;
        EXPECT_EQ(fake->mice[0].flags, unsigned(RemoteInput::LeftDown));
    }
}

TEST_F(RyAirInputTest, WheelTurnsOneWayOnlyHorizontalFirst)
{
    struct Case {
        int x, y;
        unsigned flags;
        int wheel;
    };
    const Case cases[] = {
        {0, -120, RemoteInput::VerticalWheel, -120},
        {0, 240, RemoteInput::VerticalWheel, 240},
        {0, 0, 0u, 0},
        // Qt's positive x turns left, the injection layer's turns right.
        {120, 0, RemoteInput::HorizontalWheel, -120},
        {-120, 360, RemoteInput::HorizontalWheel, 120},
    };
    for (const Case& c : cases) {
        fake->mice.clear();
        fromController(4, QJsonObject{{"x", c.x}, {"y", c.y}, {"width", 0}, {"height", 0}});
        ASSERT_EQ(fake->mice.size(), 1u) << c.x << "," << c.y;  // no move before it
        EXPECT_EQ(fake->mice[0].flags, c.flags);
        EXPECT_EQ(fake->mice[0].wheel, c.wheel);
    }
}

// A wheel gives at most ten notches in one report and no more than a hand
// turns it in a second: the rest is dropped, on the given clock.
TEST_F(RyAirInputTest, WheelTurnsAreBoundPerMessageAndPerSecond)
{
    qint64 now = 1000;
    input->setClock([&] { return now; });
    struct Case {
        const char* what;
        int y;
        int turned;  // wheel units injected
    };
    const Case cases[] = {
        {"within the bound", -240, -240},
        {"2^31 - 1 is ten notches", INT_MAX, 1200},
        {"-2^31 is ten notches", INT_MIN, -1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake->mice.clear();
        fromController(4, QJsonObject{{"x", 0}, {"y", c.y}, {"width", 0}, {"height", 0}});
        ASSERT_EQ(fake->mice.size(), 1u);
        EXPECT_EQ(fake->mice[0].wheel, c.turned);
    }
    // A flood within one second turns no more than 100 notches in all,
    // counting the 22 above; a second later as many again.
    for (const qint64 later : {qint64(0), qint64(1000)}) {
        now += later;
        int notches = 0;
        for (int i = 0; i < 500; ++i) {
            fake->mice.clear();
            fromController(4, QJsonObject{{"x", 0}, {"y", INT_MAX}, {"width", 0}, {"height", 0}});
            for (const auto& m : fake->mice)
                notches += m.wheel / 120;
        }
        const int before = later == 0 ? 22 : 0;
        EXPECT_LE(notches + before, RyAirInput::MaxWheelNotchesPerSecond);
        EXPECT_GE(notches + before, RyAirInput::MaxWheelNotchesPerSecond - 10);
    }
}

// Every field of a pointer or touch message at extremes: what reaches the
// injection layer stays on the screen and within what a device gives.
TEST_F(RyAirInputTest, ExtremeNumbersStayOnTheScreenAndWithinADevicesRange)
{
    fake->touch = true;
    const QJsonValue values[] = {0, -1, INT_MAX, INT_MIN, 1e308, -1e308, "9", QJsonArray{1}, QJsonObject{}};
    for (const QJsonValue& v : values) {
        for (const QJsonValue& side : {QJsonValue(1), v}) {
            const QJsonObject fields{{"x", v}, {"y", v}, {"width", side}, {"height", side}, {"button", 1}};
            for (const int type : {1, 2, 3, 13})
                fromController(type, fields);
            QJsonArray points;
            for (int i = 0; i < 12; ++i) {
                QJsonObject p = fields;
                p.insert("pointId", v.isDouble() ? QJsonValue(v.toDouble() + i) : QJsonValue(i));
                p.insert("pressure", v);
                p.insert("area", QJsonObject{{"width", v}, {"left", v}, {"top", v}, {"right", v}, {"bottom", v}});
                points.append(p);
            }
            for (const int type : {7, 8, 9})
                fromController(type, points);
        }
    }
    for (const auto& m : fake->mice) {
        EXPECT_GE(m.dx, 0);
        EXPECT_LE(m.dx, 65535);
        EXPECT_GE(m.dy, 0);
        EXPECT_LE(m.dy, 65535);
    }
    EXPECT_GE(fake->touches.size(), 3u * 9u);
    for (const auto& t : fake->touches) {
        EXPECT_LE(t.contacts.size(), size_t(RyAirInput::MaxTouchPoints));
        for (const auto& c : t.contacts) {
            for (const int p : {c.x, c.left, c.right})
                EXPECT_TRUE(p >= -2560 && p <= 2 * 2560) << p;
            for (const int p : {c.y, c.top, c.bottom})
                EXPECT_TRUE(p >= -1440 && p <= 2 * 1440) << p;
            EXPECT_LE(c.pressure, 1024u);
            EXPECT_LT(c.contactId, RyAirInput::MaxTouchPoints);
        }
    }
}

TEST_F(RyAirInputTest, MovesGoToTheScaledPixelOrByTheScaledOffset)
{
    input->setScreenWidth(1920);
    input->setScreenHeight(1080);
    fromController(2, pos(0, 1079));
    fake->cursorX = 100;
    fake->cursorY = 200;
    fromController(13, pos(10, -20));
    ASSERT_EQ(fake->mice.size(), 2u);
    EXPECT_EQ(fake->mice[0].flags, kAbsMove);
    EXPECT_EQ(fake->mice[0].dx, 0);
    EXPECT_EQ(fake->mice[0].dy, 65535);
    EXPECT_EQ(fake->mice[1].dx, static_cast<int>(110 * 65535.0f / 1919 + 0.5f));
    EXPECT_EQ(fake->mice[1].dy, static_cast<int>(180 * 65535.0f / 1079 + 0.5f));
}

TEST_F(RyAirInputTest, PointerMessagesWithoutAPictureSizeAreDropped)
{
    struct Case {
        int type, width, height;
    };
    const Case cases[] = {{1, 0, 1080}, {2, 1920, 0}, {3, -5, 1080}, {13, 0, 0}, {2, 1920, -1}};
    for (const Case& c : cases) {
        fromController(c.type, pos(10, 10, c.width, c.height, 1));
        EXPECT_TRUE(fake->nothingInjected()) << c.type << " " << c.width << "x" << c.height;
    }
    // Missing keys read as 0 and drop the message as well.
    fromController(2, QJsonObject{{"x", 5}, {"y", 5}});
    EXPECT_TRUE(fake->nothingInjected());
}

TEST_F(RyAirInputTest, WithoutAScreenSizeThePointerStaysButTheButtonWorks)
{
    input->setScreenWidth(0);
    input->setScreenHeight(0);
    fromController(2, pos(10, 10));
    EXPECT_TRUE(fake->mice.empty());
    fromController(1, pos(10, 10, 1920, 1080, 1));
    ASSERT_EQ(fake->mice.size(), 1u);
    EXPECT_EQ(fake->mice[0].flags, unsigned(RemoteInput::LeftDown));
}

TEST_F(RyAirInputTest, AButtonOrWheelThatInjectsNothingIsTriedOnceMoreTheOldWay)
{
    fake->mouseResult = 0;
    fromController(1, pos(960, 540, 1920, 1080, 2));
    fromController(4, QJsonObject{{"x", 0}, {"y", 120}});
    ASSERT_EQ(fake->legacy.size(), 2u);
    EXPECT_EQ(fake->legacy[0].flags, unsigned(RemoteInput::RightDown));
    EXPECT_EQ(fake->legacy[0].x, 1280);
    EXPECT_EQ(fake->legacy[0].y, 720);
    EXPECT_EQ(fake->legacy[0].wheel, 0);
    EXPECT_EQ(fake->legacy[1].flags, unsigned(RemoteInput::VerticalWheel));
}

TEST_F(RyAirInputTest, OnlyTheControllingSenderSteers)
{
    const QJsonObject touchData{{"x", 1}};
    struct Case {
        int type;
        QJsonValue data;
    };
    const Case cases[] = {
        {1, pos(5, 5, 1920, 1080, 1)}, {2, pos(5, 5)}, {3, pos(5, 5, 1920, 1080, 1)},
        {4, QJsonObject{{"y", 120}}},  {5, QJsonObject{{"key", 0x41}}}, {6, QJsonObject{{"key", 0x41}}},
        {7, QJsonArray{point(1, 5, 5)}}, {8, QJsonArray{point(1, 5, 5)}}, {9, QJsonArray{point(1, 5, 5)}},
        {10, QJsonObject()},           {12, QJsonObject{{"text", "x"}}}, {13, pos(5, 5)},
    };
    fake->touch = true;
    fake->held = {vk::LeftShift};
    for (const Case& c : cases) {
        input->handleInput(message(c.type, c.data), "other");
        EXPECT_TRUE(fake->nothingInjected()) << c.type;
    }
    input->queueRelease("ctl");
    input->handleInput(message(2, pos(5, 5)), "ctl");
    EXPECT_TRUE(fake->nothingInjected());
    app()->processEvents();
    EXPECT_TRUE(channel.sent.isEmpty());

    ASSERT_TRUE(steer("ctl", "Teacher"));
    input->handleInput(message(2, pos(5, 5)), "ctl");
    EXPECT_EQ(fake->mice.size(), 1u);
}

TEST_F(RyAirInputTest, MouseControlChangesAreAnnouncedOnce)
{
    input->queueRelease("ctl");
    ASSERT_TRUE(input->waitForQueueIdle(10000));
    QSignalSpy spy(input.get(), &RyAirInput::mouseControllerChanged);
    ASSERT_TRUE(steer("u1", "Alice"));
    EXPECT_FALSE(steer("u2", "Bob")) << "granted while another steers";
    EXPECT_TRUE(steer("u1", "Alice")) << "the holder's repeated question took its control away";
    input->queueRelease("u1");
    input->queueRelease("u1");
    ASSERT_TRUE(input->waitForQueueIdle(10000));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toString(), "u1");
    EXPECT_EQ(spy[0][1].toString(), "Alice");
    EXPECT_EQ(spy[1][0].toString(), "");
    EXPECT_EQ(spy[1][1].toString(), "");
    EXPECT_EQ(input->controlHolder(), "");
}

TEST_F(RyAirInputTest, MessagesThatAreNoInputDoNothing)
{
    const QByteArray cases[] = {
        "not json", "[1,2]", "", R"({"type":0,"data":{}})", R"({"type":11,"data":{"x":1,"y":1}})",
        R"({"type":15,"data":{}})", R"({"type":"2","data":{"x":1}})", R"({"data":{"x":1}})",
    };
    for (const QByteArray& c : cases) {
        input->handleInput(c, "ctl");
        EXPECT_TRUE(fake->nothingInjected()) << c.constData();
    }
}

TEST_F(RyAirInputTest, QtKeysMapToVirtualKeys)
{
    fake->currentLayout = {{u'!', 0x131}, {u',', 0xBC}};
    fake->usLayout = {{u'!', 0x131}, {u'~', 0x1C0}};
    struct Case {
        int qtKey, virtualKey;
    };
    const Case cases[] = {
        {0x20, 0x20},         {0x2A, 0x6A},         {0x2B, 0x6B},         {0x2D, 0x6D},         {0x2F, 0x6F},
        {0x30, 0x30},         {0x39, 0x39},         {0x41, 0x41},         {0x5A, 0x5A},         {0x01000000, 0x1B},
        {0x01000001, 0x09},   {0x01000002, 0x09},   {0x01000003, 0x08},   {0x01000004, 0x0D},   {0x01000005, 0x0D},
        {0x01000006, 0x2D},   {0x01000007, 0x2E},   {0x01000008, 0x13},   {0x01000009, 0x2A},   {0x0100000B, 0x0C},
        {0x01000010, 0x24},   {0x01000011, 0x23},   {0x01000012, 0x25},   {0x01000013, 0x26},   {0x01000014, 0x27},
        {0x01000015, 0x28},   {0x01000016, 0x21},   {0x01000017, 0x22},   {0x01000020, 0xA0},   {0x01000021, 0xA2},
        {0x01000022, 0x5B},   {0x01000023, 0xA4},   {0x01000024, 0x14},   {0x01000025, 0x90},   {0x01000026, 0x91},
        {0x01000030, 0x70},   {0x01000047, 0x87},   {0x01000070, 0xAE},   {0x01000071, 0xAD},   {0x01000072, 0xAF},
        {0x01000080, 0xB3},   {0x01000081, 0xB2},   {0x01000082, 0xB1},   {0x01000083, 0xB0},
        {0x21, 0x31},  // '!' is the 1 key; its Shift is not applied
        {0x2C, 0xBC},  // from the current layout
        {0x7E, 0xC0},  // only the US layout has it
        {0xC9, 0},     // no layout types it
        {0x0100000A, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(input->mapQtKey(c.qtKey), c.virtualKey) << std::hex << c.qtKey;
}

TEST_F(RyAirInputTest, KeyMessagesInjectOneKeyEach)
{
    fromController(6, QJsonObject{{"key", 0x01000020}, {"modifiers", 0x02000000}});
    fromController(5, QJsonObject{{"key", 0x01000020}});
    ASSERT_EQ(fake->keyCalls.size(), 2u);
    ASSERT_EQ(fake->keyCalls[0].size(), 1u);
    EXPECT_EQ(fake->keyCalls[0][0].key, vk::LeftShift);
    EXPECT_EQ(fake->keyCalls[0][0].flags, 0u);
    EXPECT_EQ(fake->keyCalls[1][0].key, vk::LeftShift);
    EXPECT_EQ(fake->keyCalls[1][0].flags, unsigned(RemoteInput::KeyUp));
}

TEST_F(RyAirInputTest, ReleaseAllLiftsWhatIsHeldModifiersFirst)
{
    fake->held = {vk::LeftShift, vk::LeftControl, vk::LeftButton, vk::MiddleButton, vk::RightShift};
    fromController(10, QJsonObject());
    ASSERT_EQ(fake->keyCalls.size(), 2u);
    EXPECT_EQ(fake->keyCalls[0][0].key, vk::LeftControl);
    EXPECT_EQ(fake->keyCalls[1][0].key, vk::LeftShift);
    for (const auto& call : fake->keyCalls)
        EXPECT_EQ(call[0].flags, unsigned(RemoteInput::KeyUp));
    ASSERT_EQ(fake->mice.size(), 2u);
    EXPECT_EQ(fake->mice[0].flags, unsigned(RemoteInput::LeftUp));
    EXPECT_EQ(fake->mice[1].flags, unsigned(RemoteInput::MiddleUp));

    fake->held.clear();
    fake->keyCalls.clear();
    fake->mice.clear();
    fromController(10, QJsonObject());
    EXPECT_TRUE(fake->nothingInjected());
}

// Typed in slices (a change of control may come between two), in order,
// a surrogate pair never split.
TEST_F(RyAirInputTest, TextGoesOutAsAKeyDownAndUpPerCodeUnitInSlices)
{
    struct Case {
        QString text;
        std::vector<char16_t> units;
    };
    const Case cases[] = {
        {QString::fromUtf8("a\xC3\xA9"), {u'a', 0xE9}},
        {QString::fromUtf8("\xF0\x9D\x84\x9E"), {0xD834, 0xDD1E}},  // one character, two units
        {QString(RyAirInput::MaxTextUnits + 5, QChar('x')), std::vector<char16_t>(RyAirInput::MaxTextUnits, u'x')},
        {QString(), {}},
    };
    fake->currentLayout = {{u'a', 0x41}, {u'x', 0x58}};
    for (const Case& c : cases) {
        fake->keyCalls.clear();
        fromController(12, QJsonObject{{"text", c.text}});
        if (c.units.empty()) {
            EXPECT_TRUE(fake->keyCalls.empty());
            continue;
        }
        std::vector<RemoteInput::KeyInput> call;
        for (const auto& slice : fake->keyCalls) {
            EXPECT_LE(slice.size(), 2u * RyAirInput::TextSliceUnits + 2);
            EXPECT_FALSE(QChar(slice.back().unit).isHighSurrogate()) << "a surrogate pair was split";
            call.insert(call.end(), slice.begin(), slice.end());
        }
        ASSERT_EQ(call.size(), 2 * c.units.size());
        for (size_t i = 0; i < c.units.size(); ++i) {
            EXPECT_EQ(call[2 * i].unit, c.units[i]);
            EXPECT_EQ(call[2 * i].flags, unsigned(RemoteInput::KeyUnicode));
            EXPECT_EQ(call[2 * i + 1].unit, c.units[i]);
            EXPECT_EQ(call[2 * i + 1].flags, unsigned(RemoteInput::KeyUnicode | RemoteInput::KeyUp));
        }
    }
}

TEST_F(RyAirInputTest, CursorShapeGoesToTheMoverOnlyWhenItChanges)
{
    // By this clock every move comes after a quiet spell: the worker looks
    // at the cursor after each.
    auto t = std::make_shared<std::atomic<qint64>>(0);
    input->setClock([t] { return t->fetch_add(1000) + 1000; });
    fake->kinds = {Kind::Arrow, Kind::IBeam, Kind::IBeam, Kind::Other, Kind::Hidden, Kind::PointingHand};
    for (int i = 0; i < 6; ++i)
        fromController(2, pos(10 + i, 10));
    input->handleInput(message(1, pos(20, 20, 1920, 1080, 1)), "ctl");  // a press moves too
    QElapsedTimer waited;
    waited.start();
    while (channel.sent.size() < 4 && waited.elapsed() < 10000) {
        app()->processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    std::vector<int> codes;
    for (const auto& s : channel.sent) {
        EXPECT_EQ(s.to, "ctl");
        EXPECT_EQ(s.channel, 1);
        const QJsonObject o = s.json();
        EXPECT_EQ(o.value("type").toInt(), 14);
        EXPECT_EQ(o.value("id").toString(), "ctl");
        EXPECT_EQ(o.value("senderId").toString(), "receiver");
        codes.push_back(o.value("data").toObject().value("cursor").toInt());
    }
    // Arrow is where it starts; Other counts as the arrow.
    EXPECT_EQ(codes, (std::vector<int>{4, 0, 10, 13}));
}

TEST_F(RyAirInputTest, TouchContactsReuseTheIdsGivenBack)
{
    fake->touch = true;
    fromController(7, QJsonArray{point(5, 100, 200), point(9, 300, 400)});
    fromController(9, QJsonArray{point(5, 100, 200)});
    fromController(7, QJsonArray{point(12, 50, 60)});
    fromController(8, QJsonArray{point(9, 310, 410), point(12, 55, 66)});
    fromController(7, QJsonArray{point(4294967295.0, 1, 1)});
    ASSERT_EQ(fake->touches.size(), 5u);
    auto ids = [&](size_t i) {
        std::vector<int> v;
        for (const auto& c : fake->touches[i].contacts)
            v.push_back(c.contactId);
        return v;
    };
    EXPECT_EQ(ids(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(ids(1), (std::vector<int>{0}));
    EXPECT_EQ(ids(2), (std::vector<int>{0}));
    EXPECT_EQ(ids(3), (std::vector<int>{1, 0}));
    EXPECT_EQ(ids(4), (std::vector<int>{2}));

    const unsigned inContact = RemoteInput::TouchPointerInRange | RemoteInput::TouchPointerInContact;
    EXPECT_EQ(fake->touches[0].contacts[0].pointerFlags, RemoteInput::TouchPointerDown | inContact);
    EXPECT_EQ(fake->touches[1].contacts[0].pointerFlags, RemoteInput::TouchPointerUp);
    EXPECT_EQ(fake->touches[3].contacts[0].pointerFlags, RemoteInput::TouchPointerUpdate | inContact);
    // 1920x1080 onto 2560x1440.
    EXPECT_EQ(fake->touches[0].contacts[1].x, 400);
    EXPECT_EQ(fake->touches[0].contacts[1].y, 533);
    EXPECT_EQ(fake->touchInitCalls, 1);
}

TEST_F(RyAirInputTest, TouchPressureAndContactArea)
{
    fake->touch = true;
    QJsonObject withBoth = point(1, 96, 54, 192, 108);
    withBoth["pressure"] = 0.5;
    withBoth["area"] = QJsonObject{{"width", 4}, {"left", 10}, {"right", 14}, {"top", 20}, {"bottom", 24}};
    QJsonObject noPressureKey = point(2, 1, 1);
    noPressureKey.remove("pressure");
    fromController(7, QJsonArray{withBoth, noPressureKey, point(3, 1, 1)});
    ASSERT_EQ(fake->touches.size(), 1u);
    const auto& c = fake->touches[0].contacts;
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].mask, RemoteInput::TouchMaskPressure | RemoteInput::TouchMaskContactArea);
    EXPECT_EQ(c[0].pressure, 60u);
    EXPECT_EQ(c[0].x, 1280);
    EXPECT_EQ(c[0].y, 720);
    EXPECT_EQ(c[0].left, 133);
    EXPECT_EQ(c[0].right, 186);
    EXPECT_EQ(c[0].top, 266);
    EXPECT_EQ(c[0].bottom, 320);
    EXPECT_EQ(c[1].mask, RemoteInput::TouchMaskPressure);  // missing pressure reads as 0
    EXPECT_EQ(c[1].pressure, 0u);
    EXPECT_EQ(c[2].mask, 0u);  // -1: no pressure
}

TEST_F(RyAirInputTest, TouchKeepsToTenPointsAndSkipsPointsWithoutASize)
{
    fake->touch = true;
    QJsonArray many;
    for (int i = 0; i < 14; ++i)
        many.append(point(100 + i, i, i));
    fromController(7, many);
    // Ten contacts are down: an eleventh finger is not taken.
    fromController(7, QJsonArray{point(3, 7, 7)});
    ASSERT_EQ(fake->touches.size(), 1u);
    EXPECT_EQ(fake->touches[0].contacts.size(), 10u);
    EXPECT_EQ(fake->touches[0].contacts.back().contactId, 9);
    fromController(9, QJsonArray{point(100, 0, 0)});
    fromController(7, QJsonArray{point(1, 5, 5, 0, 1080), point(2, 5, 5, 1920, -1), point(3, 7, 7)});
    fromController(8, QJsonArray{point(1, 5, 5, 0, 0)});
    ASSERT_EQ(fake->touches.size(), 3u);
    ASSERT_EQ(fake->touches[2].contacts.size(), 1u);
    EXPECT_EQ(fake->touches[2].contacts[0].contactId, 0);  // the dropped points took no id
}

TEST_F(RyAirInputTest, MouseEventsAtATouchPositionAreDroppedUntilTheTouchEnds)
{
    fake->touch = true;
    fromController(7, QJsonArray{point(1, 300, 200), point(2, 800, 900)});
    fromController(8, QJsonArray{point(1, 310, 210)});
    fake->mice.clear();
    fromController(1, pos(300, 200, 1920, 1080, 1));
    fromController(2, pos(310, 210));
    EXPECT_TRUE(fake->mice.empty());
    fromController(2, pos(800, 900));  // only first points count
    EXPECT_EQ(fake->mice.size(), 1u);

    fromController(9, QJsonArray{point(1, 310, 210)});
    fake->mice.clear();
    fromController(1, pos(300, 200, 1920, 1080, 1));
    EXPECT_EQ(fake->mice.size(), 2u);
}

TEST_F(RyAirInputTest, WithoutTouchInjectionTouchMessagesDoNothing)
{
    fromController(7, QJsonArray{point(1, 300, 200)});
    EXPECT_EQ(fake->touchInitCalls, 0);
    EXPECT_TRUE(fake->touches.empty());
    fromController(2, pos(300, 200));
    EXPECT_EQ(fake->mice.size(), 1u);  // no touch trail either
}

TEST_F(RyAirInputTest, FailedTouchSetUpIsTriedAgainAndInjectionGoesOn)
{
    fake->touch = true;
    fake->touchInitResult = false;
    fromController(7, QJsonArray{point(1, 1, 1)});
    fromController(8, QJsonArray{point(1, 2, 2)});
    EXPECT_EQ(fake->touchInitCalls, 2);
    EXPECT_EQ(fake->touches.size(), 2u);
}

TEST_F(RyAirInputTest, CursorShapesFromASteeredSenderReachItsCellOnTheGuiThread)
{
    QObject cell;
    std::vector<int> shapes;
    input->addControlWidget(&cell, "phone", QRect(0, 0, 100, 100), [&](int c) { shapes.push_back(c); });
    input->handleInput(message(14, QJsonObject{{"cursor", 4}}), "phone");
    input->handleInput(message(14, QJsonObject{{"cursor", 13}}), "stranger");
    EXPECT_TRUE(shapes.empty());  // posted, not called at once
    app()->processEvents();
    EXPECT_EQ(shapes, (std::vector<int>{4}));
}

class OutgoingTest : public RyAirInputTest {
protected:
    void SetUp() override
    {
        RyAirInputTest::SetUp();
        input->addControlWidget(&cell, "pc", QRect(100, 50, 640, 360), [this](int c) { cursors.push_back(c); });
    }
    QJsonObject last()
    {
        app()->processEvents();
        return channel.sent.isEmpty() ? QJsonObject() : channel.sent.last().json();
    }
    bool send(QEvent* e) { return QCoreApplication::sendEvent(&cell, e); }

    QObject cell;
    std::vector<int> cursors;
};

TEST_F(OutgoingTest, MouseOnTheCellGoesOutRelativeToThePictureAndIsConsumed)
{
    struct Case {
        QEvent::Type qtType;
        Qt::MouseButton button;
        int type;
    };
    const Case cases[] = {
        {QEvent::MouseButtonPress, Qt::LeftButton, 1},
        {QEvent::MouseButtonDblClick, Qt::RightButton, 1},
        {QEvent::MouseButtonRelease, Qt::MiddleButton, 3},
        {QEvent::MouseMove, Qt::NoButton, 2},
    };
    for (const Case& c : cases) {
        QMouseEvent e(c.qtType, QPointF(110, 40), c.button, c.button, Qt::NoModifier);
        EXPECT_TRUE(send(&e)) << c.type;
        const QJsonObject o = last();
        EXPECT_EQ(o.value("type").toInt(), c.type);
        EXPECT_EQ(o.value("id").toString(), "pc");
        EXPECT_EQ(o.value("senderId").toString(), "receiver");
        const QJsonObject d = o.value("data").toObject();
        EXPECT_EQ(d.value("button").toInt(), int(c.button));
        EXPECT_EQ(d.value("x").toInt(), 10);
        EXPECT_EQ(d.value("y").toInt(), -10);  // not clipped
        EXPECT_EQ(d.value("width").toInt(), 640);
        EXPECT_EQ(d.value("height").toInt(), 360);
    }
    EXPECT_EQ(channel.sent.size(), 4);
    EXPECT_EQ(channel.sent[0].to, "pc");
    EXPECT_EQ(channel.sent[0].channel, 1);
}

TEST_F(OutgoingTest, KeysFocusWheelAndHoverGoOutAndPassOn)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier);
    send(&press);
    QJsonObject o = last();
    EXPECT_EQ(o.value("type").toInt(), 6);
    EXPECT_EQ(o.value("data").toObject().value("key").toInt(), int(Qt::Key_A));
    EXPECT_EQ(o.value("data").toObject().value("modifiers").toInt(), int(Qt::ShiftModifier));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    send(&release);
    EXPECT_EQ(last().value("type").toInt(), 5);

    for (QEvent::Type t : {QEvent::FocusOut, QEvent::Enter, QEvent::Leave}) {
        QEvent e(t);
        const int before = channel.sent.size();
        send(&e);
        o = last();
        EXPECT_EQ(channel.sent.size(), before + 1);
        EXPECT_EQ(o.value("type").toInt(), 10);
        EXPECT_TRUE(o.value("data").toObject().isEmpty());
    }

    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(-120, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    send(&wheel);
    o = last();
    EXPECT_EQ(o.value("type").toInt(), 4);
    EXPECT_EQ(o.value("data").toObject().value("x").toInt(), -120);
    EXPECT_EQ(o.value("data").toObject().value("y").toInt(), 240);
    EXPECT_EQ(o.value("data").toObject().value("width").toInt(), 640);

    QHoverEvent hover(QEvent::HoverMove, QPointF(300, 250), QPointF(0, 0));
    send(&hover);
    o = last();
    EXPECT_EQ(o.value("type").toInt(), 11);
    EXPECT_EQ(o.value("data").toObject().value("x").toInt(), 200);
    EXPECT_EQ(o.value("data").toObject().value("y").toInt(), 200);
}

TEST_F(OutgoingTest, NewVideoRectangleMovesTheOrigin)
{
    input->setVideoRect("pc", QRect(0, 0, 1280, 720));
    QMouseEvent e(QEvent::MouseMove, QPointF(110, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    send(&e);
    const QJsonObject d = last().value("data").toObject();
    EXPECT_EQ(d.value("x").toInt(), 110);
    EXPECT_EQ(d.value("width").toInt(), 1280);
}

TEST_F(OutgoingTest, RegisteringTwiceChangesNothingAndRemovingStopsIt)
{
    input->addControlWidget(&cell, "pc", QRect(0, 0, 10, 10), [](int) {});
    QMouseEvent e(QEvent::MouseMove, QPointF(110, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    send(&e);
    EXPECT_EQ(last().value("data").toObject().value("width").toInt(), 640);

    input->removeControlWidget("nobody");
    input->removeControlWidget("pc");
    const int before = channel.sent.size();
    EXPECT_FALSE(send(&e));
    input->handleInput(message(14, QJsonObject{{"cursor", 4}}), "pc");
    app()->processEvents();
    EXPECT_EQ(channel.sent.size(), before);
    EXPECT_TRUE(cursors.empty());
}

TEST_F(OutgoingTest, ACellDeletedWhileWatchedLeavesNothingBehind)
{
    auto* other = new QObject;
    bool called = false;
    input->addControlWidget(other, "tablet", QRect(0, 0, 10, 10), [&](int) { called = true; });
    delete other;
    input->handleInput(message(14, QJsonObject{{"cursor", 4}}), "tablet");
    app()->processEvents();
    EXPECT_FALSE(called);
    // A new object at the same address is not taken for the old cell.
    QObject fresh;
    QMouseEvent e(QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    const int before = channel.sent.size();
    QCoreApplication::sendEvent(&fresh, &e);
    app()->processEvents();
    EXPECT_EQ(channel.sent.size(), before);
}

}  // namespace
