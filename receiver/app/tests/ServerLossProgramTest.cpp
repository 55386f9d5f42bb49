// The real Visorra when its own signalling server dies under it while the
// network stays up: the home page tells that the receiver is reconnecting
// to its server, not that the LAN is down, and the floating code window
// offers no code that no sender could use, until the receiver has its
// server back; then both offer the code again. The page and the code
// window are read on the accessibility bus by their texts.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "RoomViewTestSupport.h"

namespace {

using namespace apptest;

const QString kLanDown = QStringLiteral("局域网未连接，请检查网络连接");
const QString kReconnecting = QStringLiteral("正在重新连接本机投屏服务，请稍候…");
const QString kCodeNotYet = QStringLiteral("连接中…");
const QString kEnterCode = QStringLiteral("请在发送端输入连接码");

class ServerLoss : public RoomViewTest {
protected:
    int onlineCount() const { return m_receiver->stderrOf(0).count("signalling ========== online"); }

    // The six-digit codes that labels show (the code window's face).
    QStringList codesShown() const
    {
        static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
        QStringList codes;
        for (const auto& e : m_a11y.elements("label", "*"))
            if (sixDigits.match(e.name).hasMatch())
                codes << e.name;
        return codes;
    }
    bool shows(const QString& text) const { return !m_a11y.find("label", text).empty(); }
};

TEST_F(ServerLoss, WhileItsOwnServerIsBackTheHomePageSaysSoAndTheCodeWindowOffersNoCode)
{
    writeText(m_receiver->settingsFile(), "[main]\nselfStart=false\n");
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_TRUE(m_receiver->waitForLog(0, "signalling ========== online", 20000));
    ASSERT_TRUE(m_receiver->waitForOutput(0, "Connection code: "));
    const QString code = QRegularExpression("Connection code: (\\d{6})").match(m_receiver->stdoutOf(0)).captured(1);
    ASSERT_FALSE(element("label", code).isEmpty()) << "the code window does not show the code";
    ASSERT_FALSE(element("label", kEnterCode).isEmpty()) << "the home page does not offer the code";
    EXPECT_FALSE(shows(kReconnecting));

    // Its own server dies; the network stays up.
    const std::vector<long> servers = pidsOf(m_receiver->signalling().toStdString());
    ASSERT_EQ(1u, servers.size());
    ASSERT_EQ(0, ::kill(pid_t(servers.front()), SIGKILL));

    // The page tells of the reconnection, the code window offers no code.
    bool lanBlamed = false;
    const bool told = pumpUntil(
        [&] {
            lanBlamed = lanBlamed || shows(kLanDown);
            return shows(kReconnecting) && shows(kCodeNotYet);
        },
        20000);
    keepShot(settledScreen(), "server-lost");
    ASSERT_TRUE(told) << "while reconnecting:\n" << qPrintable(m_a11y.dump());
    EXPECT_TRUE(codesShown().isEmpty()) << "a code is offered: " << qPrintable(codesShown().join(' '));
    EXPECT_FALSE(shows(kEnterCode));

    // So it stays until the receiver is logged in to a server of its own again.
    QStringList offered;
    const bool back = pumpUntil(
        [&] {
            lanBlamed = lanBlamed || shows(kLanDown);
            if (onlineCount() >= 2)
                return true;
            const QStringList codes = codesShown();
            if (!codes.isEmpty() && onlineCount() < 2)
                offered = codes;
            return false;
        },
        40000);
    ASSERT_TRUE(back) << "the receiver did not get its server back";
    EXPECT_TRUE(offered.isEmpty()) << "a code was offered while offline: " << qPrintable(offered.join(' '));
    EXPECT_FALSE(lanBlamed) << "the LAN was blamed for the lost server";
    EXPECT_EQ(1u, pidsOf(m_receiver->signalling().toStdString()).size()) << "not one server of its own";

    // Then the page and the code window offer the code again.
    EXPECT_TRUE(pumpUntil([&] { return shows(kEnterCode) && codesShown().size() == 1; }, 10000))
        << "once back:\n" << qPrintable(m_a11y.dump());
    EXPECT_TRUE(m_a11y.waitGone("label", kReconnecting, 5000));
    EXPECT_TRUE(m_a11y.waitGone("label", kCodeNotYet, 5000));
    keepShot(settledScreen(), "server-back");
}

}  // namespace
