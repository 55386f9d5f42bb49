// The main window on its own (no hub): closing, the close question and
// the received files, pages, the start-with-the-session entry and the
// setting choices that leave as signals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "MainWidget.h"
#include "RyAirAboutWidget.h"
#include "RyAirCodeWidget.h"
#include "RyAirFileListWidget.h"
#include "RyAirSettingWidget.h"
#include "RyAshWidget.h"
#include "RyHomeWidget.h"
#include "XdgAutoStart.h"

namespace {

// Runs the application's event loop after start() until the application
// is told to quit (true) or ms pass (false). The application's own loop,
// because a quit also ends every later local loop until it runs again.
bool quitsWithin(const std::function<void()>& start, int ms = 3000)
{
    QTimer::singleShot(0, start);
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    timeout.start(ms);
    return QCoreApplication::exec() == 0;
}

// Answers the next modal question with its OK or cancel button.
void answerNextQuestion(const char* button)
{
    QTimer::singleShot(100, [button] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(nullptr, modal) << "no question asked";
        auto* b = modal->findChild<QPushButton*>(button);
        ASSERT_NE(nullptr, b);
        b->click();
    });
}

class MainWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_window.setFilesFolder(m_dir.path() + "/files");
        m_window.setAutoStart(std::make_unique<platform::XdgAutoStart>("Visorra", m_dir.path() + "/config"));
        m_window.show();
    }

    QPushButton* button(const char* name) { return m_window.findChild<QPushButton*>(name); }

    void makeReceivedFiles()
    {
        QDir().mkpath(m_dir.path() + "/files/senderA");
        QFile f(m_dir.path() + "/files/senderA/a.pdf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF");
    }

    QTemporaryDir m_dir;
    MainWidget m_window;
};

TEST_F(MainWidgetTest, TheCloseButtonAsksAndOnlyOkDeletesTheFilesAndQuits)
{
    makeReceivedFiles();
    answerNextQuestion("cancelButton");
    EXPECT_FALSE(quitsWithin([this] { button("mCloseBtn")->click(); }, 1500));
    EXPECT_TRUE(QFile::exists(m_dir.path() + "/files/senderA/a.pdf")) << "cancel deleted the files";
    EXPECT_TRUE(m_window.isVisible());

    answerNextQuestion("okButton");
    EXPECT_TRUE(quitsWithin([this] { button("mCloseBtn")->click(); }));
    EXPECT_FALSE(QDir(m_dir.path() + "/files").exists()) << "OK left the received files";
}

TEST_F(MainWidgetTest, OkWithoutAFilesFolderStillQuits)
{
    answerNextQuestion("okButton");
    EXPECT_TRUE(quitsWithin([this] { button("mCloseBtn")->click(); }));
}

TEST_F(MainWidgetTest, AnyOtherCloseQuitsWithoutAskingAndKeepsTheFiles)
{
    makeReceivedFiles();
    EXPECT_TRUE(quitsWithin([this] { m_window.close(); }));
    EXPECT_TRUE(QFile::exists(m_dir.path() + "/files/senderA/a.pdf"));
}

TEST_F(MainWidgetTest, PagesFollowTheButtonsAndThePagesSignals)
{
    EXPECT_EQ(m_window.homePage(), m_window.currentPage()) << "the stack starts on home";
    button("mFileBtn")->click();
    EXPECT_EQ(m_window.fileListPage(), m_window.currentPage());
    EXPECT_EQ(m_dir.path() + "/files/", m_window.fileListPage()->folder());
    emit m_window.fileListPage()->backHome();
    EXPECT_EQ(m_window.homePage(), m_window.currentPage());
    emit m_window.settingsPopup()->aboutClicked();
    EXPECT_EQ(m_window.aboutPage(), m_window.currentPage());

    // After the update dialog: true changes nothing, false shows home.
    m_window.restorePage(true);
    EXPECT_EQ(m_window.aboutPage(), m_window.currentPage());
    m_window.restorePage(false);
    EXPECT_EQ(m_window.homePage(), m_window.currentPage());

    QSignalSpy update(&m_window, &MainWidget::updateProgram);
    emit m_window.aboutPage()->updateProgram();
    EXPECT_EQ(1, update.count());
}

TEST_F(MainWidgetTest, TheDimOverlayAndTheGuideBackground)
{
    emit m_window.fileListPage()->showAshWidget();
    EXPECT_TRUE(m_window.ashWidget()->isVisible());
    EXPECT_EQ(QRect(10, 10, 800, 600), m_window.ashWidget()->geometry());
    emit m_window.fileListPage()->hideAshWidget();
    EXPECT_FALSE(m_window.ashWidget()->isVisible());

    EXPECT_FALSE(m_window.guideBackground());
    emit m_window.homePage()->showGuideWidget();
    EXPECT_TRUE(m_window.guideBackground());
    emit m_window.homePage()->hideGuideWidget();
    EXPECT_FALSE(m_window.guideBackground());
}

TEST_F(MainWidgetTest, TheSessionEntryIsWrittenAndRemovedAndAlwaysReported)
{
    const platform::XdgAutoStart entry("Visorra", m_dir.path() + "/config");
    QSignalSpy changed(&m_window, &MainWidget::selfStartChanged);
    m_window.writeAutoRun(false);  // nothing there yet
    ASSERT_EQ(1, changed.count());
    EXPECT_FALSE(changed.takeFirst().first().toBool());

    m_window.writeAutoRun(true);
    ASSERT_EQ(1, changed.count());
    EXPECT_TRUE(changed.takeFirst().first().toBool());
    EXPECT_TRUE(m_window.hasAutoRun());
    EXPECT_TRUE(entry.command().endsWith("\" AutoRun")) << qPrintable(entry.command());
    EXPECT_TRUE(entry.command().startsWith("\"" + QCoreApplication::applicationFilePath()));

    // The popup's switch goes the same way.
    m_window.settingsPopup()->setSelfStart(false);
    EXPECT_FALSE(m_window.hasAutoRun());
    EXPECT_EQ(1, changed.count());
}

TEST_F(MainWidgetTest, TheRefreshPeriodIsIgnoredWithoutAHub)
{
    QSignalSpy changed(&m_window, &MainWidget::updateConnectTimeChanged);
    emit m_window.settingsPopup()->updateConnectCode(5);
    EXPECT_EQ(0, changed.count());
}

TEST_F(MainWidgetTest, TheCodeWindowFollowsItsSizeSetting)
{
    QSignalSpy changed(&m_window, &MainWidget::codeWidgetChanged);
    struct Case {
        const char* flag;
        bool visible;
    };
    const Case cases[] = {{"small", true}, {"close", false}, {"big", true}};
    for (const Case& c : cases) {
        m_window.setCodeWidgetSize(c.flag);
        EXPECT_EQ(c.visible, m_window.codeWidget()->isVisible()) << c.flag;
        ASSERT_FALSE(changed.isEmpty()) << c.flag;
        EXPECT_EQ(QString(c.flag), changed.takeLast().first().toString());
    }
}

}  // namespace
