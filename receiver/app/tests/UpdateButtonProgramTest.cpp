// The about page's update button in the real Visorra when no update can be
// offered: with no update service set up it says that none is set, and
// with one that cannot be reached, that it could not be asked. The toast is
// read off the screen against the text drawn in the interface font.
#include <gtest/gtest.h>

#include "RoomViewTestSupport.h"

namespace {

using namespace apptest;

class UpdateButton : public RoomViewTest {
protected:
    bool needsInterfaceFont() const override { return true; }
};

TEST_F(UpdateButton, WithoutAnUpdateToOfferItSaysWhyOnTheScreen)
{
    const QString noService = QString::fromUtf8("未设置升级服务，无法检查新版本");
    const QString notAsked = QString::fromUtf8("未能连接升级服务，无法检查新版本");
    struct Case {
        const char* what;
        QByteArray settings;
        QString shown;
        QString notShown;
    } cases[] = {
        {"no update service set", "", noService, notAsked},
        // Nothing listens on port 9 of the loopback: the check fails at once.
        {"an update service that cannot be reached", "updateServiceHost=http://127.0.0.1:9\n", notAsked, noService},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(restartFresh());
        writeText(m_receiver->settingsFile(), "[main]\nselfStart=false\n" + c.settings);
        startReceiver();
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
            5000))
            << "no toast";
        const QImage screen = settledScreen(1000);
        keepShot(screen, QString("update-button-%1").arg(c.settings.isEmpty() ? "no-service" : "unreachable"));
        // The text on the toast's dark face: its rounded corners, where the
        // page behind shows when no compositor runs, are left out.
        const QImage ink = inkMask(screen, toast.adjusted(6, 6, -6, -6), whiteInk);
        const double right = inkAgreement(ink, referenceInk(c.shown, 14, kToastFamily));
        const double wrong = inkAgreement(ink, referenceInk(c.notShown, 14, kToastFamily));
        EXPECT_GT(right, 0.85) << "the toast does not read " << qPrintable(c.shown);
        EXPECT_LT(wrong, right - 0.1) << "the toast reads " << qPrintable(c.notShown) << " as well";
    }
}

}  // namespace
