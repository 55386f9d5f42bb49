#include "ReadOnlyFolder.h"
#include "RyAirDocumentOpener.h"
#include "RyAirFileListDelegate.h"
#include "RyAirFileListModel.h"
#include "RyAirFileListWidget.h"
#include "TreeFixture.h"
#include "ViewerTestApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QUrl>

#include <functional>

VIEWER_TEST_APP();

namespace {

// What would go to the desktop's opener.
struct UrlRecorder {
    QList<QUrl> urls;
};

class RecordingLauncher : public platform::DocumentLauncher {
public:
    explicit RecordingLauncher(UrlRecorder* recorder) : m_recorder(recorder) {}
    void open(const QString& path, Finished finished) override
    {
        m_recorder->urls.append(QUrl::fromLocalFile(path));
        finished(Outcome{});
    }

private:
    UrlRecorder* m_recorder;
};

bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Answers the next question box with OK or cancel once it is up.
class DialogAnswer : public QObject {
public:
    explicit DialogAnswer(bool ok) : m_ok(ok)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            auto* button = modal->findChild<QPushButton*>(m_ok ? "okButton" : "cancelButton");
            if (!button)
                return;
            ++asked;
            question = modal->findChild<QLabel*>("label") ? modal->findChild<QLabel*>("label")->text() : QString();
            button->click();
        });
        m_timer.start();
    }
    int asked = 0;
    QString question;

private:
    bool m_ok;
    QTimer m_timer;
};

// The texts of the toasts on screen.
QStringList toasts()
{
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->inherits("RyFloatTip"))
            if (auto* label = w->findChild<QLabel*>("labelMsg"))
                texts.append(label->text());
    }
    return texts;
}

class FilePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RyAirDocumentOpener::setLauncher(std::make_unique<RecordingLauncher>(&recorder));
        root = dir.path() + "/files";
        QDir().mkpath(root);
        page.show();
        view = page.findChild<QListView*>("listView");
        stack = page.findChild<QStackedWidget*>("stackedWidget");
        checkBox = page.findChild<QCheckBox*>("checkBox");
        ASSERT_TRUE(view && stack && checkBox);
    }
    void TearDown() override
    {
        RyAirDocumentOpener::setLauncher(nullptr);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("RyFloatTip"))
                delete w;
    }
    QString at(const QString& rel) const { return root + "/" + rel; }
    QString page_() const { return stack->currentWidget() ? stack->currentWidget()->objectName() : QString(); }
    void load()
    {
        page.loadFiles(root + "/");
        ASSERT_TRUE(waitFor([this] {
            const QString p = page_();
            return p == "listViewpage" || p == "emptypage";
        }));
    }
    QStringList rows() const
    {
        QStringList names;
        for (int i = 0; i < page.model()->rowCount(); ++i)
            names.append(QDir(root).relativeFilePath(page.model()->fileAt(i).file.filePath()));
        return names;
    }
    int rowOf(const QString& rel) const { return rows().indexOf(rel); }
    // A click (press and release) at a point of a row, through the view's delegate.
    void click(int row, const QPoint& local)
    {
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.widget = view;
        const QModelIndex index = page.model()->index(row);
        option.rect = view->visualRect(index);
        const QPoint p = option.rect.topLeft() + local;
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, p, view->viewport()->mapToGlobal(p), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            view->itemDelegate()->editorEvent(&event, page.model(), option, index);
        }
    }
    void check(int row) { click(row, RyAirFileListDelegate::checkRect().center()); }
    QPushButton* button(const char* name) { return page.findChild<QPushButton*>(name); }
    void setName(const QString& rel, const QString& name)
    {
        QVariantMap m;
        m.insert("path", at(rel));
        m.insert("name", name);
        page.setFileInfo("u1", "Ann", QVariantList({m}));
    }

    QTemporaryDir dir;
    ReadOnlyFolder readOnly;  // undone before dir goes
    QString root;
    UrlRecorder recorder;
    RyAirFileListWidget page;
    QListView* view = nullptr;
    QStackedWidget* stack = nullptr;
    QCheckBox* checkBox = nullptr;
};

TEST_F(FilePageTest, ListsDocumentsOrPicturesWithTheirNames)
{
    for (const char* f : {"u1/report.DOCX", "u1/a.tar.xlsx", "u1/notes.md", "u1/pic.png", "u1/pic_ryp.png",
                          "u1/u1.json", "u1/copyDir/report.DOCX", "u2/z.pdf"})
        writeFile(at(f));
    setName("u1/report.DOCX", "季度报告.docx");
    load();
    EXPECT_EQ(page_(), QString("listViewpage"));
    EXPECT_EQ(rows(), QStringList({"u2/z.pdf", "u1/report.DOCX", "u1/a.tar.xlsx"}));
    EXPECT_EQ(page.model()->fileAt(1).name, QString("季度报告.docx"));
    EXPECT_EQ(page.model()->fileAt(0).name, QString());

    button("picBtn")->click();
    EXPECT_EQ(page.type(), QString("pic"));
    EXPECT_EQ(page.findChild<QLabel*>("picLine")->styleSheet(), QString("background: #DE6F6F;"));
    ASSERT_TRUE(waitFor([this] { return page_() == "listViewpage"; }));
    EXPECT_EQ(rows(), QStringList({"u1/pic.png"}));

    button("fileBtn")->click();
    ASSERT_TRUE(waitFor([this] { return page_() == "listViewpage" && rows().size() == 3; }));
    EXPECT_EQ(page.type(), QString("file"));
}

TEST_F(FilePageTest, AnEmptyFolderShowsTheEmptyPage)
{
    writeFile(at("u1/pic.png"));
    load();
    EXPECT_EQ(page_(), QString("emptypage"));
    EXPECT_EQ(page.model()->rowCount(), 0);
}

// Ten thousand files are scanned off the GUI thread: its event loop keeps
// ticking while the scan runs; the page shows its most rows of them.
TEST_F(FilePageTest, ABigFolderDoesNotBlockTheGuiThread)
{
    for (int s = 0; s < 10; ++s)
        for (int i = 0; i < 1000; ++i)
            writeFile(at(QString("user%1/doc%2.pdf").arg(s).arg(i)));
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& c, const QString& m) {
        if (type != QtDebugMsg)
            previous(type, c, m);
    });

    int ticks = 0;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start();

    page.loadFiles(root + "/");
    const int ticksAtReturn = ticks;
    int ticksBeforeResult = -1;
    QObject::connect(page.model(), &QAbstractItemModel::rowsInserted, [&] {
        if (ticksBeforeResult < 0)
            ticksBeforeResult = ticks;
    });
    EXPECT_EQ(page_(), QString("loadingWidget"));
    ASSERT_TRUE(waitFor([this] { return page_() == "listViewpage"; }, 50000));
    EXPECT_EQ(page.model()->rowCount(), RyAirFileListWidget::kMaxRows);
    qInstallMessageHandler(previous);
    EXPECT_EQ(page_(), QString("listViewpage"));
    EXPECT_GE(ticksBeforeResult - ticksAtReturn, 3) << "the GUI thread did not run while the folder was scanned";
}

// Display names of any number of ids are held to a bound: those of senders
// that left go first, then the oldest; a present sender's stay, and its
// files are the rows the page keeps.
TEST_F(FilePageTest, NamesAndRowsOfSendersThatLeftGiveWayFirst)
{
    page.setSenderPresent("stay", true);
    writeFile(at("stay/kept.pdf"));
    QVariantMap kept;
    kept.insert("path", at("stay/kept.pdf"));
    kept.insert("name", "kept.pdf");
    page.setFileInfo("stay", "Ann", QVariantList({kept}));
    for (int id = 0; id < 20; ++id) {
        const QString user = QString("fresh%1").arg(id);
        page.setSenderPresent(user, true);
        QVariantList names;
        for (int i = 0; i < 1000; ++i) {
            QVariantMap m;
            m.insert("path", at(user + QString("/n%1.pdf").arg(i)));
            m.insert("name", QString("n%1.pdf").arg(i));
            names.append(m);
        }
        page.setFileInfo(user, "Flood", names);
        page.setSenderPresent(user, false);
        ASSERT_LE(page.namesKept(), RyAirFileListWidget::kMaxNames);
    }
    EXPECT_EQ(page.displayName(at("stay/kept.pdf")), QString("kept.pdf"));
    EXPECT_EQ(page.displayName(at("fresh19/n999.pdf")), QString("n999.pdf")) << "the newest names went";
    EXPECT_EQ(page.displayName(at("fresh0/n0.pdf")), QString()) << "the oldest names stayed";

    // Older than every file of the senders that left, the present sender's
    // file is still a row.
    QFile old(at("stay/kept.pdf"));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
    old.close();
    for (int i = 0; i < RyAirFileListWidget::kMaxRows + 10; ++i)
        writeFile(at(QString("fresh%1/f%2.pdf").arg(i % 20).arg(i)));
    load();
    ASSERT_EQ(page.model()->rowCount(), RyAirFileListWidget::kMaxRows);
    EXPECT_GE(rowOf("stay/kept.pdf"), 0) << "the present sender's file is no row";
    EXPECT_EQ(page.model()->fileAt(rowOf("stay/kept.pdf")).name, QString("kept.pdf"));
}

TEST_F(FilePageTest, ALinkLoopBelowTheFolderEnds)
{
    writeFile(at("u1/a.pdf"));
    makeLink("..", at("u1/loop/up"));
    makeLink(root, at("u1/root"));
    load();
    EXPECT_EQ(rows(), QStringList({"u1/a.pdf"}));
}

TEST_F(FilePageTest, OpensFromTheIconOrTheName)
{
    writeFile(at("u1/a.pdf"));
    writeFile(at("u1/b.pdf"));
    load();
    click(rowOf("u1/a.pdf"), RyAirFileListDelegate::openRect().center());
    click(rowOf("u1/b.pdf"), RyAirFileListDelegate::nameHitRect().center());
    ASSERT_EQ(recorder.urls.size(), 2);
    EXPECT_EQ(recorder.urls.at(0), QUrl::fromLocalFile(QFileInfo(at("u1/a.pdf")).canonicalFilePath()));
    EXPECT_EQ(recorder.urls.at(1), QUrl::fromLocalFile(QFileInfo(at("u1/b.pdf")).canonicalFilePath()));

    // A file swapped for a link after the scan is not opened.
    QFile::remove(at("u1/a.pdf"));
    writeFile(dir.path() + "/elsewhere.pdf");
    makeLink(dir.path() + "/elsewhere.pdf", at("u1/a.pdf"));
    click(rowOf("u1/a.pdf"), RyAirFileListDelegate::openRect().center());
    EXPECT_EQ(recorder.urls.size(), 2);
}

TEST_F(FilePageTest, DeletesOneFileAfterAsking)
{
    writeFile(at("u1/a.pdf"));
    writeFile(at("u1/b.pdf"));
    load();
    QSignalSpy ashOn(&page, &RyAirFileListWidget::showAshWidget);
    QSignalSpy ashOff(&page, &RyAirFileListWidget::hideAshWidget);
    {
        DialogAnswer cancel(false);
        click(rowOf("u1/a.pdf"), RyAirFileListDelegate::deleteRect().center());
        EXPECT_EQ(cancel.asked, 1);
        EXPECT_EQ(cancel.question, QString("Are you sure to delete the files?"));
    }
    EXPECT_TRUE(QFileInfo::exists(at("u1/a.pdf")));
    EXPECT_EQ(rows().size(), 2);
    {
        DialogAnswer ok(true);
        click(rowOf("u1/a.pdf"), RyAirFileListDelegate::deleteRect().center());
        EXPECT_EQ(ok.asked, 1);
    }
    EXPECT_FALSE(QFileInfo::exists(at("u1/a.pdf")));
    EXPECT_EQ(rows(), QStringList({"u1/b.pdf"}));
    EXPECT_EQ(ashOn.count(), 2);
    EXPECT_EQ(ashOff.count(), 2);

    // The only row deleted: an empty list, not the empty page.
    DialogAnswer ok(true);
    click(0, RyAirFileListDelegate::deleteRect().center());
    EXPECT_EQ(page.model()->rowCount(), 0);
    EXPECT_EQ(page_(), QString("listViewpage"));
}

TEST_F(FilePageTest, AFailedDeleteIsReportedAndTheRowStays)
{
    writeFile(at("u1/a.pdf"));
    writeFile(at("u2/b.pdf"));
    writeFile(at("u2/c.pdf"));
    load();
    readOnly.apply(at("u2"));
    {
        DialogAnswer ok(true);
        click(rowOf("u2/c.pdf"), RyAirFileListDelegate::deleteRect().center());
    }
    EXPECT_TRUE(QFileInfo::exists(at("u2/c.pdf")));
    EXPECT_TRUE(rows().contains("u2/c.pdf"));
    EXPECT_EQ(toasts(), QStringList({"delete failed"}));

    check(rowOf("u1/a.pdf"));
    check(rowOf("u2/b.pdf"));
    {
        DialogAnswer ok(true);
        button("delBtnText")->click();
        EXPECT_EQ(ok.asked, 1);
    }
    EXPECT_FALSE(QFileInfo::exists(at("u1/a.pdf")));
    EXPECT_EQ(rows(), QStringList({"u2/c.pdf", "u2/b.pdf"}));
    EXPECT_TRUE(page.model()->fileAt(rowOf("u2/b.pdf")).checked);
    EXPECT_EQ(page.model()->selectedPaths(), QStringList({at("u2/b.pdf")}));
    EXPECT_TRUE(button("delBtn")->isEnabled());
}

TEST_F(FilePageTest, CopiesBesideTheFileAndOntoTheClipboard)
{
    writeFile(at("u1/f1.pdf"), "first");
    writeFile(at("u1/f2.doc"), "second");
    setName("u1/f1.pdf", "季度 报告.pdf");
    setName("u1/f2.doc", "../escape.doc");
    load();
    QGuiApplication::clipboard()->setText("before");
    EXPECT_FALSE(button("copyBtn")->isEnabled());
    check(rowOf("u1/f1.pdf"));
    check(rowOf("u1/f2.doc"));
    EXPECT_TRUE(button("copyBtn")->isEnabled());
    button("copyBtn")->click();

    const QString t1 = at("u1/copyDir/季度 报告.pdf");
    const QString t2 = at("u1/copyDir/f2.doc");  // a name that is no plain file name is not used
    EXPECT_TRUE(QFileInfo::exists(t1));
    EXPECT_TRUE(QFileInfo::exists(t2));
    EXPECT_FALSE(QFileInfo::exists(at("escape.doc")));
    EXPECT_FALSE(QFileInfo::exists(at("u1/escape.doc")));
    // Rows in scan order: f2.doc before f1.pdf.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>({QUrl::fromLocalFile(t2), QUrl::fromLocalFile(t1)}));
    EXPECT_EQ(data->text(), t2 + "\n" + t1 + "\n");
    EXPECT_TRUE(data->data("text/uri-list").contains("%E5%AD%A3%E5%BA%A6%20"));
    EXPECT_TRUE(data->data("x-special/gnome-copied-files").startsWith("copy\nfile://"));
    EXPECT_EQ(toasts(), QStringList({"copy Success"}));

    // A second copy leaves the first one as it was and lists it again.
    QFile target(t1);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("edited");
    target.close();
    button("copyBtnText")->click();
    QFile again(t1);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("edited"));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls().size(), 2);
    // Deleting the copied file leaves its copy.
    DialogAnswer ok(true);
    click(rowOf("u1/f1.pdf"), RyAirFileListDelegate::deleteRect().center());
    EXPECT_TRUE(QFileInfo::exists(t1));
}

TEST_F(FilePageTest, AFailedCopyIsReported)
{
    writeFile(at("u2/b.pdf"));
    load();
    readOnly.apply(at("u2"));
    QGuiApplication::clipboard()->setText("before");
    check(0);
    button("copyBtn")->click();
    EXPECT_FALSE(QFileInfo::exists(at("u2/copyDir")));
    EXPECT_EQ(toasts(), QStringList({"copy failed"}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("before"));
}

TEST_F(FilePageTest, SelectAllBoxFollowsTheRowsWithoutCheckingThem)
{
    for (const char* f : {"u1/a.pdf", "u1/b.pdf", "u1/c.pdf"})
        writeFile(at(f));
    load();
    checkBox->setChecked(true);
    EXPECT_EQ(page.model()->selectedCount(), 3);
    check(1);
    EXPECT_FALSE(checkBox->isChecked());
    EXPECT_TRUE(page.model()->fileAt(0).checked);  // unchecking the box by the row did not clear others
    EXPECT_EQ(page.model()->selectedCount(), 2);
    check(1);
    EXPECT_TRUE(checkBox->isChecked());
    checkBox->setChecked(false);  // by hand: clears every row
    EXPECT_EQ(page.model()->selectedCount(), 0);
    check(0);
    check(1);
    EXPECT_FALSE(checkBox->isChecked());
    check(2);
    EXPECT_TRUE(checkBox->isChecked());
    EXPECT_EQ(page.model()->selectedCount(), 3);

    // Delete while the pictures are shown and nothing is checked among them:
    // asked, nothing removed, the whole selection gone.
    writeFile(at("u1/p.png"));
    button("picBtn")->click();
    ASSERT_TRUE(waitFor([this] { return rows() == QStringList({"u1/p.png"}); }));
    EXPECT_TRUE(button("delBtn")->isEnabled());
    {
        DialogAnswer ok(true);
        button("delBtn")->click();
        EXPECT_EQ(ok.asked, 1);
    }
    EXPECT_TRUE(QFileInfo::exists(at("u1/a.pdf")));
    EXPECT_EQ(rows(), QStringList({"u1/p.png"}));
    EXPECT_FALSE(button("delBtn")->isEnabled());
    button("fileBtn")->click();
    ASSERT_TRUE(waitFor([this] { return rows().size() == 3; }));
    EXPECT_EQ(page.model()->selectedCount(), 0);
}

TEST_F(FilePageTest, HomeButtons)
{
    QSignalSpy home(&page, &RyAirFileListWidget::backHome);
    button("backBtn")->click();
    button("backBtnText")->click();
    EXPECT_EQ(home.count(), 2);
}

} // namespace

