// The receiver's update dialog on the offscreen platform: its texts, the
// size and version lines, the forced look, the progress in thousandths and
// its pages as screenshots compared by region.
#include "ReceiverUpdateFixture.h"
#include "UiTestApp.h"
#include "UpdateProgramDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace rupdtest;

namespace {

const QColor kRed(0xDE, 0x6F, 0x6F);

template <typename T>
T* child(QWidget* w, const char* name)
{
    return w->findChild<T*>(QString::fromLatin1(name));
}

class UpdateProgramDialogTest : public ::testing::Test {
public:
    UpdateProgramDialogTest() { dialog.setProgramDir(dir.path()); }

    QString currentPage() { return child<QStackedWidget>(&dialog, "stackedWidget")->currentWidget()->objectName(); }

    // The dialog as it is drawn, and where a widget of it lies.
    QImage shot()
    {
        dialog.show();
        QCoreApplication::processEvents();
        return dialog.grab().toImage();
    }
    QRect where(const char* name) { return rectIn(&dialog, child<QWidget>(&dialog, name)); }

    QTemporaryDir dir;
    UpdateProgramDialog dialog;
};

TEST_F(UpdateProgramDialogTest, FormTextsComeTranslatedAndTheDialogOpensOnItsFirstPage)
{
    const std::vector<std::pair<const char*, QString>> texts = {
        {"ignoreBtn", "忽略"}, {"acceptBtn", "更新"}, {"installBtn", "安装"}, {"updatelabel", "更新中"},
        {"label_3", "发现新版本"}, {"label_4", "版本描述"}, {"label_2", "Ryvane传屏"}, {"valuelabel", "0%"},
    };
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        auto* w = child<QWidget>(&dialog, name);
        ASSERT_TRUE(w);
        const QString shown = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                       : qobject_cast<QPushButton*>(w)->text();
        EXPECT_EQ(shown, text);
    }
    // The product's name stands whole beside the version, in whatever font draws it.
    auto* title = child<QLabel>(&dialog, "label_2");
    title->ensurePolished();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width());
    EXPECT_LE(title->geometry().right(), child<QLabel>(&dialog, "versionlabel")->geometry().left());
    EXPECT_EQ(dialog.size(), QSize(518, 388));
    EXPECT_EQ(currentPage(), "page");
    EXPECT_TRUE(child<QTextEdit>(&dialog, "textEdit")->isReadOnly());
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.downloadResult());
}

TEST_F(UpdateProgramDialogTest, InfoFillsVersionSizeInWholeMebibytesAndDescription)
{
    struct Case {
        qint64 totalSize;
        const char* size;
    };
    for (const Case& c : {Case{1572864, "1M"}, Case{1048575, "0M"}, Case{0, "0M"}, Case{5LL << 30, "5120M"}}) {
        SCOPED_TRACE(c.size);
        dialog.setInfo({{"ver", "5.0.3"}, {"content", "<b>not markup</b>"}, {"totalsize", c.totalSize}});
        EXPECT_EQ(child<QLabel>(&dialog, "sizelabel")->text(), c.size);
        EXPECT_EQ(child<QLabel>(&dialog, "versionlabel")->text(), "V5.0.3");
        EXPECT_EQ(child<QTextEdit>(&dialog, "textEdit")->toPlainText(), "<b>not markup</b>");
    }
    dialog.onUpdateInfo(3 * 1048576, "refreshed");
    EXPECT_EQ(child<QLabel>(&dialog, "sizelabel")->text(), "3M");
    EXPECT_EQ(child<QTextEdit>(&dialog, "textEdit")->toPlainText(), "refreshed");
}

TEST_F(UpdateProgramDialogTest, AForcedUpdateCanOnlyBeAccepted)
{
    for (bool force : {true, false, true}) {
        SCOPED_TRACE(force);
        dialog.setForceUpdate(force);
        EXPECT_EQ(child<QPushButton>(&dialog, "ignoreBtn")->isHidden(), force);
        EXPECT_EQ(child<QPushButton>(&dialog, "closeButton")->isHidden(), force);
        EXPECT_FALSE(child<QPushButton>(&dialog, "acceptBtn")->isHidden());
    }
}

TEST_F(UpdateProgramDialogTest, ProgressCountsThousandthsAndIgnoresEmptyTotals)
{
    struct Case {
        qint64 received, total;
        int bar;            // -1: unchanged
        const char* label;  // nullptr: unchanged
    };
    const qint64 gib = qint64(1) << 30;
    const std::vector<Case> cases = {
        {250, 1000, 250, "25%"},
        {500, 0, -1, nullptr},
        {500, -7, -1, nullptr},
        {1, 3, 333, "33%"},
        {3 * gib, 4 * gib, 750, "75%"},        // beyond 32 bits
        {5 * gib - 1, 5 * gib, 999, "99%"},
        {1000, 1000, 1000, "100%"},
    };
    auto* bar = child<QProgressBar>(&dialog, "progressBar");
    auto* label = child<QLabel>(&dialog, "valuelabel");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.received << "/" << c.total);
        const int barBefore = bar->value();
        const QString labelBefore = label->text();
        dialog.setDownloadPercent(c.received, c.total);
        EXPECT_EQ(bar->maximum(), UpdateProgramDialog::kProgressRange);
        EXPECT_EQ(bar->value(), c.bar < 0 ? barBefore : c.bar);
        EXPECT_EQ(label->text(), c.label ? QString::fromLatin1(c.label) : labelBefore);
    }
}

TEST_F(UpdateProgramDialogTest, DownloadEndShowsInstallOrClosesTheDialog)
{
    dialog.show();
    dialog.onDownloadFinished(true);
    EXPECT_EQ(currentPage(), "page_3");
    EXPECT_TRUE(dialog.downloadResult());
    EXPECT_TRUE(dialog.isVisible());

    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.onDownloadFinished(false);
    EXPECT_FALSE(dialog.downloadResult());
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().at(0).toInt(), int(QDialog::Rejected));
}

TEST_F(UpdateProgramDialogTest, IgnoreClosesWithoutRecordingTheVersion)
{
    updtest::writeFile(dir.path() + "/config/update.ini", "[update]\nneed=1\nversionCode=5\n");
    dialog.setInfo({{"ver", "5"}});
    dialog.show();
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(child<QPushButton>(&dialog, "ignoreBtn"), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().at(0).toInt(), int(QDialog::Rejected));
    QSettings s(dir.path() + "/config/update.ini", QSettings::IniFormat);
    EXPECT_FALSE(s.contains("update/ignoreCode"));
}

TEST_F(UpdateProgramDialogTest, PagesAsDrawn)
{
    // First page: the two buttons in their red outline, no progress bar.
    QImage first = shot();
    const QRect ignore = where("ignoreBtn");
    const QRect accept = where("acceptBtn");
    EXPECT_GT(colourCoverage(first, ignore, kRed, 24), 0.02);
    EXPECT_GT(colourCoverage(first, accept, kRed, 24), 0.02);
    // The frame is white around the logo and the logo is drawn.
    const QRect logo = where("label");
    EXPECT_GT(colourCoverage(first, logo.adjusted(-6, -30, 6, -logo.height() - 4), Qt::white, 8), 0.9);
    EXPECT_GT(colourCoverage(first, logo.adjusted(10, 10, -10, -10), kRed, 24), 0.3);

    // The product logo is another picture.
    dialog.setLogo(2);
    QImage product = shot();
    EXPECT_GT(colourCoverage(product, logo.adjusted(10, 10, -10, -10), QColor(0xC8, 0x3C, 0x3C), 16), 0.3);
    dialog.setLogo(7);   // changes nothing
    EXPECT_GT(colourCoverage(shot(), logo.adjusted(10, 10, -10, -10), QColor(0xC8, 0x3C, 0x3C), 16), 0.3);

    // Last page: the install button only.
    dialog.onDownloadFinished(true);
    QImage last = shot();
    EXPECT_GT(colourCoverage(last, where("installBtn"), kRed, 24), 0.02);
    // The left half of where ignore was does not reach the install button.
    EXPECT_LT(colourCoverage(last, ignore.adjusted(0, 0, -ignore.width() / 2, 0), kRed, 24), 0.005);
}

}  // namespace
