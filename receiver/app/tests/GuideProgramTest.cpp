// The guide panel of the home page in the real Visorra ("操作指南"), its
// widgets found on the accessibility bus by role and name: without a
// download link (no cloud gateway set, as a new receiver comes) the first
// card does not ask to scan a code it cannot show; with a link from the
// gateway it asks, over the code.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>

#include "RoomViewTestSupport.h"
#include "StubGateway.h"

namespace {

using namespace apptest;

const QString kHeading = QString::fromUtf8("下载Ryvane无线传屏发送端");
const QString kScanLine = QString::fromUtf8("使用手机扫描二维码下载移动端");
const QString kNetLine = QString::fromUtf8("发送端连接到接收端所在网络");
const QString kCode = QString::fromUtf8("下载二维码");

// The grey of the cards' lines (#999999) on their white.
bool lineInk(QRgb c)
{
    return qGray(c) < 215 && std::abs(qRed(c) - qBlue(c)) < 12 && std::abs(qRed(c) - qGreen(c)) < 12;
}

class Guide : public RoomViewTest {
protected:
    // Opens the guide; the first card's heading (the leftmost of the two
    // cards that carry it).
    QRect openGuide()
    {
        if (press("push button", QStringLiteral("操作指南")).isEmpty())
            return QRect();
        std::vector<QRect> headings;
        pumpUntil([&] { return (headings = m_a11y.find("label", kHeading)).size() == 2; }, 10000);
        if (headings.size() != 2) {
            ADD_FAILURE() << "the guide's headings do not show:\n" << qPrintable(m_a11y.dump());
            return QRect();
        }
        return *std::min_element(headings.begin(), headings.end(),
                                 [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    }
    // The band of a card where the line under its heading stands.
    static QRect lineBand(const QRect& heading)
    {
        return QRect(heading.left() - 10, heading.bottom() + 3, 222, 34);
    }
};

TEST_F(Guide, WithoutADownloadLinkTheFirstCardDoesNotAskToScanACode)
{
    startReceiver();
    ASSERT_TRUE(m_receiver->waitForLog(0, "no gateway configured", 30000)) << "a gateway is set";
    const QRect heading = openGuide();
    ASSERT_FALSE(heading.isEmpty());
    // The second card's line shows, where its heading is: the bus and the
    // ink below say what a card's line looks like.
    const QRect net = element("label", kNetLine);
    ASSERT_FALSE(net.isEmpty());
    const QImage screen = settledScreen();
    keepShot(screen, "guide-without-link");
    const QRect netBand(net.left() - 10, net.top() - 3, 222, 34);
    EXPECT_GT(countPixels(screen, netBand, lineInk), 40) << "the second card's line is not seen";

    EXPECT_TRUE(m_a11y.find("label", kScanLine).empty()) << "the first card asks to scan a code it does not show";
    EXPECT_TRUE(m_a11y.find("image", kCode).empty()) << "an empty code shows";
    EXPECT_LE(countPixels(screen, lineBand(heading), lineInk), 3) << "a line under the first card's heading";
    EXPECT_TRUE(m_run->running());
}

TEST_F(Guide, WithADownloadLinkTheFirstCardAsksToScanItsCode)
{
    StubGateway gateway;
    gateway.answer("/basic/software/kavo/getRoute", 200,
                   R"({"code":200,"data":"https://downloads.example.org/ryvane/sender.apk"})");
    writeText(m_receiver->settingsFile(),
              "[main]\nselfStart=false\ncloudGateway=" + QByteArray::fromStdString(gateway.baseUrl()) + "\n");
    startReceiver();
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(m_receiver->program() + "/qrimg/qr.png"); }, 15000))
        << "no code from the gateway";
    const QRect heading = openGuide();
    ASSERT_FALSE(heading.isEmpty());
    const QRect line = element("label", kScanLine);
    ASSERT_FALSE(line.isEmpty()) << "the first card does not ask to scan its code";
    EXPECT_FALSE(element("image", kCode).isEmpty());
    const QImage screen = settledScreen();
    keepShot(screen, "guide-with-link");
    EXPECT_GT(countPixels(screen, lineBand(heading), lineInk), 40) << "the scan line is not seen";
}

}  // namespace
