#include "AvTestKit.h"
#include "RyAudioSink.h"
#include "RyI420Renderer.h"
#include "RyMediaPlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Everything the player said, in order.
struct PlayerLog {
    explicit PlayerLog(RyMediaPlayer* p)
    {
        QObject::connect(p, &RyMediaPlayer::stateChanged, [this](int s) { states << s; });
        QObject::connect(p, &RyMediaPlayer::mediaStatusChanged, [this](int s) { statuses << s; });
        QObject::connect(p, &RyMediaPlayer::started, [this] { ++started; });
        QObject::connect(p, &RyMediaPlayer::stopped, [this] { ++stopped; });
        QObject::connect(p, &RyMediaPlayer::positionChanged, [this](qint64 pos) { positions << pos; });
        QObject::connect(p, &RyMediaPlayer::error, [this](const QString& e) { errors << e; });
    }
    // Whether wanted appears in order (not necessarily next to each other).
    static bool inOrder(const QList<int>& seen, const QList<int>& wanted)
    {
        int at = 0;
        for (int s : seen)
            if (at < wanted.size() && s == wanted[at])
                ++at;
        return at == wanted.size();
    }
    QList<int> states, statuses;
    QList<qint64> positions;
    QStringList errors;
    int started = 0, stopped = 0;
};

class Player : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(avPulse()) << "pulseaudio could not be started";
        ASSERT_NE(avGuiApp(), nullptr) << "Xvfb could not be started";
        ASSERT_TRUE(dir.isValid());
        renderer = std::make_unique<RyI420Renderer>();
        renderer->resize(320, 240);
        renderer->show();
        player = std::make_unique<RyMediaPlayer>();
        player->setRenderer(renderer.get());
        log = std::make_unique<PlayerLog>(player.get());
    }
    void TearDown() override
    {
        player.reset();
        renderer.reset();
    }

    QTemporaryDir dir;
    std::unique_ptr<RyI420Renderer> renderer;
    std::unique_ptr<RyMediaPlayer> player;
    std::unique_ptr<PlayerLog> log;
};

TEST_F(Player, PlaysPausesSeeksAndStopsWithItsStatesAndStatuses)
{
    const QString clip = avMakeClip(dir.path(), "clip.mp4", 4);
    ASSERT_FALSE(clip.isEmpty()) << "ffmpeg could not make the clip";
    player->setFile(clip);
    EXPECT_EQ(player->state(), RyMediaPlayer::StoppedState);

    player->play();
    ASSERT_TRUE(avWaitFor([&] { return player->state() == RyMediaPlayer::PlayingState; }, 10000));
    ASSERT_TRUE(avWaitFor([&] { return log->statuses.contains(RyMediaPlayer::BufferedMedia); }, 10000));
    EXPECT_TRUE(PlayerLog::inOrder(log->statuses, {2, 3, 5, 6}));
    EXPECT_EQ(log->started, 1);
    EXPECT_NEAR(player->duration(), 4000, 150);

    ASSERT_TRUE(avWaitFor([&] { return player->position() >= 600; }, 5000));
    EXPECT_GT(renderer->receivedFrames(), 5u);
    ASSERT_NE(player->audio(), nullptr) << "no sound output on the test's PulseAudio";
    ASSERT_TRUE(avWaitFor([&] { return player->audio()->playedBytes() > 0; }, 3000));

    QSignalSpy pausedSpy(player.get(), &RyMediaPlayer::paused);
    player->pause(true);
    EXPECT_EQ(player->state(), RyMediaPlayer::PausedState);
    ASSERT_EQ(pausedSpy.count(), 1);
    EXPECT_TRUE(pausedSpy.at(0).at(0).toBool());
    avWaitFor([] { return false; }, 100); // a frame already on its way may still land
    const quint64 framesAtPause = renderer->receivedFrames();
    const qint64 positionAtPause = player->position();
    avWaitFor([] { return false; }, 400);
    EXPECT_EQ(renderer->receivedFrames(), framesAtPause);
    EXPECT_EQ(player->position(), positionAtPause);

    // A seek while paused shows the picture at the target and stays paused.
    log->positions.clear();
    player->seek(2000);
    ASSERT_TRUE(avWaitFor([&] { return log->positions.contains(2000); }, 5000));
    ASSERT_TRUE(avWaitFor([&] { return renderer->receivedFrames() == framesAtPause + 1; }, 3000));
    EXPECT_EQ(player->state(), RyMediaPlayer::PausedState);

    player->pause(false);
    EXPECT_EQ(player->state(), RyMediaPlayer::PlayingState);
    ASSERT_TRUE(avWaitFor([&] { return player->position() >= 2300; }, 5000));
    EXPECT_LT(player->position(), 3500);

    player->stop();
    EXPECT_EQ(player->state(), RyMediaPlayer::StoppedState);
    EXPECT_EQ(log->stopped, 1);
    EXPECT_EQ(player->audio(), nullptr);
    EXPECT_TRUE(PlayerLog::inOrder(log->states, {1, 2, 1, 0}));
    EXPECT_TRUE(log->errors.isEmpty()) << log->errors.join(", ").toStdString();
    // Nothing of the stopped run arrives later.
    avWaitFor([] { return false; }, 200);
    EXPECT_EQ(log->stopped, 1);
    EXPECT_EQ(player->state(), RyMediaPlayer::StoppedState);
}

TEST_F(Player, RunsToTheEndAndCanPlayAgainFromTheStart)
{
    const QString clip = avMakeClip(dir.path(), "short.mp4", 1);
    ASSERT_FALSE(clip.isEmpty()) << "ffmpeg could not make the clip";
    player->setFile(clip);
    QElapsedTimer took;
    took.start();
    player->play();
    ASSERT_TRUE(avWaitFor([&] { return log->stopped == 1; }, 10000));
    EXPECT_GE(took.elapsed(), 900); // played in real time, not decoded flat out
    EXPECT_EQ(log->statuses.last(), RyMediaPlayer::EndOfMedia);
    EXPECT_EQ(player->state(), RyMediaPlayer::StoppedState);
    EXPECT_GE(renderer->receivedFrames(), 20u);

    const quint64 firstRun = renderer->receivedFrames();
    player->play();
    ASSERT_TRUE(avWaitFor([&] { return log->stopped == 2; }, 10000));
    EXPECT_EQ(log->started, 2);
    EXPECT_GE(renderer->receivedFrames(), firstRun + 20);
}

TEST_F(Player, PlayWhilePlayingDoesNotRestart)
{
    const QString clip = avMakeClip(dir.path(), "clip.mp4", 3, false);
    ASSERT_FALSE(clip.isEmpty()) << "ffmpeg could not make the clip";
    player->setFile(clip);
    player->play();
    ASSERT_TRUE(avWaitFor([&] { return player->position() >= 800; }, 10000));
    player->play();
    avWaitFor([] { return false; }, 200);
    EXPECT_GE(player->position(), 800);
    EXPECT_EQ(log->started, 1);
    EXPECT_EQ(player->audio(), nullptr); // the clip has no sound
}

TEST_F(Player, OpensNoOtherProtocolThanItsOwnList)
{
    const QString clip = avMakeClip(dir.path(), "clip.mp4", 1);
    ASSERT_FALSE(clip.isEmpty());
    const QString cases[] = {
        "concat:" + clip + "|" + clip,
        "pipe:0",
        "subfile,,start,0,end,0,,:" + clip,
        "ftp://127.0.0.1/clip.mp4",
        "https://127.0.0.1:1/clip.mp4",
        "tcp://127.0.0.1:1",
        dir.path() + "/missing.mp4",
    };
    for (const QString& file : cases) {
        SCOPED_TRACE(file.toStdString());
        log->statuses.clear();
        log->errors.clear();
        player->setFile(file);
        player->play();
        ASSERT_TRUE(avWaitFor([&] { return log->statuses.contains(RyMediaPlayer::InvalidMedia); }, 5000));
        EXPECT_FALSE(log->errors.isEmpty());
        EXPECT_EQ(player->state(), RyMediaPlayer::StoppedState);
        EXPECT_EQ(log->started, 0);
        EXPECT_EQ(renderer->receivedFrames(), 0u);
    }
}

TEST_F(Player, PlaysOverHttp)
{
    const QString clip = avMakeClip(dir.path(), "web.mp4", 1);
    ASSERT_FALSE(clip.isEmpty());
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start("python3", {"-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir.path(), "0"});
    ASSERT_TRUE(server.waitForStarted(5000)) << "python3 is missing";
    QByteArray banner;
    ASSERT_TRUE(avWaitFor([&] {
        server.waitForReadyRead(20);
        banner += server.readAll();
        return banner.contains("port ");
    }, 5000));
    const QByteArray port = banner.mid(banner.indexOf("port ") + 5).split(' ').first();
    player->setFile("http://127.0.0.1:" + QString::fromLatin1(port) + "/web.mp4");
    player->play();
    ASSERT_TRUE(avWaitFor([&] { return log->stopped == 1; }, 10000)) << log->errors.join(", ").toStdString();
    EXPECT_EQ(log->statuses.last(), RyMediaPlayer::EndOfMedia);
    EXPECT_GE(renderer->receivedFrames(), 20u);
    server.kill();
    server.waitForFinished();
}

TEST_F(Player, StopDoesNotHangOnAServerThatNeverAnswers)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0); // connections queue up, nothing is ever read or sent
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

    player->setFile(QString("http://127.0.0.1:%1/never.mp4").arg(ntohs(addr.sin_port)));
    player->play();
    avWaitFor([] { return false; }, 300);
    QElapsedTimer took;
    took.start();
    player->stop();
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_EQ(player->state(), RyMediaPlayer::StoppedState);
    EXPECT_EQ(log->started, 0);
    ::close(listener);
}

TEST_F(Player, NotifyIntervalChangesAreAnnounced)
{
    QSignalSpy changed(player.get(), &RyMediaPlayer::notifyIntervalChanged);
    player->setNotifyInterval(250);
    player->setNotifyInterval(250);
    player->setNotifyInterval(0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(player->notifyInterval(), 250);
}

} // namespace
