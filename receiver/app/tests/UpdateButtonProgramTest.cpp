// The about page's update button in the real Visorra when no update can be
// offered: it asks the update service again at each press and says what
// came of it; with no update service set up it says that none is set and
// asks no one. The toast is read off the screen against the text drawn in
// the interface font; the service is a local stand-in that counts checks.
#include <gtest/gtest.h>

#include <memory>

#include "RoomViewTestSupport.h"
#include "StubGateway.h"

namespace {

using namespace apptest;

class UpdateButton : public RoomViewTest {
protected:
    bool needsInterfaceFont() const override { return true; }
};

TEST_F(UpdateButton, EachPressChecksAgainAndSaysWhatTheServiceDid)
{
    const QString noService = QString::fromUtf8("未设置升级服务，无法检查新版本");
    const QString notReached = QString::fromUtf8("未能连接升级服务，无法检查新版本");
    const QString refused = QString::fromUtf8("升级服务拒绝了检查请求，无法检查新版本");
    const QString latest = QString::fromUtf8("已是最新版本！");
    const std::string checkPath = "/base/update/version/compare.do";
    enum Service { None, Unreachable, Answers };
    struct Case {
        const char* what;
        Service service;
        int status;
        std::string body;
        QString shown;
    } cases[] = {
        {"no update service set", None, 0, "", noService},
        // Nothing listens on port 9 of the loopback: the check fails at once.
        {"an update service that cannot be reached", Unreachable, 0, "", notReached},
        {"an update service that answers 404", Answers, 404, "not here", refused},
        {"an update service with nothing newer", Answers, 200,
         R"({"version_name":"1.0.1","version_code":2,"version_min_code":1})", latest},
    };
    const QString all[] = {noService, notReached, refused, latest};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(restartFresh());
        std::unique_ptr<StubGateway> service;
        QByteArray setting;
        if (c.service == Answers) {
            service = std::make_unique<StubGateway>();
            service->answer(checkPath, c.status, c.body);
            setting = "updateServiceHost=" + QByteArray::fromStdString(service->baseUrl()) + "\n";
        } else if (c.service == Unreachable) {
            setting = "updateServiceHost=http://127.0.0.1:9\n";
        }
        auto checks = [&] { return service ? int(service->requests().size()) : 0; };
        writeText(m_receiver->settingsFile(), "[main]\nselfStart=false\n" + setting);
        startReceiver();
        // The check at start has ended before the button is pressed.
        if (c.service != None) {
            ASSERT_TRUE(m_receiver->waitForLog(0, "checkForUpdate ==========", 15000));
        }
        const int atStart = checks();
        EXPECT_EQ(atStart, c.service == Answers ? 1 : 0);

        // "About" is the popup's last line, its arrow button at the right.
        QImage popupShown;
        const QRect popup = settingsPopup(&popupShown);
        ASSERT_FALSE(popup.isEmpty());
        const int about = lineOf(popupShown, popup, 3);
        click(popup.right() - 40, about);
        ASSERT_FALSE(element("label", QStringLiteral("关于我们")).isEmpty()) << "the about page did not open";
        ASSERT_FALSE(press("push button", QStringLiteral("更新")).isEmpty());

        QRect toast;
        ASSERT_TRUE(pumpUntil(
            [&] {
                const auto shown = m_a11y.find("filler", QStringLiteral("提示"));
                if (shown.size() == 1)
                    toast = shown.front();
                return shown.size() == 1;
            },
            10000))
            << "no toast";
        EXPECT_EQ(checks(), atStart + (c.service == Answers ? 1 : 0)) << "the press did not ask the service again";
        const QImage screen = settledScreen(1000);
        keepShot(screen, QString("update-button-%1").arg(int(&c - cases)));
        // The text on the toast's dark face: its rounded corners, where the
        // page behind shows when no compositor runs, are left out.
        const QImage ink = inkMask(screen, toast.adjusted(6, 6, -6, -6), whiteInk);
        const double right = inkAgreement(ink, referenceInk(c.shown, 14, kToastFamily));
        EXPECT_GT(right, 0.85) << "the toast does not read " << qPrintable(c.shown);
        for (const QString& other : all) {
            if (other == c.shown)
                continue;
            const double wrong = inkAgreement(ink, referenceInk(other, 14, kToastFamily));
            EXPECT_LT(wrong, right - 0.1) << "the toast reads " << qPrintable(other) << " as well";
        }
    }
}

}  // namespace
