#include "RyAirDocumentOpener.h"
#include "RyAirFileKinds.h"
#include "TreeFixture.h"
#include "ViewerTestApp.h"

#include "RyFloatTip.h"
#include "RyFilesInUse.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <map>

VIEWER_TEST_APP();

namespace {

using Kind = platform::DocumentLauncher::Outcome::Kind;

// Catches what would go to xdg-open, and ends each open as told.
class RecordingLauncher : public platform::DocumentLauncher {
public:
    explicit RecordingLauncher(QList<QUrl>* urls, Kind* ends) : m_urls(urls), m_ends(ends) {}
    void open(const QString& path, Finished finished) override
    {
        m_urls->append(QUrl::fromLocalFile(path));
        finished(Outcome{*m_ends, QStringLiteral("as the test said")});
    }

private:
    QList<QUrl>* m_urls;
    Kind* m_ends;
};

struct UrlRecorder {
    QList<QUrl> urls;
};

class OpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RyAirDocumentOpener::setLauncher(std::make_unique<RecordingLauncher>(&recorder.urls, &ends));
        // Each case a while after the one before: "opened lately" is a
        // test of its own.
        RyAirDocumentOpener::setClock([this] { return now; });
        root = dir.path() + "/files";
        writeFile(root + "/u1/report.pdf");
        writeFile(root + "/u1/deep/plan.DOCX");
        writeFile(root + "/u1/tool.sh");
        writeFile(root + "/u1/photo.png");
        writeFile(root + "/u2/other.pdf");
        writeFile(dir.path() + "/outside.pdf");
        QDir().mkpath(root + "/u1/folder.pdf");
        makeLink(dir.path() + "/outside.pdf", root + "/u1/link.pdf");
        makeLink(root + "/u1/report.pdf", root + "/u1/inner-link.pdf");
        makeLink(dir.path(), root + "/u3");
        makeLink(dir.path() + "/outside.pdf", root + "/u4/real-folder-link.pdf");
    }
    void TearDown() override
    {
        RyAirDocumentOpener::setLauncher(nullptr);
        RyAirDocumentOpener::setClock(nullptr);
    }
    void later() { now += 60000; }

    QTemporaryDir dir;
    QString root;
    UrlRecorder recorder;
    Kind ends = Kind::Opened;
    qint64 now = 0;
};

TEST_F(OpenerTest, OpensOnlyASendersOwnRegularDocuments)
{
    struct Case {
        const char* sender;
        QString file;
        bool opens;
    };
    const Case cases[] = {
        {"u1", root + "/u1/report.pdf", true},
        {"u1", root + "/u1/deep/plan.DOCX", true},
        {"u1", root + "/u1/../u1/report.pdf", true},
        {"u1", root + "/u1/tool.sh", false},            // not a document
        {"u1", root + "/u1/photo.png", false},
        {"u1", root + "/u1/missing.pdf", false},
        {"u1", root + "/u1/folder.pdf", false},         // a folder
        {"u1", root + "/u1/link.pdf", false},           // links, even to the sender's own file
        {"u1", root + "/u1/inner-link.pdf", false},
        {"u1", root + "/u2/other.pdf", false},          // another sender's file
        {"u1", root + "/u1/../../outside.pdf", false},
        {"u3", root + "/u3/outside.pdf", false},        // the sender folder is a link
        {"u4", root + "/u4/real-folder-link.pdf", false},
        {"..", root + "/../outside.pdf", false},
        {"", root + "/u1/report.pdf", false},
        {"u1/..", root + "/u1/report.pdf", false},
    };
    for (const Case& c : cases) {
        recorder.urls.clear();
        later();
        EXPECT_EQ(RyAirDocumentOpener::open(root, c.sender, c.file), c.opens) << c.file.toStdString();
        EXPECT_EQ(recorder.urls.size(), c.opens ? 1 : 0) << c.file.toStdString();
    }
    recorder.urls.clear();
    later();
    RyAirDocumentOpener::open(root, "u1", root + "/u1/../u1/report.pdf");
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.first(), QUrl::fromLocalFile(QFileInfo(root + "/u1/report.pdf").canonicalFilePath()));

    // The pictures list opens pictures.
    EXPECT_TRUE(RyAirDocumentOpener::open(root, "u1", root + "/u1/photo.png", RyAirFileKinds::pictureSuffixes()));
}

// A file the desktop could not open: a notice on the window named, with
// the file's name and, when no program opens its kind, that; none without
// a window, none for a file opened. Failures for one file while its notice
// shows share it.
TEST_F(OpenerTest, AFileTheDesktopCannotOpenBringsANoticeOnTheWindow)
{
    QWidget window;
    window.setGeometry(100, 80, 820, 620);
    auto* page = new QWidget(&window);
    page->setGeometry(10, 50, 800, 560);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto shownNotices = [] {
        QStringList texts;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* tip = qobject_cast<RyFloatTip*>(w); tip && tip->isVisible())
                texts << tip->findChild<QLabel*>("labelMsg")->text();
        return texts;
    };
    const QString noProgram = "There is no program that can open this kind of file: report.pdf";
    struct Case {
        const char* what;
        Kind ends;
        QWidget* on;
        int times;
        QStringList notices;
    } cases[] = {
        {"opened", Kind::Opened, page, 1, {}},
        {"not opened, no window named", Kind::Failed, nullptr, 1, {}},
        {"not opened", Kind::Failed, page, 1, {"report.pdf could not be opened"}},
        {"no program for its kind", Kind::NoApplication, page, 1, {noProgram}},
        {"not opened again and again", Kind::Failed, page, 5, {"report.pdf could not be opened"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ends = c.ends;
        for (int i = 0; i < c.times; ++i) {
            later();
            EXPECT_TRUE(RyAirDocumentOpener::open(root, "u1", root + "/u1/report.pdf", c.on));
        }
        EXPECT_EQ(recorder.urls.size(), c.times);
        recorder.urls.clear();
        EXPECT_EQ(shownNotices(), c.notices);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<RyFloatTip*>(w)) {
                if (!c.notices.isEmpty()) {
                    EXPECT_EQ(w->geometry().center(), window.geometry().center());
                }
                delete w;
            }
    }
    // Asked for again at once: it is being opened or was a moment ago, and
    // is left out (no notice either), though the request is granted.
    ends = Kind::Failed;
    later();
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(RyAirDocumentOpener::open(root, "u1", root + "/u1/report.pdf", page));
    EXPECT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(shownNotices(), QStringList({"report.pdf could not be opened"}));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<RyFloatTip*>(w))
            delete w;
    // A long name is shortened in the middle, its end kept.
    const QString text = RyAirDocumentOpener::failureNotice(root + "/u1/" + QString(200, 'a') + "-end.pdf");
    EXPECT_LT(text.size(), 120);
    EXPECT_TRUE(text.contains("-end.pdf")) << qPrintable(text);
}

// Opens that the desktop holds until the test answers them, as xdg-open
// holds a viewer it stays with.
struct HeldOpen {
    QString path;
    platform::DocumentLauncher::Finished finished;
    std::function<void()> ended;
};

class HeldLauncher : public platform::DocumentLauncher {
public:
    explicit HeldLauncher(std::vector<HeldOpen>* opens) : m_opens(opens) {}
    void open(const QString& path, Finished finished) override { openWatched(path, std::move(finished), [] {}); }
    void openWatched(const QString& path, Finished finished, std::function<void()> ended) override
    {
        m_opens->push_back({path, std::move(finished), std::move(ended)});
    }

private:
    std::vector<HeldOpen>* m_opens;
};

// The room's clicks on the files page, each answered on the window: opened
// at once while the most programs do not run yet, else a notice that it
// waits and why; a notice for a file open already, for one that may not be
// opened, for one past the few that may wait, and for each failure, the
// ones that waited included.
TEST(RoomOpenTest, EveryClickOfTheRoomIsAnsweredOnTheWindow)
{
    using RoomOpen = RyAirDocumentOpener::RoomOpen;
    QTemporaryDir dir;
    const QString root = dir.path() + "/files";
    const int most = 8;  // programs at once
    for (int i = 0; i < 20; ++i)
        writeFile(root + QString("/u1/r%1.pdf").arg(i));
    writeFile(root + "/u1/tool.sh");
    std::vector<HeldOpen> opens;
    RyAirDocumentOpener::setLauncher(std::make_unique<HeldLauncher>(&opens));
    qint64 now = 0;
    RyAirDocumentOpener::setClock([&now] { return now; });
    QWidget window;
    window.setGeometry(100, 80, 820, 620);
    auto* page = new QWidget(&window);
    page->setGeometry(10, 50, 800, 560);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The notices shown or waiting for a place, gone once read.
    auto notices = [] {
        QStringList texts;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* tip = qobject_cast<RyFloatTip*>(w)) {
                if (tip->isVisible() || tip->isWaiting())
                    texts << tip->findChild<QLabel*>("labelMsg")->text();
                delete tip;
            }
        texts.sort();
        return texts;
    };
    const QStringList docs = RyAirFileKinds::documentSuffixes();
    auto click = [&](const QString& name) {
        return RyAirDocumentOpener::openForRoom(root, root + "/u1/" + name, docs, page);
    };
    auto finish = [&](const QString& name, Kind kind) {
        const auto it = std::find_if(opens.begin(), opens.end(),
                                     [&](const HeldOpen& o) { return o.path.endsWith("/" + name); });
        ASSERT_NE(it, opens.end()) << qPrintable(name);
        HeldOpen o = std::move(*it);
        opens.erase(it);
        o.finished({kind, QStringLiteral("as the test said")});
        o.ended();
    };

    for (int i = 0; i < most; ++i) {
        EXPECT_EQ(click(QString("r%1.pdf").arg(i)), RoomOpen::Started) << i;
        EXPECT_EQ(int(opens.size()), i + 1) << "not handed to the desktop at once";
    }
    EXPECT_EQ(notices(), QStringList());
    EXPECT_EQ(click("r8.pdf"), RoomOpen::Waits);
    EXPECT_EQ(notices(), QStringList({"Too many documents are open: r8.pdf opens once one of them is closed"}));
    EXPECT_EQ(click("r0.pdf"), RoomOpen::Duplicate);
    EXPECT_EQ(click("r8.pdf"), RoomOpen::Duplicate);
    EXPECT_EQ(notices(), QStringList({"r0.pdf is already open or being opened", "r8.pdf is already open or being opened"}));
    EXPECT_EQ(click("tool.sh"), RoomOpen::Refused);
    EXPECT_EQ(notices(), QStringList({"tool.sh could not be opened"}));
    // A few more may wait, then no more.
    int waits = 1;
    for (int i = 9; i < 20; ++i) {
        const RoomOpen what = click(QString("r%1.pdf").arg(i));
        if (what == RoomOpen::Waits)
            ++waits;
        else
            EXPECT_EQ(what, RoomOpen::Busy) << i;
    }
    EXPECT_EQ(waits, 8);
    const QStringList more = notices();
    EXPECT_TRUE(more.contains("Too many documents wait to be opened: close one and open r16.pdf again"))
        << qPrintable(more.join('\n'));
    EXPECT_EQ(int(opens.size()), most);

    // The desktop answers: each failure is told, and each closed viewer
    // lets one that waited open, in the order clicked; its failure is told
    // too.
    finish("r0.pdf", Kind::Failed);
    EXPECT_EQ(notices(), QStringList({"r0.pdf could not be opened"}));
    ASSERT_EQ(int(opens.size()), most);
    EXPECT_TRUE(opens.back().path.endsWith("/r8.pdf"));
    finish("r8.pdf", Kind::NoApplication);
    EXPECT_EQ(notices(), QStringList({"There is no program that can open this kind of file: r8.pdf"}));
    EXPECT_TRUE(opens.back().path.endsWith("/r9.pdf"));
    // Every click that was taken is opened in the end.
    QStringList opened;
    for (int guard = 0; !opens.empty() && guard < 100; ++guard) {
        opened << QFileInfo(opens.front().path).fileName();
        finish(opened.last(), Kind::Opened);
    }
    // The eight that ran then, and the six that still waited.
    EXPECT_EQ(opened.size(), most + waits - 2);
    EXPECT_EQ(notices(), QStringList());
    RyAirDocumentOpener::setLauncher(nullptr);
    RyAirDocumentOpener::setClock(nullptr);
}

TEST_F(OpenerTest, SenderOfAPath)
{
    EXPECT_EQ(RyAirDocumentOpener::senderOf(root, root + "/u1/report.pdf"), QString("u1"));
    EXPECT_EQ(RyAirDocumentOpener::senderOf(root + "/", root + "/u1/deep/plan.DOCX"), QString("u1"));
    EXPECT_EQ(RyAirDocumentOpener::senderOf(root, root + "/top.pdf"), QString());
    EXPECT_EQ(RyAirDocumentOpener::senderOf(root, dir.path() + "/outside.pdf"), QString());
}

// Keeps each open's viewer running until the test ends it.
class ViewerLauncher : public platform::DocumentLauncher {
public:
    void open(const QString& path, Finished finished) override
    {
        openWatched(path, std::move(finished), [] {});
    }
    void openWatched(const QString& path, Finished finished, std::function<void()> ended) override
    {
        finished(Outcome{Kind::Opened, QString()});
        viewers[path] = std::move(ended);
    }
    std::map<QString, std::function<void()>> viewers;
};

// A document is in use, so that nothing removes it to make room, from its
// open until the viewer the desktop opened it with has gone.
TEST_F(OpenerTest, ADocumentIsInUseWhileItIsOpenedAndShown)
{
    auto owned = std::make_unique<ViewerLauncher>();
    ViewerLauncher* launcher = owned.get();
    RyAirDocumentOpener::setLauncher(std::move(owned));
    const QString report = root + "/u1/report.pdf";
    const QString other = root + "/u2/other.pdf";
    EXPECT_FALSE(RyFilesInUse::contains(report));
    ASSERT_EQ(RyAirDocumentOpener::ask(root, "u1", report), RyAirDocumentOpener::Asked::Taken);
    ASSERT_EQ(RyAirDocumentOpener::openForRoom(root, other, RyAirFileKinds::documentSuffixes()),
              RyAirDocumentOpener::RoomOpen::Started);
    ASSERT_EQ(launcher->viewers.size(), 2u);
    EXPECT_TRUE(RyFilesInUse::contains(report));
    EXPECT_TRUE(RyFilesInUse::contains(other));
    // The same file by another spelling of its path.
    EXPECT_TRUE(RyFilesInUse::contains(root + "/u1/../u1/report.pdf"));

    launcher->viewers.at(QFileInfo(report).canonicalFilePath())();
    EXPECT_FALSE(RyFilesInUse::contains(report)) << "still in use once its viewer ended";
    EXPECT_TRUE(RyFilesInUse::contains(other));
    launcher->viewers.at(QFileInfo(other).canonicalFilePath())();
    EXPECT_FALSE(RyFilesInUse::contains(other));
}

} // namespace
