#include "AvTestKit.h"
#include "I420Pattern.h"
#include "RemoteInput.h"
#include "RyAirInput.h"
#include "RyAirInputLink.h"
#include "RyI420Renderer.h"
#include "RyVideoItem.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// The real link, which also notes the last picture rectangle it handed to
// remote input for each sender.
class NotingLink : public RyAirInputLink {
public:
    using RyAirInputLink::RyAirInputLink;
    void addControlWidget(QObject* widget, const QString& userId, const QRect& videoRect,
                          std::function<void(int)> cursorCallback) override
    {
        rects[userId] = videoRect;
        RyAirInputLink::addControlWidget(widget, userId, videoRect, std::move(cursorCallback));
    }
    void setVideoRect(const QString& userId, const QRect& rect) override
    {
        rects[userId] = rect;
        RyAirInputLink::setVideoRect(userId, rect);
    }
    QMap<QString, QRect> rects;
};

// The real remote-input object, with no injection layer under it: only
// its outgoing side (local input over a steered cell) is used here.
TEST(CellInput, LocalInputOverASteeredCellGoesOutToThatSender)
{
    ASSERT_NE(avGuiApp(), nullptr) << "Xvfb could not be started";
    RyAirInput input{std::unique_ptr<RemoteInput>()};
    input.setSelfId("receiver");
    NotingLink link(&input);
    RyVideoItem::setInputLink(&link);
    QSignalSpy out(&input, &RyAirInput::sendDataToNetwork);

    auto cell = std::make_unique<RyVideoItem>();
    cell->resize(640, 360);
    cell->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cell.get()));
    cell->setYuvData(i420Quadrants(160, 90), 160, 90);
    RyAirVideoInfo info;
    info.id = "u1";
    info.control = true;
    cell->setInfo(info, true);
    // The picture's rectangle reaches remote input once it is laid out.
    ASSERT_TRUE(avWaitFor(
        [&] {
            const QRect shown = cell->renderer()->videoRect();
            return !shown.isEmpty() && link.rects.value("u1") == shown;
        },
        5000));

    // A press over the picture lands on a child of the cell and reaches the
    // cell's filter as it propagates.
    const QRect video = cell->renderer()->videoRect();
    const QPoint at = video.center();
    QWidget* target = cell->childAt(at);
    ASSERT_NE(target, nullptr);
    out.clear();
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(cell.get(), at));
    ASSERT_GE(out.count(), 1);
    EXPECT_EQ(out.last().at(0).toString(), "u1");
    const QJsonObject msg = QJsonDocument::fromJson(out.last().at(1).toByteArray()).object();
    EXPECT_EQ(msg.value("type").toInt(), 1);
    EXPECT_EQ(msg.value("id").toString(), "u1");
    EXPECT_EQ(msg.value("senderId").toString(), "receiver");
    const QJsonObject data = msg.value("data").toObject();
    EXPECT_EQ(data.value("x").toInt(), at.x() - video.left());
    EXPECT_EQ(data.value("width").toInt(), video.width());

    // The press gave the cell the keyboard: keys typed into its window go
    // to the sender as well.
    cell->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(cell.get()));
    EXPECT_TRUE(cell->hasFocus());
    out.clear();
    QTest::keyClick(cell->windowHandle(), Qt::Key_A);
    ASSERT_GE(out.count(), 2);
    const QJsonObject down = QJsonDocument::fromJson(out.at(0).at(1).toByteArray()).object();
    EXPECT_EQ(down.value("type").toInt(), 6);
    EXPECT_EQ(down.value("data").toObject().value("key").toInt(), int(Qt::Key_A));

    // The sender's cursor shape comes back to the cell.
    input.handleInput(R"({"type":14,"data":{"cursor":13}})", "u1");
    ASSERT_TRUE(avWaitFor([&] { return cell->cursor().shape() == Qt::PointingHandCursor; }, 1000));

    // Once the cell is gone, input has nowhere to go.
    cell.reset();
    out.clear();
    input.handleInput(R"({"type":14,"data":{"cursor":2}})", "u1");
    QCoreApplication::processEvents();
    RyVideoItem::setInputLink(nullptr);
}

} // namespace
