// The real Visorra program's shares of the received-files folder, from the
// senders' side, on a disk of 40 MiB of its own: a present sender is held
// to a quarter of the room that is really there, whatever the order of its
// form's fields and however many of its uploads run at once, and bodies
// from addresses where no sender is present take no room at all. All the
// while another present sender's 200 kB upload is taken.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>

#include <sys/stat.h>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "HubTestSupport.h"
#include "ProgramTestLan.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace {

using namespace apptest;

constexpr qint64 kDisk = 40LL << 20;
constexpr qint64 kReserve = kDisk / 10;              // what the disk keeps free
constexpr qint64 kShare = (kDisk - kReserve) / 4;    // a quarter of the room

// The received-files folder on a tmpfs of kDisk in the tests' mount
// namespace; senders on a LAN of the test's own.
class UploadSharesProgram : public UploadProgramTest {
protected:
    void SetUp() override
    {
        UploadProgramTest::SetUp();
        if (setUpStopped())
            return;
        m_tmp = makeTempDir("uploadshares");
        ASSERT_FALSE(m_tmp.isEmpty());
        ASSERT_TRUE(m_lan.up(12)) << "no senders' LAN";
        m_folder = m_receiver->filesFolder();
        ASSERT_TRUE(QDir().mkpath(m_folder));
        ASSERT_EQ(0, ::mount("tmpfs", m_folder.toLocal8Bit().constData(), "tmpfs", 0,
                             QString("size=%1").arg(kDisk).toLatin1().constData()))
            << "cannot mount a small disk: " << std::strerror(errno);
        m_mounted = true;
        m_heard = startAndHear(*m_receiver, &m_process);
        ASSERT_TRUE(m_heard.heard()) << "no announcement heard";
    }
    void TearDown() override
    {
        for (auto& s : m_senders)
            s->close();
        m_senders.clear();
        ProgramTest::TearDown();
        if (m_mounted)
            ::umount2(m_folder.toLocal8Bit().constData(), MNT_DETACH);
        QDir(m_tmp).removeRecursively();
    }
    // Registers name from address (command 1); under ASSERT_NO_FATAL_FAILURE.
    void seat(const std::string& name, const std::string& address)
    {
        m_senders.push_back(std::make_unique<hubtest::Sender>());
        const QJsonObject r = seatFrom(*m_senders.back(), m_heard, name, address);
        ASSERT_EQ(0, r.value("code").toInt(-99)) << name << ": " << text(r);
    }
    qint64 freeOnDisk() const
    {
        struct statvfs st {};
        return ::statvfs(m_folder.toLocal8Bit().constData(), &st) == 0 ? qint64(st.f_bavail) * st.f_frsize : -1;
    }
    // What a sender's uploads take in its folder (its list file aside).
    qint64 storedOf(const QString& id) const
    {
        qint64 sum = 0;
        for (const QFileInfo& f : QDir(m_folder + "/" + id).entryInfoList(QDir::Files))
            if (f.fileName() != id + ".json")
                sum += f.size();
        return sum;
    }
    QString file(const QString& name, qint64 bytes)
    {
        const QString path = m_tmp + "/" + name;
        writeText(path, QByteArray(int(bytes), 'a'));
        return path;
    }
    // Starts an upload with curl from address, its fields in the order
    // given ("userId" or a file's path), at most rate bytes a second (0:
    // as fast as it goes); the reply lands in reply.
    std::unique_ptr<Process> startUpload(const std::string& address, const QString& userId,
                                         const QStringList& order, const QString& reply, qint64 rate = 0)
    {
        std::vector<std::string> argv{"curl", "-s", "--max-time", "30", "--interface", address};
        if (rate > 0)
            argv.insert(argv.end(), {"--limit-rate", std::to_string(rate)});
        for (const QString& f : order)
            argv.insert(argv.end(), {"-F", f == "userId" ? "userId=" + userId.toStdString() : "file=@" + f.toStdString()});
        argv.push_back(std::string("http://") + kReceiverIp + ":1989/file");
        auto p = std::make_unique<Process>();
        const bool started = m_lan.inside([&] { return p->start(argv, {}, reply.toStdString(), "/dev/null"); });
        return started ? std::move(p) : nullptr;
    }
    QJsonObject upload(const std::string& address, const QString& userId, const QStringList& order)
    {
        const QString reply = m_tmp + QString("/reply-%1").arg(++m_replies);
        auto p = startUpload(address, userId, order, reply);
        if (!p)
            return QJsonObject{{"curl", "not started"}};
        const int code = p->wait(35000);
        if (code != 0)
            return QJsonObject{{"curl", code}};
        return QJsonDocument::fromJson(readText(reply).toUtf8()).object();
    }

    SendersLan m_lan;
    HeardReceiver m_heard;
    std::vector<std::unique_ptr<hubtest::Sender>> m_senders;
    Process* m_process = nullptr;
    QString m_tmp;
    QString m_folder;
    bool m_mounted = false;
    int m_replies = 0;
};

const QJsonObject kSenderFull{{"code", -1}, {"msg", "sender storage is full"}};

// A present sender uploads 2 MB at a time, the file before its "userId"
// field and after it by turns, until it is refused: it holds no more than a
// quarter of the 36 MiB there is above the disk's reserve, however its
// forms are ordered, and a file larger than its share is refused whole in
// either order. The second present sender's 200 kB is then taken.
TEST_F(UploadSharesProgram, APresentSenderTakesItsShareOfTheRoomThereIsInEitherFieldOrder)
{
    const std::string a = SendersLan::address(2);
    const std::string b = SendersLan::address(3);
    ASSERT_NO_FATAL_FAILURE(seat("senderA", a));
    ASSERT_NO_FATAL_FAILURE(seat("senderB", b));
    const QString large = file("large.bin", kShare + (1 << 20));
    EXPECT_EQ(upload(a, "senderA", {large, "userId"}), kSenderFull) << "file first";
    EXPECT_EQ(upload(a, "senderA", {"userId", large}), kSenderFull) << "userId first";
    EXPECT_EQ(storedOf("senderA"), 0);

    int taken = 0;
    QJsonObject last;
    for (int i = 0; i < 30; ++i) {
        const QString piece = file(QString("piece%1.bin").arg(i), 2000000);
        last = i % 2 ? upload(a, "senderA", {"userId", piece}) : upload(a, "senderA", {piece, "userId"});
        if (last.value("code").toInt(-99) != 0)
            break;
        ++taken;
    }
    EXPECT_EQ(last, kSenderFull) << text(last);
    const qint64 stored = storedOf("senderA");
    std::printf("a present sender took %d uploads of 2 MB, %.2f MB, before it was refused; share %.2f MB of a "
                "%.0f MiB disk; %.2f MB free\n",
                taken, stored / 1e6, kShare / 1e6, kDisk / double(1 << 20), freeOnDisk() / 1e6);
    EXPECT_LE(stored, kShare) << "one sender took more than its share of the room";
    EXPECT_GE(stored, kShare - 2 * 2000000);

    const QJsonObject small = upload(b, "senderB", {file("small.pdf", 200000), "userId"});
    EXPECT_EQ(0, small.value("code").toInt(-99)) << text(small);
    EXPECT_TRUE(QFileInfo::exists(m_folder + "/senderB/small.pdf"));
    EXPECT_GE(freeOnDisk(), kReserve);
}

// Two uploads of one sender at once, each of two thirds of its share and
// slowed so that they run side by side: only one of them is taken, and the
// sender's files stay within its share.
TEST_F(UploadSharesProgram, ASendersUploadsAtOnceShareItsShare)
{
    const std::string a = SendersLan::address(2);
    ASSERT_NO_FATAL_FAILURE(seat("senderA", a));
    const qint64 each = kShare * 2 / 3;
    const QString one = file("one.bin", each);
    const QString two = file("two.bin", each);
    const qint64 rate = each / 3;  // some three seconds each
    auto first = startUpload(a, "senderA", {"userId", one}, m_tmp + "/reply-one", rate);
    auto second = startUpload(a, "senderA", {two, "userId"}, m_tmp + "/reply-two", rate);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(0, first->wait(35000));
    EXPECT_EQ(0, second->wait(35000));
    const QJsonObject r1 = QJsonDocument::fromJson(readText(m_tmp + "/reply-one").toUtf8()).object();
    const QJsonObject r2 = QJsonDocument::fromJson(readText(m_tmp + "/reply-two").toUtf8()).object();
    const int takenCount = (r1.value("code").toInt(-99) == 0) + (r2.value("code").toInt(-99) == 0);
    EXPECT_EQ(takenCount, 1) << text(r1) << " / " << text(r2);
    EXPECT_TRUE(r1 == kSenderFull || r2 == kSenderFull) << text(r1) << " / " << text(r2);
    EXPECT_LE(storedOf("senderA"), kShare) << "two uploads at once passed the sender's share";
    std::printf("two uploads of %.2f MB at once against a share of %.2f MB: %d taken, %.2f MB stored\n", each / 1e6,
                kShare / 1e6, takenCount, storedOf("senderA") / 1e6);
}

// One upload from an address where no sender is present: the file part
// first, as large as the room, then a field that trickles 2 KiB a second
// for as long as the receiver reads it.
class StrangerUpload {
public:
    StrangerUpload(SendersLan& lan, const std::string& address, qint64 fileBytes)
    {
        const std::string b = "strangerboundary";
        m_head = "POST /file HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" + b +
                 "\r\nContent-Length: " + std::to_string(fileBytes + 100000) + "\r\n\r\n--" + b +
                 "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"fill.bin\"\r\n"
                 "Content-Type: application/octet-stream\r\n\r\n";
        m_fileBytes = fileBytes;
        m_tail = "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n";
        m_fd = lan.dial(address);
        m_thread = std::thread([this] { run(); });
    }
    ~StrangerUpload()
    {
        m_run = false;
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Its file part went out whole, or the receiver cut it.
    bool settled() const { return m_sentFile || m_cut; }
    bool cut() const { return m_cut; }
    qint64 sent() const { return m_sent; }

private:
    bool put(const char* data, std::size_t n)
    {
        while (n > 0 && m_run) {
            const ssize_t w = ::send(m_fd, data, n, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            data += w;
            n -= std::size_t(w);
            m_sent += w;
        }
        return m_run;
    }
    void run()
    {
        if (m_fd < 0 || !put(m_head.data(), m_head.size())) {
            m_cut = true;
            return;
        }
        const std::string chunk(64 * 1024, 's');
        for (qint64 left = m_fileBytes; left > 0 && m_run; left -= qint64(chunk.size())) {
            if (!put(chunk.data(), std::size_t(std::min<qint64>(left, qint64(chunk.size()))))) {
                m_cut = true;
                return;
            }
        }
        if (!put(m_tail.data(), m_tail.size())) {
            m_cut = true;
            return;
        }
        m_sentFile = true;
        const std::string trickle(2048, 't');
        while (m_run) {
            if (!put(trickle.data(), trickle.size())) {
                m_cut = true;
                return;
            }
            for (int i = 0; i < 10 && m_run; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::string m_head;
    std::string m_tail;
    qint64 m_fileBytes = 0;
    int m_fd = -1;
    std::atomic<bool> m_run{true};
    std::atomic<bool> m_sentFile{false};
    std::atomic<bool> m_cut{false};
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};

// Two addresses that never connected a sender each send an upload whose
// file part is half the room and whose next field then trickles: they take
// no room of the disk, and the present sender's 200 kB upload is taken
// while they send.
TEST_F(UploadSharesProgram, StrangersBodiesTakeNoRoomFromAPresentSender)
{
    const std::string a = SendersLan::address(2);
    ASSERT_NO_FATAL_FAILURE(seat("senderA", a));
    const qint64 before = freeOnDisk();
    const qint64 half = (kDisk - kReserve) / 2 - (64 << 10);
    StrangerUpload s1(m_lan, SendersLan::address(8), half);
    StrangerUpload s2(m_lan, SendersLan::address(9), half);
    ASSERT_TRUE(pumpUntil([&] { return s1.settled() && s2.settled(); }, 30000))
        << "the strangers' file parts went neither out nor were cut: " << s1.sent() << ", " << s2.sent();
    pumpFor(500);  // what the receiver took of them lies on the disk
    const qint64 during = freeOnDisk();
    const QJsonObject mine = upload(a, "senderA", {file("mine.pdf", 200000), "userId"});
    EXPECT_EQ(0, mine.value("code").toInt(-99)) << text(mine);
    EXPECT_TRUE(QFileInfo::exists(m_folder + "/senderA/mine.pdf"));
    std::printf("two strangers sent %.1f and %.1f MB (%s, %s); the disk had %.2f MB free before, %.2f MB while they "
                "sent\n",
                s1.sent() / 1e6, s2.sent() / 1e6, s1.cut() ? "cut" : "still sending", s2.cut() ? "cut" : "still sending",
                before / 1e6, during / 1e6);
    EXPECT_GE(during, before - (1 << 20)) << "the strangers' bodies took room on the disk";
    EXPECT_TRUE(m_receiver->waitForLog(0, "upload refused, no sender at its address", 10000));
}

// A viewer the desktop opened stays open until the test lets it go.
class StayingViewer {
public:
    explicit StayingViewer(Receiver& receiver) : m_receiver(receiver), m_stop(receiver.root() + "/viewer-stop")
    {
        const QString script = receiver.root() + "/tools/xdg-open";
        writeText(script, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + receiver.opened().toUtf8() +
                              "\"\nwhile [ ! -e \"" + m_stop.toUtf8() + "\" ]; do sleep 0.1; done\n");
        ::chmod(script.toLocal8Bit().constData(), 0755);
    }
    ~StayingViewer() { close(); }
    void close() { writeText(m_stop, "stop\n"); }
    bool shows(const QString& name) const { return readText(m_receiver.opened()).contains(name); }

private:
    Receiver& m_receiver;
    QString m_stop;
};

// A sender that left has two documents; the room still shows the older
// one. Present senders fill the disk: the other document goes to make
// room, the one shown stays even when nothing else is left to remove (the
// upload is refused), and goes once its viewer has closed.
TEST_F(UploadSharesProgram, AFileTheRoomShowsIsNotRemovedForRoom)
{
    constexpr qint64 kMB = 1000000;
    StayingViewer viewer(*m_receiver);
    const std::string leaverIp = SendersLan::address(4);
    ASSERT_NO_FATAL_FAILURE(seat("leaver", leaverIp));
    const QJsonObject shown = upload(leaverIp, "leaver", {"userId", file("shown.pdf", 4500000)});
    ASSERT_EQ(0, shown.value("code").toInt(-99)) << text(shown);
    const QJsonObject other = upload(leaverIp, "leaver", {"userId", file("other.pdf", 4500000)});
    ASSERT_EQ(0, other.value("code").toInt(-99)) << text(other);
    // shown.pdf is the older of the two.
    {
        QFile f(m_folder + "/leaver/shown.pdf");
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    hubtest::Sender& leaver = *m_senders.back();
    EXPECT_EQ(0, leaver.command(m_heard.id, 17, QJsonObject{{"url", uploadedUrl(shown)}},
                                QString::fromStdString(leaverIp))
                     .value("code")
                     .toInt(-99));
    ASSERT_TRUE(pumpUntil([&] { return viewer.shows("shown.pdf"); }, 10000)) << "the document was not opened";
    // It leaves: its seat is free at once.
    leaver.command(m_heard.id, 2, QJsonObject(), QString::fromStdString(leaverIp));
    leaver.leaveAndLogOut(m_heard.room.toStdString());

    // Three present senders take 8 MB each, a fourth 3 MB: 33 MB with the
    // leaver's 9 MB of some 37.7 MB of room.
    for (int i = 0; i < 4; ++i) {
        const std::string ip = SendersLan::address(5 + i);
        const QString name = QString("filler%1").arg(i);
        ASSERT_NO_FATAL_FAILURE(seat(name.toStdString(), ip));
        for (int j = 0; j < (i < 3 ? 4 : 1); ++j) {
            const QJsonObject r = upload(ip, name, {"userId", file(QString("f%1-%2.bin").arg(i).arg(j), (i < 3 ? 2 : 3) * kMB)});
            ASSERT_EQ(0, r.value("code").toInt(-99)) << name.toStdString() << " " << j << ": " << text(r);
        }
    }
    EXPECT_TRUE(QFileInfo::exists(m_folder + "/leaver/other.pdf")) << "removed before the room needed it";
    // The fourth's next 3 MB needs room: the leaver's document that is not
    // shown goes.
    const std::string fourth = SendersLan::address(8);
    QJsonObject r = upload(fourth, "filler3", {"userId", file("g1.bin", 3 * kMB)});
    EXPECT_EQ(0, r.value("code").toInt(-99)) << text(r);
    EXPECT_FALSE(QFileInfo::exists(m_folder + "/leaver/other.pdf"));
    EXPECT_TRUE(QFileInfo::exists(m_folder + "/leaver/shown.pdf")) << "the document the room shows was removed";
    // A fifth sender's 3.5 MB could only fit by removing the shown one.
    const std::string fifth = SendersLan::address(9);
    ASSERT_NO_FATAL_FAILURE(seat("filler4", fifth));
    r = upload(fifth, "filler4", {"userId", file("g2.bin", 3500000)});
    EXPECT_EQ(r, (QJsonObject{{"code", -1}, {"msg", "room storage is full"}})) << text(r);
    EXPECT_TRUE(QFileInfo::exists(m_folder + "/leaver/shown.pdf")) << "the document the room shows was removed";
    EXPECT_GE(freeOnDisk(), kReserve);
    // Its viewer closes: now it may go.
    viewer.close();
    QJsonObject again;
    EXPECT_TRUE(pumpUntil(
        [&] {
            again = upload(fifth, "filler4", {"userId", file("g2.bin", 3500000)});
            return again.value("code").toInt(-99) == 0;
        },
        15000))
        << text(again);
    EXPECT_FALSE(QFileInfo::exists(m_folder + "/leaver/shown.pdf"));
}

}  // namespace
