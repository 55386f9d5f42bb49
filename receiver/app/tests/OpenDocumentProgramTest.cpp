// A sender's request to open a document it uploaded (command 17) in the
// real Visorra when the desktop cannot open it: the sender's answer stays
// code 0, and the room sees a notice, read off the screen, that the file
// could not be opened; a document the desktop opens brings no notice. The
// desktop's opener is a stand-in xdg-open on the receiver's PATH that
// answers as the real one does on a machine without a PDF viewer.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include "ProgramTestSender.h"
#include "RoomViewTestSupport.h"

namespace {

using namespace apptest;

class OpenDocument : public RoomViewTest {
protected:
    void SetUp() override
    {
        RoomViewTest::SetUp();
        if (setUpStopped())
            return;
        VISORRA_REQUIRE_TOOL(haveProgram("curl"), "curl");
    }
    bool needsInterfaceFont() const override { return true; }

    // The desktop's opener: records what it was asked, prints what it
    // prints, and ends with code.
    void desktopOpener(const QByteArray& prints, int code)
    {
        const QString opener = m_receiver->root() + "/tools/xdg-open";
        writeText(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + m_receiver->opened().toUtf8() + "\"\n" +
                              (prints.isEmpty() ? QByteArray() : "echo \"" + prints + "\" >&2\n") +
                              "exit " + QByteArray::number(code) + "\n");
        ::chmod(opener.toLocal8Bit().constData(), 0755);
    }
    // The toasts that speak of opening a file (the sender's connect has
    // one of its own), with their texts.
    std::vector<AccessibilityBus::Element> noticesShown() const
    {
        std::vector<AccessibilityBus::Element> texts;
        const auto toasts = m_a11y.find("filler", QStringLiteral("提示"));
        for (const auto& l : m_a11y.elements("label", "*"))
            for (const QRect& t : toasts)
                if (l.name.contains(QStringLiteral("打开")) && t.contains(l.rect))
                    texts.push_back({l.name, t});
        return texts;
    }
};

TEST_F(OpenDocument, ADocumentTheDesktopCannotOpenBringsANoticeAndTheSenderCodeZero)
{
    const QString name = QString::fromUtf8("作业.pdf");
    const QString notice = QString::fromUtf8("无法打开文件：作业.pdf");
    struct Case {
        const char* what;
        QByteArray prints;
        int code;
        bool noticed;
        QSize screen;
    } cases[] = {
        {"no application for PDF", "xdg-open: no method available for opening", 3, true, QSize(1280, 720)},
        {"no application for PDF, a large screen", "xdg-open: no method available for opening", 3, true,
         QSize(1920, 1080)},
        {"the application failed to start", "", 4, true, QSize(1280, 720)},
        {"opened", "", 0, false, QSize(1280, 720)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(restartFresh());
        ASSERT_TRUE(resizeScreen(c.screen.width(), c.screen.height()));
        writeText(m_receiver->settingsFile(), "[main]\nselfStart=false\n");
        desktopOpener(c.prints, c.code);
        hubtest::AnnounceListener announcements;
        ASSERT_TRUE(announcements.bound());
        startReceiver();
        const HeardReceiver heard = hearReceiver(announcements);
        ASSERT_TRUE(heard.heard());
        hubtest::Sender sender;
        const QJsonObject connect = connectToReceiver(sender, heard);
        ASSERT_EQ(0, connect.value("code").toInt(-99)) << text(connect);

        const QString upload = m_receiver->root() + "/" + name;
        writeText(upload, "%PDF-1.4\n% homework\n");
        const QJsonObject up = uploadWithCurl("senderA", upload);
        ASSERT_EQ(0, up.value("code").toInt(-99)) << text(up);
        const QJsonObject reply =
            sender.command(heard.id, 17, QJsonObject{{"url", uploadedUrl(up)}}, kSenderIp);
        EXPECT_EQ(0, reply.value("code").toInt(-99)) << text(reply);
        // The desktop gets it as a file URL.
        ASSERT_TRUE(pumpUntil(
            [&] {
                return QUrl(readText(m_receiver->opened()).trimmed()).toLocalFile() ==
                       m_receiver->filesFolder() + "/senderA/" + name;
            },
            10000))
            << "the desktop was not asked to open it: " << qPrintable(readText(m_receiver->opened()));

        if (!c.noticed) {
            // The opener has ended (it was asked and answered at once): a
            // notice would show within these grabs.
            ASSERT_TRUE(holdsOverConsecutiveGrabs([&](const QImage&) { return noticesShown().empty(); }, 8))
                << "a notice for a document that was opened";
            continue;
        }
        std::vector<AccessibilityBus::Element> shown;
        ASSERT_TRUE(pumpUntil([&] { return (shown = noticesShown()).size() == 1; }, 10000))
            << "no notice:\n" << qPrintable(m_a11y.dump());
        EXPECT_EQ(shown.front().name, notice);
        const QImage screen = settledScreen(1000);
        keepShot(screen, QString("open-document-%1-%2").arg(c.code).arg(c.screen.width()));
        // It lies on the main window and reads its text there.
        EXPECT_TRUE(m_window.contains(shown.front().rect));
        const QImage ink = inkMask(screen, shown.front().rect.adjusted(6, 6, -6, -6), whiteInk);
        EXPECT_GT(inkAgreement(ink, referenceInk(notice, 14, kToastFamily)), 0.85) << "the notice does not read "
                                                                                    << qPrintable(notice);
        EXPECT_TRUE(m_receiver->stderrOf(0).contains("openDocument failed")) << "the log does not say why";
    }
}

}  // namespace
