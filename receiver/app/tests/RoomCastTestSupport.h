#pragma once
// A receiver on the accessibility bus that senders reach: started fresh on
// a screen of a chosen size, heard on the LAN, with senders connected by
// name and casting lavfi pictures with ffmpeg.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>

#include <memory>
#include <string>
#include <vector>

#include "ProgramTestSender.h"
#include "RoomViewTestSupport.h"

namespace apptest {

class RoomCastTest : public RoomViewTest {
protected:
    void SetUp() override
    {
        RoomViewTest::SetUp();
        if (setUpStopped())
            return;
        VISORRA_REQUIRE_TOOL(haveProgram("ffmpeg") && haveProgram("curl"), "ffmpeg and curl");
        m_tmp = makeTempDir("roomcast");
    }
    void TearDown() override
    {
        for (auto& c : m_casts)
            c.reset();
        m_casts.clear();
        m_senders.clear();
        RoomViewTest::TearDown();
        ASSERT_TRUE(resizeScreen(kScreenW, kScreenH));
        QDir(m_tmp).removeRecursively();
    }

    // A fresh receiver on a screen of size with these settings, its main
    // window on the screen.
    void startOn(const QSize& size, const QByteArray& settings = "")
    {
        ASSERT_NO_FATAL_FAILURE(restartFresh());
        ASSERT_TRUE(resizeScreen(size.width(), size.height()));
        writeText(m_receiver->settingsFile(), "[main]\nselfStart=false\n" + settings);
        startReceiver();
        ASSERT_TRUE(m_receiver->waitForOutput(0, "Upload address: http"));
        const auto m = QRegularExpression("Connection code: (\\S+)").match(m_receiver->stdoutOf(0));
        m_code = m.captured(1);
        ASSERT_FALSE(m_code.isEmpty());
    }

    // Senders reach it: it is heard, and sender i connects.
    void hearIt()
    {
        hubtest::AnnounceListener announcements;
        ASSERT_TRUE(announcements.bound());
        m_heard = hearReceiver(announcements, 10000);
        ASSERT_TRUE(m_heard.heard()) << "no announcement heard";
    }
    void addSender(const std::string& name)
    {
        auto s = std::make_unique<hubtest::Sender>();
        const QJsonObject connect = connectToReceiver(*s, m_heard, name);
        ASSERT_EQ(0, connect.value("code").toInt(-99)) << text(connect);
        m_senders.push_back(std::move(s));
    }
    // A cast of source (a lavfi graph) from sender i.
    void cast(size_t i, const std::string& source, double seconds)
    {
        const QJsonObject reply = askToCast(*m_senders.at(i), m_heard.id, 20000 + 10 * int(i));
        ASSERT_EQ(0, reply.value("code").toInt(-99)) << text(reply);
        auto ffmpeg = std::make_unique<Process>();
        ASSERT_TRUE(ffmpeg->start(castWithSound(castBase(reply), seconds, source), {}, "/dev/null",
                                  (m_tmp + QString("/ffmpeg%1.txt").arg(i)).toStdString()));
        m_casts.push_back(std::move(ffmpeg));
    }

    // The floating code window's face: the label that shows the code.
    QRect codeWindow() { return element("label", m_code); }

    QString m_tmp;
    QString m_code;
    HeardReceiver m_heard;
    std::vector<std::unique_ptr<hubtest::Sender>> m_senders;
    std::vector<std::unique_ptr<Process>> m_casts;
};

// The screen sizes rooms have, for tests run at each.
inline const auto kRoomScreens = ::testing::Values(QSize(1280, 720), QSize(1366, 768), QSize(1920, 1080));

inline std::string screenTestName(const ::testing::TestParamInfo<QSize>& info)
{
    return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
}

}  // namespace apptest

// Screen sizes in the tests' messages (found by argument lookup, beside QSize).
inline void PrintTo(const QSize& s, std::ostream* os)
{
    *os << s.width() << "x" << s.height();
}
