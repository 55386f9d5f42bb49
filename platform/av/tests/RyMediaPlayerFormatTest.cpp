// What the player demuxes: plain media containers play, playlists and list
// formats that name further files or URLs are refused before anything they
// name is opened.
#include "AvTestKit.h"
#include "CountingListener.h"
#include "OpenWatch.h"
#include "RyI420Renderer.h"
#include "RyMediaPlayer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class PlayerFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(avPulse()) << "pulseaudio could not be started";
        ASSERT_NE(avGuiApp(), nullptr) << "Xvfb could not be started";
        ASSERT_TRUE(tmp.isValid());
        own = tmp.path() + "/files/u1";
        outside = tmp.path() + "/outside";
        ASSERT_TRUE(QDir().mkpath(own));
        ASSERT_TRUE(QDir().mkpath(outside));
        renderer = std::make_unique<RyI420Renderer>();
        renderer->resize(320, 240);
        renderer->show();
        player = std::make_unique<RyMediaPlayer>();
        player->setRenderer(renderer.get());
        QObject::connect(player.get(), &RyMediaPlayer::started, [this] { ++started; });
        QObject::connect(player.get(), &RyMediaPlayer::error, [this](const QString& e) { errors << e; });
        QObject::connect(player.get(), &RyMediaPlayer::mediaStatusChanged, [this](int s) {
            if (s == RyMediaPlayer::InvalidMedia)
                ++invalid;
        });
    }
    void TearDown() override
    {
        player.reset();
        renderer.reset();
    }
    // Plays file; true when it started, false when it was refused.
    bool opens(const QString& file)
    {
        started = invalid = 0;
        errors.clear();
        player->setFile(file);
        player->play();
        avWaitFor([&] { return started > 0 || invalid > 0; }, 10000);
        player->stop();
        return started > 0 && invalid == 0;
    }

    QTemporaryDir tmp;
    QString own, outside;
    std::unique_ptr<RyI420Renderer> renderer;
    std::unique_ptr<RyMediaPlayer> player;
    int started = 0, invalid = 0;
    QStringList errors;
};

TEST_F(PlayerFormats, PlainMediaContainersPlay)
{
    const QString mp4 = avMakeClip(own, "clip.mp4", 1);
    ASSERT_FALSE(mp4.isEmpty()) << "ffmpeg could not make the clip";
    struct Case {
        const char* name;
        QStringList args;  // how the file is made from the mp4
    };
    const Case cases[] = {
        {"clip.mkv", {"-c", "copy"}},
        {"clip.webm", {"-c:v", "libvpx", "-deadline", "realtime", "-b:v", "200k", "-c:a", "libopus"}},
        {"clip.ts", {"-c", "copy"}},
        {"clip.flv", {"-c", "copy"}},
        {"clip.avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}},
        {"clip.mov", {"-c", "copy"}},
        {"sound.mp3", {"-vn", "-c:a", "libmp3lame"}},
        {"sound.wav", {"-vn", "-c:a", "pcm_s16le"}},
        {"sound.ogg", {"-vn", "-c:a", "libopus"}},
        {"sound.m4a", {"-vn", "-c:a", "copy"}},
        {"sound.aac", {"-vn", "-c:a", "copy", "-f", "adts"}},
        {"sound.flac", {"-vn", "-c:a", "flac"}},
        // A container with another name is still opened by what it is.
        {"renamed.mp4", {"-c", "copy", "-f", "matroska"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = own + "/" + c.name;
        ASSERT_TRUE(ffmpeg(QStringList{"-i", mp4} + c.args + QStringList{file}));
        EXPECT_TRUE(opens(file)) << errors.join(", ").toStdString();
    }
}

TEST_F(PlayerFormats, PlaylistsAndListsAreRefusedAndWhatTheyNameIsNotOpened)
{
    // What the lists name: a clip outside the sender's folder and a server.
    ASSERT_FALSE(avMakeClip(outside, "secret.mp4", 1).isEmpty());
    ASSERT_TRUE(ffmpeg({"-i", outside + "/secret.mp4", "-c", "copy", "-f", "mpegts", outside + "/seg.ts"}));
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(outside + "/pic001.png"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(own + "/picture.png"));
    CountingListener server;
    ASSERT_GT(server.port(), 0);
    const QString lan = QString("http://127.0.0.1:%1").arg(server.port());
    OpenWatch watch(outside);
    ASSERT_TRUE(watch.valid());

    const QByteArray seg = QFile::encodeName(outside + "/seg.ts");
    struct Case {
        const char* what;
        QByteArray content;  // saved as clip.mp4 in the sender's folder; empty: a copy of picture.png
    };
    const Case cases[] = {
        {"HLS playlist naming a local file",
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n" + seg + "\n#EXT-X-ENDLIST\n"},
        {"HLS playlist naming a file: URL",
         "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\nfile://" + seg + "\n#EXT-X-ENDLIST\n"},
        {"HLS playlist naming a LAN URL",
         "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n" + lan.toUtf8() + "/seg.ts\n#EXT-X-ENDLIST\n"},
        {"HLS master playlist", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\n" + lan.toUtf8() + "/a.m3u8\n"},
        {"ffconcat list", "ffconcat version 1.0\nfile '" + QFile::encodeName(outside + "/secret.mp4") + "'\n"},
        {"DASH manifest",
         "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\"><Period><AdaptationSet>"
         "<Representation id=\"1\" bandwidth=\"1000\"><BaseURL>" + lan.toUtf8() + "/seg.mp4</BaseURL>"
         "</Representation></AdaptationSet></Period></MPD>\n"},
        {"SDP description naming a LAN peer",
         "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=video " + QByteArray::number(server.port()) +
             " RTP/AVP 96\na=rtpmap:96 H264/90000\n"},
        {"a picture (image demuxer)", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = own + "/clip.mp4";
        QFile::remove(file);
        if (c.content.isEmpty())
            ASSERT_TRUE(QFile::copy(own + "/picture.png", file));
        else
            ASSERT_TRUE(writeFile(file, c.content));
        EXPECT_FALSE(opens(file));
        EXPECT_FALSE(errors.isEmpty());
        EXPECT_EQ(renderer->receivedFrames(), 0u);
    }
    // A image sequence pattern is a file name that does not exist as such.
    EXPECT_FALSE(opens(outside + "/pic%03d.png"));

    EXPECT_EQ(watch.opens(), 0) << "a file outside the sender's folder was opened";
    EXPECT_EQ(server.accepted(), 0) << "a URL named by a list was fetched";
}

}  // namespace
