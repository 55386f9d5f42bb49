// The texts the room reads, in Chinese: the program's own translation,
// installed as start-up installs it, turns every English source text of
// the pages into its Chinese text, and the pages built with it show them;
// the refusal at the sender limit goes to the sender in Chinese too.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

#include <cstdlib>
#include <memory>

#include "FakeChannel.h"
#include "ReceiverTranslation.h"
#include "RyAirHttp.h"
#include "RyAirPicListWidget.h"
#include "RyAirPicShowWidget.h"
#include "RyAirSettingWidget.h"
#include "RyCastOutMark.h"
#include "RyControlBadge.h"
#include "RyVideoItem.h"
#include "RyVideoLayouts.h"

namespace {

class TextsApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        const QByteArray home = m_home.path().toLocal8Bit();
        setenv("HOME", home.constData(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").constData(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
        if (!getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "Visorra";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        translator = startup::installTranslation(*m_app);
    }
    void TearDown() override { m_app.reset(); }

    static inline QTranslator* translator = nullptr;

private:
    QTemporaryDir m_home;
    std::unique_ptr<QApplication> m_app;
};

const auto* const g_app = ::testing::AddGlobalTestEnvironment(new TextsApp);

QString zh(const char* text)
{
    return QString::fromUtf8(text);
}

struct TextCase {
    const char* page;
    const char* context;  // the class whose tr() shows the text
    const char* source;
    const char* chinese;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.page << ": " << c.source;
}

// Every text set by code that the room or a sender reads, page by page.
const TextCase kTexts[] = {
    {"start-up", "main", "title", "提示"},
    {"start-up", "main", "Visorra", "Ryvane传屏"},
    {"start-up", "main",
     "The sender is running. Opening the sender forces the receiver to be closed,Do you want to continue?",
     "发送端正在运行，打开接收端将强制关闭发送端，是否继续？"},
    {"main window", "MainWidget", "Connected", "已连接"},
    {"main window", "MainWidget", "Leave", "已离开"},
    {"main window", "MainWidget", "%1 connected", "%1 台设备已连接"},
    {"main window", "MainWidget", "%1 left", "%1 台设备已离开"},
    {"main window", "MainWidget", "%1 connected, %2 left", "%1 台设备已连接，%2 台设备已离开"},
    {"main window", "MainWidget", "Delete files after launch, whether to continue?", "退出后将删除接收的文件，是否继续？"},
    {"main window", "MainWidget", "title", "提示"},
    {"home", "RyHomeWidget", "The LAN is not connected. Please check the network connection",
     "局域网未连接，请检查网络连接"},
    {"home", "RyHomeWidget",
     "The current device is using Ethernet, please make sure that the sender and the current device are in the "
     "same LAN",
     "当前设备正在使用有线网络，\n请确保发送端与本机在同一局域网"},
    {"home", "RyHomeWidget", "Connecting to this computer's casting service, please wait...",
     "正在连接本机投屏服务，请稍候…"},
    {"home", "RyHomeWidget", "Reconnecting to this computer's casting service, please wait...",
     "正在重新连接本机投屏服务，请稍候…"},
    {"home", "RyHomeWidget", "%1 port %2 is in use by another program\nCasting starts once the port is free",
     "%1 端口 %2 已被其他程序占用\n投屏将在端口空出后开始"},
    {"code window", "RyAirCodeWidget", "Connecting...", "连接中…"},
    {"settings popup", "RyAirSettingWidget", "10minute", "10分钟"},
    {"settings popup", "RyAirSettingWidget", "20minute", "20分钟"},
    {"settings popup", "RyAirSettingWidget", "30minute", "30分钟"},
    {"settings popup", "RyAirSettingWidget", "big", "大"},
    {"settings popup", "RyAirSettingWidget", "small", "小"},
    {"settings popup", "RyAirSettingWidget", "close", "关闭"},
    {"about", "RyAirAboutWidget", "submit sussess", "提交成功"},
    {"about", "RyAirAboutWidget", "submit failed", "提交失败"},
    {"about", "RyAirAboutWidget", "It is the latest version!", "已是最新版本！"},
    {"about", "RyAirAboutWidget", "No update service is set up: no new version can be looked for",
     "未设置升级服务，无法检查新版本"},
    {"about", "RyAirAboutWidget", "The update service refused the check for a new version",
     "升级服务拒绝了检查请求，无法检查新版本"},
    {"about", "RyAirAboutWidget", "ryvane air current version:", "Ryvane传屏 当前版本："},
    {"control badge", "RyControlBadge", "%1 is controlling this computer", "%1 正在控制本机"},
    {"cast-out mark", "RyCastOutMark", "%1 is receiving this screen", "%1 正在接收本机画面"},
    {"wall", "RyVideoLayouts", "minimum", "最小化"},
    {"wall", "RyVideoLayouts", "Close All", "全部关闭"},
    {"wall", "RyVideoLayouts", "Show casts (%1 running)", "显示投屏（%1路进行中）"},
    {"main window", "MainWidget", "Show main window", "显示主窗口"},
    {"cell", "RyVideoItem", "minimum", "最小化"},
    {"cell", "RyVideoItem", "Close All", "全部关闭"},
    {"files", "RyAirFileListWidget", "Are you sure to delete the files?", "确定要删除文件吗？"},
    {"files", "RyAirFileListWidget", "delete file", "删除文件"},
    {"files", "RyAirFileListWidget", "delete failed", "删除失败"},
    {"files", "RyAirDocumentOpener", "%1 could not be opened", "无法打开文件：%1"},
    {"files", "RyAirDocumentOpener", "There is no program that can open this kind of file: %1",
     "没有可以打开此类文件的程序：%1"},
    {"files", "RyAirDocumentOpener", "Too many documents are open: %1 opens once one of them is closed",
     "打开的文档过多：关闭其中一个后将打开%1"},
    {"files", "RyAirDocumentOpener", "%1 is already open or being opened", "%1已经打开或正在打开"},
    {"files", "RyAirDocumentOpener", "Too many documents wait to be opened: close one and open %1 again",
     "等待打开的文档过多：请关闭一个文档后再打开%1"},
    {"files", "RyAirFileListWidget", "copy Success", "复制成功"},
    {"files", "RyAirFileListWidget", "copy failed", "复制失败"},
    {"pictures", "RyAirPicListWidget", "show", "放映"},
    {"pictures", "RyAirPicListWidget", "The picture is too large to show: %1", "图片过大，无法显示：%1"},
    {"slide show", "RyAirPicShowWidget", "one", "1张"},
    {"slide show", "RyAirPicShowWidget", "two", "2张"},
    {"slide show", "RyAirPicShowWidget", "four", "4张"},
    {"slide show", "RyAirPicShowWidget", "Form", "Ryvane无线传屏接收端"},
    {"sender refusal", "RyAirHttp", "The number of connections has reached the upper limit", "连接数已经达到上限"},
};

class ProgramTranslation : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgramTranslation, TurnsTheSourceTextIntoChinese)
{
    const TextCase& c = GetParam();
    ASSERT_NE(TextsApp::translator, nullptr);
    ASSERT_FALSE(TextsApp::translator->isEmpty()) << "the program's translation did not load";
    EXPECT_EQ(QCoreApplication::translate(c.context, c.source), zh(c.chinese)) << c.page << " / " << c.context;
}

INSTANTIATE_TEST_SUITE_P(EveryPage, ProgramTranslation, ::testing::ValuesIn(kTexts));

QStringList actionTexts(const QWidget& owner, const char* menuName = nullptr)
{
    QStringList texts;
    for (QMenu* menu : owner.findChildren<QMenu*>()) {
        if (menuName && menu->objectName() != QLatin1String(menuName))
            continue;
        for (QAction* a : menu->actions())
            texts << a->text();
    }
    return texts;
}

TEST(ChinesePages, WallAndCellMenusReadMinimiseAndCloseAll)
{
    const QStringList expected{zh("最小化"), zh("全部关闭")};
    RyVideoLayouts wall;
    EXPECT_EQ(actionTexts(wall, "videoMenu"), expected);
    EXPECT_EQ(wall.windowTitle(), zh("Ryvane无线传屏接收端"));
    RyVideoItem cell;
    EXPECT_EQ(actionTexts(cell, "videoMenu"), expected);
}

TEST(ChinesePages, PicturesPageAndSlideShow)
{
    RyAirPicListWidget page;
    auto* show = page.findChild<QPushButton*>("showBtn");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->text(), zh("放映"));
    EXPECT_FALSE(show->isEnabled());

    RyAirPicShowWidget slides;
    EXPECT_EQ(actionTexts(slides), (QStringList{zh("1张"), zh("2张"), zh("4张")}));
    EXPECT_EQ(slides.windowTitle(), zh("Ryvane无线传屏接收端"));
}

TEST(ChinesePages, SettingsPopupSaysConnectionCode)
{
    RyAirSettingWidget popup;
    auto* label = popup.findChild<QLabel*>("label_2");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), zh("连接码刷新时间"));
    auto* times = popup.findChild<QComboBox*>("timeComboBox");
    auto* sizes = popup.findChild<QComboBox*>("sizeComboBox");
    ASSERT_TRUE(times && sizes);
    QStringList texts;
    for (QComboBox* box : {times, sizes})
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
    EXPECT_EQ(texts, (QStringList{zh("10分钟"), zh("20分钟"), zh("30分钟"), zh("大"), zh("小"), zh("关闭")}));
}

TEST(ChinesePages, ControlBadgeNamesTheController)
{
    RyControlBadge badge;
    badge.setController("u1", "Amy");
    // The name in a run of its own on the badge; plain in its title.
    EXPECT_EQ(badge.text(), QChar(0x2068) + zh("Amy") + QChar(0x2069) + zh(" 正在控制本机"));
    EXPECT_EQ(badge.windowTitle(), zh("Amy 正在控制本机"));
}

TEST(ChinesePages, CastOutMarkNamesTheReceiver)
{
    RyCastOutMark mark;
    mark.setReceiver("u1", zh("王老师的手机"));
    EXPECT_EQ(mark.text(), QChar(0x2068) + zh("王老师的手机") + QChar(0x2069) + zh(" 正在接收本机画面"));
    EXPECT_EQ(mark.windowTitle(), zh("王老师的手机 正在接收本机画面"));
    mark.setReceiver("", "");
}

// The 101st sender is refused in Chinese, by the real command handler.
TEST(ChinesePages, SenderAtTheLimitIsRefusedInChinese)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FakeChannel channel;
    RyAirHttp http(dir.path() + "/setting.ini", nullptr);
    http.setSignalClient(&channel);
    http.setFilesDir(dir.path());
    auto connect = [&](const QString& id) {
        channel.take();
        const QJsonObject request{{"type", 1}, {"userId", id}, {"nickName", id}, {"ip", "10.0.0.7"}};
        channel.deliver(5, QJsonDocument(request).toJson(QJsonDocument::Compact), id);
        QCoreApplication::processEvents();
        for (const auto& sent : channel.take())
            if (sent.to == id && sent.channel == 6)
                return QJsonDocument::fromJson(sent.data).object();
        return QJsonObject();
    };
    for (int i = 0; i < RyAirHttp::kMaxSenders; ++i)
        ASSERT_EQ(connect(QString("s%1").arg(i)).value("code").toInt(-1), 0) << i;
    const QJsonObject refused = connect("late");
    EXPECT_EQ(refused.value("code").toInt(), -1004);
    EXPECT_EQ(refused.value("msg").toString(), zh("连接数已经达到上限"));
}

}  // namespace
