#include "RyAirDocumentOpener.h"
#include "RyAirFileKinds.h"
#include "TreeFixture.h"
#include "ViewerTestApp.h"

#include <QDesktopServices>
#include <QUrl>

VIEWER_TEST_APP();

namespace {

// Catches what would go to xdg-open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

class OpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDesktopServices::setUrlHandler("file", &recorder, "open");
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
    void TearDown() override { QDesktopServices::unsetUrlHandler("file"); }

    QTemporaryDir dir;
    QString root;
    UrlRecorder recorder;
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
        EXPECT_EQ(RyAirDocumentOpener::open(root, c.sender, c.file), c.opens) << c.file.toStdString();
        EXPECT_EQ(recorder.urls.size(), c.opens ? 1 : 0) << c.file.toStdString();
    }
    recorder.urls.clear();
    RyAirDocumentOpener::open(root, "u1", root + "/u1/../u1/report.pdf");
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.first(), QUrl::fromLocalFile(QFileInfo(root + "/u1/report.pdf").canonicalFilePath()));

    // The pictures list opens pictures.
    EXPECT_TRUE(RyAirDocumentOpener::open(root, "u1", root + "/u1/photo.png", RyAirFileKinds::pictureSuffixes()));
}

TEST_F(OpenerTest, SenderOfAPath)
{
    EXPECT_EQ(RyAirDocumentOpener::senderOf(root, root + "/u1/report.pdf"), QString("u1"));
    EXPECT_EQ(RyAirDocumentOpener::senderOf(root + "/", root + "/u1/deep/plan.DOCX"), QString("u1"));
    EXPECT_EQ(RyAirDocumentOpener::senderOf(root, root + "/top.pdf"), QString());
    EXPECT_EQ(RyAirDocumentOpener::senderOf(root, dir.path() + "/outside.pdf"), QString());
}

} // namespace

#include "RyAirDocumentOpenerTest.moc"
