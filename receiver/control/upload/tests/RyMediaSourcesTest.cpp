#include "RyMediaSources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

TEST(MediaSources, OnlyASendersOwnRegularFilesOrOwnUploadUrls)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path() + "/files";
    const QString outside = tmp.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(root + "/u1/sub"));
    ASSERT_TRUE(QDir().mkpath(root + "/u2"));
    ASSERT_TRUE(QDir().mkpath(outside));
    touch(root + "/u1/a.mp4");
    touch(root + "/u1/sub/b.mp4");
    touch(root + "/u2/c.mp4");
    touch(outside + "/secret.mp4");
    ASSERT_EQ(::symlink((outside + "/secret.mp4").toUtf8().constData(), (root + "/u1/link.mp4").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (root + "/u1/away").toUtf8().constData()), 0);
    ASSERT_EQ(::mkfifo((root + "/u1/pipe.mp4").toUtf8().constData(), 0600), 0);

    RyMediaSources sources;
    sources.filesRoot = root;
    sources.uploadBases = QStringList{QStringLiteral("http://10.1.2.3:1989/www/files")};

    const struct {
        QString path;
        QString sender;
        bool allowed;
    } cases[] = {
        {root + "/u1/a.mp4", "u1", true},
        {root + "/u1/sub/b.mp4", "u1", true},
        {"file://" + root + "/u1/a.mp4", "u1", true},
        {root + "/u1/../u1/a.mp4", "u1", true},
        {root + "/u2/c.mp4", "u1", false},            // another sender's file
        {root + "/u1/../u2/c.mp4", "u1", false},
        {root + "/u1/link.mp4", "u1", false},         // a link, even to a file
        {root + "/u1/away/secret.mp4", "u1", false},  // through a linked folder
        {root + "/u1/sub", "u1", false},              // a folder
        {root + "/u1/pipe.mp4", "u1", false},         // not a regular file
        {root + "/u1/missing.mp4", "u1", false},
        {"files/u1/a.mp4", "u1", false},              // relative
        {"concat:" + root + "/u1/a.mp4", "u1", false},
        {root + "/u1/a.mp4", "..", false},
        {root + "/u1/a.mp4", "", false},
        {"http://10.1.2.3:1989/www/files/u1/a.mp4", "u1", true},
        {"http://10.1.2.3:1989/www/files/u1/%E4%B8%AD.mp4", "u1", true},
        {"http://10.1.2.3:1989/www/files/u2/a.mp4", "u1", false},
        {"http://10.1.2.3:1989/www/files/u1/sub/b.mp4", "u1", false},
        {"http://10.1.2.3:1989/www/files/u1/..%2Fu2%2Fc.mp4", "u1", false},
        {"http://10.1.2.3:1989/www/files/u1/a.mp4?x=1", "u1", false},
        {"http://user@10.1.2.3:1989/www/files/u1/a.mp4", "u1", false},
        {"http://10.9.9.9:1989/www/files/u1/a.mp4", "u1", false},
        {"http://10.1.2.3:8080/www/files/u1/a.mp4", "u1", false},
        {"https://10.1.2.3:1989/www/files/u1/a.mp4", "u1", false},
        {"ftp://10.1.2.3:1989/www/files/u1/a.mp4", "u1", false},
        {"", "u1", false},
        // NUL and control characters, which the file system or the server
        // would read otherwise.
        {"http://10.1.2.3:1989/www/files/u1/a.mp4%00", "u1", false},
        {"http://10.1.2.3:1989/www/files/u1/a.mp4%00.txt", "u1", false},
        {"http://10.1.2.3:1989/www/files/u1/a%01.mp4", "u1", false},
        {root + "/u1/a.mp4" + QChar(0), "u1", false},
        {root + "/u1/a.mp4", QString::fromUtf8("u1\0", 3), false},
        {"http://10.1.2.3:1989/www/files/u1/a.mp4", QString::fromUtf8("u1\x1b"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sources.allows(c.path, c.sender), c.allowed) << c.path.toStdString() << " for " << c.sender.toStdString();
}

TEST(MediaSources, WithoutBasesTheReceiversOwnAddressesOnPort1989Count)
{
    RyMediaSources sources;
    sources.filesRoot = "/nonexistent";
    EXPECT_TRUE(sources.allows("http://127.0.0.1:1989/www/files/u1/a.mp4", "u1"));
    EXPECT_FALSE(sources.allows("http://127.0.0.1:1990/www/files/u1/a.mp4", "u1"));
    EXPECT_FALSE(sources.allows("http://192.0.2.77:1989/www/files/u1/a.mp4", "u1"));
}

} // namespace
