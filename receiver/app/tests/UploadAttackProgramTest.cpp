// The real Visorra program's upload server against a hostile sender, from
// the senders' side: hundreds of connections that bring their request
// heads one byte a second, bodies of 256 MB that are not forms, names
// with NUL and control characters, and every spelling of the sender's
// list file. Through all of it a connected sender's uploads are answered
// as usual. The tests that hold the receiver's workers do it from a LAN of
// their own, a second network namespace with many addresses, so that the
// receiver sees senders and strangers, not addresses of its own machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "HubTestSupport.h"
#include "ProgramTestLan.h"
#include "ProgramTestSender.h"
#include "ProgramTestSockets.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"

namespace {

using namespace apptest;
using Clock = std::chrono::steady_clock;

// A second address of the senders' side, which no sender registered from.
const char* const kStrangerIp = "10.66.0.4";

// A connection to the receiver's upload port from the address from; -1
// on failure.
int dialUploads(const char* from)
{
    return connectUploads(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), from);
}

struct Reply {
    int status = 0;  // 0: none
    std::string body;
};

// Sends request as it is from the sender's address and reads one answer.
Reply exchange(const std::string& request, int ms = 10000)
{
    Reply r;
    const int fd = dialUploads(kSenderIp);
    if (fd < 0)
        return r;
    std::size_t off = 0;
    while (off < request.size()) {
        const ssize_t n = ::send(fd, request.data() + off, request.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        off += std::size_t(n);
    }
    std::string got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const std::size_t end = got.find("\r\n\r\n");
        if (end != std::string::npos) {
            const std::size_t cl = got.find("Content-Length: ");
            const std::size_t want = cl == std::string::npos || cl > end ? 0 : std::stoul(got.substr(cl + 16));
            if (got.size() >= end + 4 + want) {
                r.status = std::atoi(got.substr(9, 3).c_str());
                r.body = got.substr(end + 4, want);
                break;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            break;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, std::size_t(n));
    }
    ::close(fd);
    return r;
}

std::string form(const std::string& userId, const std::string& fileName, const std::string& content)
{
    const std::string b = "----attackboundary93xq";
    const std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"userId\"\r\n\r\n" + userId +
                             "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + fileName +
                             "\"\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n--" + b + "--\r\n";
    return "POST /file HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" + b +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Connections held open by a thread of their own: how many were opened
// and how many the receiver cut. The class that makes them starts the
// thread once it is made and stops it in its destructor, as the thread
// uses what it holds.
class HeldConnections {
public:
    void stop()
    {
        m_run = false;
        if (m_thread.joinable())
            m_thread.join();
        for (int& fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    int opened() const { return m_opened; }
    int cut() const { return m_cut; }

protected:
    explicit HeldConnections(std::size_t count) : m_fds(count, -1) {}
    ~HeldConnections() { stop(); }
    template <typename Fn>
    void start(Fn loop)
    {
        m_thread = std::thread(loop);
    }

    std::vector<int> m_fds;
    std::atomic<bool> m_run{true};
    std::atomic<int> m_opened{0};
    std::atomic<int> m_cut{0};

private:
    std::thread m_thread;
};

// Holds count connections from one address that each send one byte of a
// request head a second and never finish it; a connection the receiver
// closes is opened again at once.
class SlowHeads : public HeldConnections {
public:
    SlowHeads(const char* from, int count) : HeldConnections(std::size_t(count)), m_from(from)
    {
        start([this] { loop(); });
    }
    ~SlowHeads() { stop(); }
    // Passes over the connections so far: one byte each, a second apart.
    int rounds() const { return m_rounds; }

private:
    void loop()
    {
        const std::string head = "GET /www/files/senderA/x HTTP/1.1\r\nHost: 10.66.0.1\r\nUser-Agent: slow\r\nX-Pad: ";
        std::size_t at = 0;
        while (m_run) {
            for (int& fd : m_fds) {
                if (fd < 0) {
                    fd = dialUploads(m_from);
                    ++m_opened;
                    continue;
                }
                char c = head[at % head.size()];
                if (::send(fd, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
                    ::close(fd);
                    fd = -1;
                    ++m_cut;
                }
            }
            ++at;
            ++m_rounds;
            for (int i = 0; i < 10 && m_run; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    const char* m_from;
    std::atomic<int> m_rounds{0};
};

class UploadAttack : public UploadProgramTest {
protected:
    void SetUp() override
    {
        UploadProgramTest::SetUp();
        if (setUpStopped())
            return;
        m_tmp = makeTempDir("uploadattack");
        ASSERT_FALSE(m_tmp.isEmpty());
        const HeardReceiver heard = startAndHear(*m_receiver, &m_process);
        ASSERT_TRUE(heard.heard()) << "no announcement heard";
        m_own = heard.id;
        m_sender = std::make_unique<hubtest::Sender>();
        const QJsonObject connect = connectToReceiver(*m_sender, heard);
        ASSERT_EQ(0, connect.value("code").toInt(-99)) << text(connect);
        ASSERT_TRUE(rytest::runQuiet(std::string("ip addr add ") + kStrangerIp + "/24 dev vsB"));
    }
    void TearDown() override
    {
        rytest::runQuiet(std::string("ip addr del ") + kStrangerIp + "/24 dev vsB");
        if (m_sender)
            m_sender->close();
        m_sender.reset();
        ProgramTest::TearDown();
        QDir(m_tmp).removeRecursively();
    }
    QString own(const QString& name) const { return m_receiver->filesFolder() + "/senderA/" + name; }

    std::unique_ptr<hubtest::Sender> m_sender;
    Process* m_process = nullptr;
    std::string m_own;
    QString m_tmp;
};


// Whether the receiver closed fd (it was refused or cut); reads and drops
// what is there.
bool closedByReceiver(int fd)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0)
            return true;
        if (n < 0)
            return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    }
}

// Requests held open from the senders' LAN, each from its address: bodies
// that trickle a byte every two seconds and downloads read 100 bytes every
// two seconds. A request the receiver cuts is made again at once.
class SlowRequests : public HeldConnections {
public:
    struct Kind {
        std::string address;
        std::string request;  // what is sent at once
        bool upload;          // then a byte every two seconds; else read slowly
    };

    SlowRequests(SendersLan& lan, std::vector<Kind> kinds)
        : HeldConnections(kinds.size()), m_lan(lan), m_kinds(std::move(kinds))
    {
        start([this] { loop(); });
    }
    ~SlowRequests() { stop(); }

private:
    void loop()
    {
        while (m_run) {
            for (std::size_t i = 0; i < m_kinds.size() && m_run; ++i) {
                int& fd = m_fds[i];
                const Kind& k = m_kinds[i];
                if (fd < 0) {
                    fd = m_lan.dial(k.address, k.upload ? 0 : 4096);
                    if (fd >= 0 && ::send(fd, k.request.data(), k.request.size(), MSG_NOSIGNAL) > 0)
                        ++m_opened;
                    continue;
                }
                bool gone = false;
                if (k.upload) {
                    gone = closedByReceiver(fd) || ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1;
                } else {
                    char buf[100];
                    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                    gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                }
                if (gone) {
                    ::close(fd);
                    fd = -1;
                    ++m_cut;
                }
            }
            for (int i = 0; i < 20 && m_run; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    SendersLan& m_lan;
    std::vector<Kind> m_kinds;
};

// The start of an upload whose file part then comes a byte at a time.
std::string slowBody()
{
    return "POST /file HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=slowbody\r\n"
           "Content-Length: 100000\r\n\r\n--slowbody\r\nContent-Disposition: form-data; name=\"f\"; "
           "filename=\"slow.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

// The receiver with senders on the LAN of the test's own.
class UploadHold : public UploadProgramTest {
protected:
    void SetUp() override
    {
        UploadProgramTest::SetUp();
        if (setUpStopped())
            return;
        ASSERT_TRUE(haveProgram("ffmpeg")) << "ffmpeg is needed";
        m_tmp = makeTempDir("uploadhold");
        ASSERT_FALSE(m_tmp.isEmpty());
        ASSERT_TRUE(m_lan.up(120)) << "no senders' LAN";
        m_heard = startAndHear(*m_receiver, &m_process);
        ASSERT_TRUE(m_heard.heard()) << "no announcement heard";
    }
    void TearDown() override
    {
        for (auto& s : m_senders)
            s->close();
        m_senders.clear();
        ProgramTest::TearDown();
        QDir(m_tmp).removeRecursively();
    }
    // Registers name from address (command 1); under ASSERT_NO_FATAL_FAILURE.
    void seat(const std::string& name, const std::string& address)
    {
        m_senders.push_back(std::make_unique<hubtest::Sender>());
        const QJsonObject r = seatFrom(*m_senders.back(), m_heard, name, address);
        ASSERT_EQ(0, r.value("code").toInt(-99)) << name << ": " << text(r);
    }
    // How many of count new idle connections from address the receiver
    // keeps; they are closed again afterwards.
    int keptOf(const std::string& address, int count)
    {
        std::vector<int> fds;
        for (int i = 0; i < count; ++i)
            fds.push_back(m_lan.dial(address));
        pumpFor(500);
        int kept = 0;
        for (int fd : fds) {
            kept += fd >= 0 && !closedByReceiver(fd);
            if (fd >= 0)
                ::close(fd);
        }
        pumpFor(300);  // the receiver sees them go
        return kept;
    }

    SendersLan m_lan;
    HeardReceiver m_heard;
    std::vector<std::unique_ptr<hubtest::Sender>> m_senders;
    Process* m_process = nullptr;
    QString m_tmp;
};

}  // namespace

// 300 connections that bring their heads a byte a second (opened again
// whenever the receiver cuts them), from the sender's own address and
// from a stranger's: the connected sender's uploads are answered within
// a normal time all the while.
TEST_F(UploadAttack, SlowHeadsDoNotHoldUpAConnectedSendersUpload)
{
    writeText(m_tmp + "/note.txt", "a note\n");
    for (const char* from : {kSenderIp, kStrangerIp}) {
        SCOPED_TRACE(from);
        SlowHeads slow(from, 300);
        // Every connection made, taken by the receiver and sent a byte.
        auto allTaken = [] {
            const SocketQueue listener = tcpListener(1989);
            return listener.found && listener.unread == 0;
        };
        EXPECT_TRUE(pumpUntil([&] { return slow.rounds() >= 2 && allTaken(); }, 10000))
            << "the receiver does not take the slow connections: " << slow.opened() << " opened, "
            << tcpListener(1989).unread << " waiting";
        // An upload after each of the next rounds of bytes.
        qint64 slowest = 0;
        for (int i = 0; i < 4; ++i) {
            const int round = slow.rounds();
            QElapsedTimer t;
            t.start();
            const QJsonObject up = uploadWithCurl("senderA", m_tmp + "/note.txt");
            slowest = std::max(slowest, t.elapsed());
            EXPECT_EQ(0, up.value("code").toInt(-99)) << text(up);
            pumpUntil([&] { return slow.rounds() > round; }, 5000);
        }
        EXPECT_LT(slowest, 2000) << "an upload waited behind the slow connections";
        // The receiver cuts a head that does not come within its time.
        EXPECT_TRUE(pumpUntil([&] { return slow.opened() > 300; }, 20000)) << "no slow connection was ever cut";
        slow.stop();
        std::printf("slow heads from %s: %d opened, %d cut; slowest upload %lld ms\n", from, slow.opened(),
                    slow.cut(), static_cast<long long>(slowest));
    }
    EXPECT_TRUE(QFile::exists(own("note.txt")));
}

// Four bodies of 256 MB that are not forms, at once, with and without a
// wait for the go-ahead: 413 with the error body, the receiver's memory
// hardly moves, and an upload afterwards is stored.
TEST_F(UploadAttack, BigBodiesThatAreNotFormsAreRefusedUnread)
{
    ASSERT_NE(nullptr, m_process);
    {
        QFile f(m_tmp + "/big.bin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(256) << 20));
    }
    const pid_t pid = m_process->pid();
    const long before = memoryKb(pid, "VmHWM");
    ASSERT_GT(before, 0);
    std::vector<std::unique_ptr<Process>> runs;
    for (int i = 0; i < 4; ++i) {
        std::vector<std::string> argv{"curl", "-sS", "--max-time", "30", "--interface", kSenderIp, "-o",
                                      (m_tmp + QString("/body-%1").arg(i)).toStdString(), "-w", "%{http_code}",
                                      "--data-binary", "@" + (m_tmp + "/big.bin").toStdString(), "-H",
                                      "Content-Type: application/octet-stream"};
        if (i % 2)
            argv.insert(argv.end(), {"-H", "Expect:"});
        argv.push_back(std::string("http://") + kReceiverIp + ":1989/file");
        runs.push_back(std::make_unique<Process>());
        ASSERT_TRUE(runs.back()->start(argv, {}, (m_tmp + QString("/code-%1").arg(i)).toStdString(), "/dev/null"));
    }
    for (auto& p : runs)
        p->wait(40000);
    const long after = memoryKb(pid, "VmHWM");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readText(m_tmp + QString("/code-%1").arg(i)), "413");
        EXPECT_EQ(readText(m_tmp + QString("/body-%1").arg(i)),
                  "{\n    \"code\": -1,\n    \"msg\": \"param failedPOST/file\"\n}\n");
    }
    std::printf("receiver peak RSS %ld kB before, %ld kB after four 256 MB bodies\n", before, after);
    EXPECT_LT(after - before, 32 * 1024) << "the receiver's peak memory rose by " << (after - before) << " kB";

    writeText(m_tmp + "/note.txt", "a note\n");
    EXPECT_EQ(0, uploadWithCurl("senderA", m_tmp + "/note.txt").value("code").toInt(-99));
    EXPECT_TRUE(QFile::exists(own("note.txt")));
}

// A stored file of 200 MB fetched four times at once, from the sender's
// address and a stranger's, whole and in ranges: every byte arrives and
// the receiver's peak memory hardly moves.
TEST_F(UploadAttack, BigDownloadsAreNotHeldWhole)
{
    ASSERT_NE(nullptr, m_process);
    ASSERT_TRUE(QDir().mkpath(own("")));
    {
        QFile f(own("film.mp4"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(200) << 20));
    }
    const pid_t pid = m_process->pid();
    const long before = memoryKb(pid, "VmHWM");
    ASSERT_GT(before, 0);
    const std::string url = std::string("http://") + kReceiverIp + ":1989/www/files/senderA/film.mp4";
    const struct {
        const char* from;
        const char* range;
        const char* expected;
    } fetches[] = {{kSenderIp, "", "200 209715200"},
                   {kStrangerIp, "", "200 209715200"},
                   {kSenderIp, "100000000-100000099", "206 100"},
                   {kStrangerIp, "-4096", "206 4096"}};
    std::vector<std::unique_ptr<Process>> runs;
    for (std::size_t i = 0; i < 4; ++i) {
        std::vector<std::string> argv{"curl", "-sS", "--max-time", "60", "--interface", fetches[i].from, "-o",
                                      "/dev/null", "-w", "%{http_code} %{size_download}"};
        if (*fetches[i].range)
            argv.insert(argv.end(), {"-r", fetches[i].range});
        argv.push_back(url);
        runs.push_back(std::make_unique<Process>());
        ASSERT_TRUE(runs.back()->start(argv, {}, (m_tmp + QString("/fetch-%1").arg(i)).toStdString(), "/dev/null"));
    }
    for (auto& p : runs)
        p->wait(70000);
    const long after = memoryKb(pid, "VmHWM");
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(readText(m_tmp + QString("/fetch-%1").arg(i)), fetches[i].expected) << i;
    std::printf("receiver peak RSS %ld kB before, %ld kB after four fetches of a 200 MB file\n", before, after);
    EXPECT_LT(after - before, 32 * 1024) << "the receiver's peak memory rose by " << (after - before) << " kB";
}

// Names with NUL or control characters are refused with the usual texts
// and store nothing; no spelling of the sender's list file serves it.
TEST_F(UploadAttack, NulNamesAndListFileSpellings)
{
    // A document the sender lists makes its list file.
    writeText(m_tmp + "/notes.pdf", "%PDF-1.4\n% a test document\n");
    const QJsonObject doc = uploadWithCurl("senderA", m_tmp + "/notes.pdf");
    ASSERT_EQ(0, doc.value("code").toInt(-99)) << text(doc);
    const QString url = uploadedUrl(doc);
    const QJsonObject docs{{"docs", QJsonArray{QJsonObject{{"url", url}, {"name", "notes.pdf"}}}}};
    EXPECT_EQ(0, m_sender->command(m_own, 16, docs, kSenderIp).value("code").toInt(-99));
    // The list file is written on its own thread after the reply.
    QString list;
    ASSERT_TRUE(pumpUntil(
        [&] {
            list = readText(own("senderA.json"));
            return list.contains("notes.pdf");
        },
        5000))
        << "no list file naming the document: " << qPrintable(list);
    const QStringList before = QDir(own("")).entryList(QDir::Files | QDir::Hidden, QDir::Name);

    const std::string nul(1, '\0');
    struct Case {
        const char* what;
        std::string userId;
        std::string fileName;
        const char* msg;
    };
    const Case cases[] = {
        {"the list file's name and a NUL", "senderA", "senderA.json" + nul, "filename is empty"},
        {"a NUL before .txt", "senderA", "x-nul" + nul + ".txt", "filename is empty"},
        {"a control character", "senderA", "x\x01.txt", "filename is empty"},
        {"an escape sequence", "senderA", "x\x1b[31m.txt", "filename is empty"},
        {"the user id and a NUL", "senderA" + nul, "fine.txt", "userId is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = exchange(form(c.userId, c.fileName, "HOSTILE"));
        EXPECT_EQ(200, r.status);
        EXPECT_EQ(QString::fromStdString(r.body),
                  QString("{\"code\":-1,\"msg\":\"%1\"}").arg(QString::fromLatin1(c.msg)));
    }
    EXPECT_EQ(readText(own("senderA.json")), list) << "the list file changed";
    EXPECT_EQ(QDir(own("")).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);

    const char* const paths[] = {
        "/www/files/senderA/senderA.json",       "/www/files/senderA/senderA.json%00",
        "/www/files/senderA/senderA.json%00.pdf", "/www/files/senderA/SENDERA.JSON",
        "/www/files//senderA//senderA.json",     "/www/files/./senderA/./senderA.json",
        "/www/files/senderA/../senderA/senderA.json", "/www/files/senderA%2fsenderA.json",
        "/www/files/senderA%5csenderA.json",     "/www/files/senderA/senderA%2ejson",
        "/www/files/senderA/senderA.json/",      "/www/files/senderA/%2e%2e/senderA/senderA.json",
        "/www/files/senderA/%252e%252e/senderA/senderA.json", "/www/files/senderA/senderA.json%0a",
        "/www/files/senderA/notes.pdf%00",       "/www/files/../files/senderA/senderA.json",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const Reply r = exchange(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_GE(r.status, 400);
        EXPECT_EQ(r.body.find("notes.pdf\""), std::string::npos) << r.body;
        EXPECT_EQ(r.body.find("a test document"), std::string::npos);
    }
    EXPECT_EQ(exchange("GET /www/files/senderA/notes.pdf HTTP/1.1\r\nHost: x\r\n\r\n").body,
              "%PDF-1.4\n% a test document\n");
}

// Four connected senders, each from its own address, hold 8 uploads whose
// bodies trickle a byte every two seconds and 8 downloads read 100 bytes
// every two seconds. All the while a fifth sender's upload is answered
// at once, the receiver's own player opens that sender's video from the
// receiver's own address, and the held requests are cut once they fall
// behind the least pace.
TEST_F(UploadHold, SlowBodiesAndReadersHoldUpNoOtherSenderNorThePlayer)
{
    const std::string fifth = SendersLan::address(15);
    std::vector<SlowRequests::Kind> kinds;
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "holder" + std::to_string(i);
        const std::string address = SendersLan::address(10 + i);
        ASSERT_NO_FATAL_FAILURE(seat(name, address));
        const QString folder = m_receiver->filesFolder() + "/" + QString::fromStdString(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile big(folder + "/film.bin");
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(qint64(64) << 20));
        const std::string upload = slowBody();
        const std::string fetch = "GET /www/files/" + name + "/film.bin HTTP/1.1\r\nHost: x\r\n\r\n";
        for (int j = 0; j < 8; ++j) {
            kinds.push_back({address, upload, true});
            kinds.push_back({address, fetch, false});
        }
    }
    ASSERT_NO_FATAL_FAILURE(seat("fifth", fifth));
    ASSERT_TRUE(runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                            "testsrc2=size=320x240:rate=25", "-t", "2", "-c:v", "libx264", "-preset", "ultrafast",
                            "-pix_fmt", "yuv420p", (m_tmp + "/clip.mp4").toStdString()}) == 0);
    writeText(m_tmp + "/note.txt", "a note\n");
    // The clip is stored before the workers are held.
    const QJsonObject clip = m_lan.upload(fifth, "fifth", m_tmp + "/clip.mp4");
    ASSERT_EQ(0, clip.value("code").toInt(-99)) << text(clip);

    SlowRequests slow(m_lan, kinds);
    ASSERT_TRUE(pumpUntil([&] { return slow.opened() >= 64; }, 10000)) << slow.opened() << " held";
    pumpFor(2500);  // every held request is being served

    // The fifth sender's uploads, now and after the grace of the held ones.
    qint64 slowest = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        qint64 ms = 0;
        const QJsonObject up = m_lan.upload(fifth, "fifth", m_tmp + "/note.txt", &ms);
        EXPECT_EQ(0, up.value("code").toInt(-99)) << text(up);
        slowest = std::max(slowest, ms);
        if (round)
            break;
        // The receiver's own player takes the clip, from its own address.
        const int started = m_receiver->stderrOf(0).count("start =====");
        const QJsonObject play = m_senders.back()->command(m_heard.id, 13, QJsonObject{{"path", uploadedUrl(clip)}},
                                                           QString::fromStdString(fifth));
        EXPECT_EQ(0, play.value("code").toInt(-99)) << text(play);
        const QByteArray control = QJsonDocument(QJsonObject{{"type", 0},
                                                             {"data", QJsonObject{{"path", uploadedUrl(clip)},
                                                                                  {"playtime", 0},
                                                                                  {"totaltime", 0}}}})
                                       .toJson(QJsonDocument::Compact);
        m_senders.back()->send(m_heard.id, 1009, control);
        QElapsedTimer t;
        t.start();
        const bool opened =
            pumpUntil([&] { return m_receiver->stderrOf(0).count("start =====") > started; }, 10000);
        EXPECT_TRUE(opened) << "the player did not open the clip while the workers were held";
        std::printf("player %s after %lld ms\n", opened ? "opened the clip" : "had not opened the clip",
                    static_cast<long long>(t.elapsed()));
        pumpFor(9000);  // past the held requests' grace
    }
    EXPECT_LT(slowest, 1500) << "the fifth sender's upload waited on the held requests";
    // The held requests fell behind the least pace and were cut.
    EXPECT_TRUE(pumpUntil([&] { return slow.cut() >= 32; }, 15000)) << slow.cut() << " of 64 cut";
    slow.stop();
    std::printf("4 senders x (8 trickling bodies + 8 slow readers): %d opened, %d cut; slowest upload of a "
                "fifth sender %lld ms\n",
                slow.opened(), slow.cut(), static_cast<long long>(slowest));
}

// Sixty stranger addresses each hold four heads that come a byte every two
// seconds and four bodies as slow (many more than the strangers' share,
// so they push each other out), and a connected sender holds 40 slow
// bodies, more than the shared runs. A second connected sender has a slow
// download of its own running, so its uploads need one of the shared runs
// (a sender's address with nothing running would start past them): they
// are answered as usual only while the strangers run no more than their
// few and one address no more than its share. So is the receiver's own
// fetch from its own address.
TEST_F(UploadHold, StrangersAndASendersSlowRequestsHoldUpNoOtherSender)
{
    const std::string holder = SendersLan::address(25);
    const std::string other = SendersLan::address(26);
    ASSERT_NO_FATAL_FAILURE(seat("holder", holder));
    ASSERT_NO_FATAL_FAILURE(seat("other", other));
    const QString folder = m_receiver->filesFolder() + "/other";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile big(folder + "/film.bin");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64(64) << 20));
    big.close();
    const std::string body = slowBody();
    const std::string head = "GET /www/files/holder/x HTTP/1.1\r\nHost: x\r\nX-Pad: ";
    std::vector<SlowRequests::Kind> kinds;
    for (int i = 0; i < 60; ++i)
        for (int k = 0; k < 4; ++k) {
            kinds.push_back({SendersLan::address(30 + i), head, true});
            kinds.push_back({SendersLan::address(30 + i), body, true});
        }
    for (int j = 0; j < 40; ++j)
        kinds.push_back({holder, body, true});
    // Opened last, so that the least pace cuts it after the uploads below.
    kinds.push_back({other, "GET /www/files/other/film.bin HTTP/1.1\r\nHost: x\r\n\r\n", false});
    writeText(m_tmp + "/note.txt", "a note\n");
    const QJsonObject first = m_lan.upload(other, "other", m_tmp + "/note.txt");
    ASSERT_EQ(0, first.value("code").toInt(-99)) << text(first);

    SlowRequests slow(m_lan, kinds);
    ASSERT_TRUE(pumpUntil([&] { return slow.opened() >= int(kinds.size()); }, 10000)) << slow.opened() << " held";
    pumpFor(2000);
    qint64 slowest = 0;
    qint64 slowestOwn = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        qint64 ms = 0;
        const QJsonObject up = m_lan.upload(other, "other", m_tmp + "/note.txt", &ms);
        EXPECT_EQ(0, up.value("code").toInt(-99)) << text(up);
        slowest = std::max(slowest, ms);
        // The receiver's own fetch, from its own address.
        QElapsedTimer t;
        t.start();
        QByteArray got;
        EXPECT_EQ(0, runProgram({"curl", "-s", "--max-time", "10", "--interface", kReceiverIp,
                                 std::string("http://") + kReceiverIp + ":1989/www/files/other/note.txt"},
                                &got));
        slowestOwn = std::max(slowestOwn, t.elapsed());
        EXPECT_EQ(got, "a note\n");
        pumpFor(1000);
    }
    EXPECT_LT(slowest, 1500) << "a connected sender's upload waited on the held requests";
    EXPECT_LT(slowestOwn, 1500) << "the receiver's own fetch waited on the held requests";
    slow.stop();
    std::printf("60 strangers (slow head + slow body), a sender's 40 slow bodies and the other sender's slow "
                "download: %d opened, %d cut; slowest upload of the other sender %lld ms, slowest own fetch "
                "%lld ms\n",
                slow.opened(), slow.cut(), static_cast<long long>(slowest), static_cast<long long>(slowestOwn));
}

// Four connected senders hold 8 slow bodies each, as many as the shared
// runs, and forty more senders one each, so that every one of them asks
// for a run past the shared ones at once: no more than the kept runs
// start. Once they are gone the receiver keeps no more workers than the
// shared runs, and the next upload is answered as usual.
TEST_F(UploadHold, ManySendersLeaveNoWorkersBehind)
{
    constexpr long kShared = 32;  // the receiver's shared runs
    constexpr long kKept = 16;    // and those kept for senders past them
    constexpr int kMany = 40;     // senders with one request each, more than kKept
    std::vector<SlowRequests::Kind> kinds;
    const std::string body = slowBody();
    for (int i = 0; i < 4; ++i) {
        const std::string address = SendersLan::address(40 + i);
        ASSERT_NO_FATAL_FAILURE(seat("holder" + std::to_string(i), address));
        for (int j = 0; j < 8; ++j)
            kinds.push_back({address, body, true});
    }
    for (int i = 0; i < kMany; ++i) {
        const std::string address = SendersLan::address(50 + i);
        ASSERT_NO_FATAL_FAILURE(seat("many" + std::to_string(i), address));
        kinds.push_back({address, body, true});
    }
    writeText(m_tmp + "/note.txt", "a note\n");
    const std::string last = SendersLan::address(50 + kMany - 1);
    const QString lastName = QString("many%1").arg(kMany - 1);
    const QJsonObject first = m_lan.upload(last, lastName, m_tmp + "/note.txt");
    ASSERT_EQ(0, first.value("code").toInt(-99)) << text(first);
    const pid_t pid = m_process->pid();
    const long before = memoryKb(pid, "Threads");  // the field counts, it is no size
    ASSERT_GT(before, 0);
    constexpr long kOtherThreads = 4;  // that the rest of the receiver may start meanwhile

    long held = 0;
    {
        SlowRequests slow(m_lan, kinds);
        ASSERT_TRUE(pumpUntil([&] { return slow.opened() >= int(kinds.size()); }, 10000)) << slow.opened();
        pumpFor(2500);
        held = memoryKb(pid, "Threads");
    }
    EXPECT_LE(held, before + kShared + kKept + kOtherThreads) << "more ran than the shared and the kept runs";
    // Every held request ended with its connection; the workers past the
    // shared runs end once they find nothing to do.
    long rest = held;
    pumpUntil(
        [&] {
            rest = memoryKb(pid, "Threads");
            return rest <= before + kShared + kOtherThreads;
        },
        10000);
    pumpFor(1000);  // the figure at rest
    rest = memoryKb(pid, "Threads");
    std::printf("threads of the receiver: %ld before, %ld while %zu slow bodies of %d senders were held, %ld once "
                "they were gone\n",
                before, held, kinds.size(), 4 + kMany, rest);
    EXPECT_LE(rest, before + kShared + kOtherThreads) << "workers past the shared runs live on";
    const QJsonObject after = m_lan.upload(last, lastName, m_tmp + "/note.txt");
    EXPECT_EQ(0, after.value("code").toInt(-99)) << text(after);
}

// A sender's address holds a sender's share of idle connections while its
// seat is held, through the grace after a clean leave, and a stranger's
// share once the seat is free.
TEST_F(UploadHold, AFreedSeatLeavesNoTrustBehind)
{
    const std::string address = SendersLan::address(21);
    const std::string stranger = SendersLan::address(22);
    ASSERT_NO_FATAL_FAILURE(seat("leaver", address));
    EXPECT_EQ(24, keptOf(address, 24));
    EXPECT_EQ(8, keptOf(stranger, 24));

    hubtest::Sender& leaver = *m_senders.back();
    ASSERT_TRUE(leaver.leaveAndLogOut(m_heard.room.toStdString()));
    leaver.close();
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(24, keptOf(address, 24)) << "the seat is held through the grace";
    int kept = 24;
    pumpUntil(
        [&] {
            kept = keptOf(address, 24);
            return kept <= 8;
        },
        25000);
    EXPECT_EQ(8, kept) << "the address of a sender whose seat is free is still trusted";
    EXPECT_GE(t.elapsed(), 8000) << "trust ended within the grace";
    std::printf("a freed seat's address keeps %d of 24 idle connections, %lld ms after the leave\n", kept,
                static_cast<long long>(t.elapsed()));
}

// Ten stranger addresses fill the strangers' slots with heads that go
// stale; an eleventh opens three connections every 0.2 s. It never holds
// more than a stranger's share, and the others keep the rest.
TEST_F(UploadHold, AStrangerCannotWalkAroundItsShare)
{
    std::vector<int> filling;
    for (int a = 0; a < 10; ++a)
        for (int i = 0; i < 8; ++i) {
            const int fd = m_lan.dial(SendersLan::address(100 + a));
            if (fd >= 0) {
                ::send(fd, "GET /www/files/x HTTP/1.1\r\n", 27, MSG_NOSIGNAL);
                filling.push_back(fd);
            }
        }
    pumpFor(700);  // stale
    std::vector<int> walker;
    int most = 0;
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 3; ++i) {
            const int fd = m_lan.dial(SendersLan::address(110));
            if (fd >= 0) {
                ::send(fd, "GET /www/files/x HTTP/1.1\r\n", 27, MSG_NOSIGNAL);
                walker.push_back(fd);
            }
        }
        pumpFor(200);
        int open = 0;
        for (int fd : walker)
            open += !closedByReceiver(fd);
        most = std::max(most, open);
    }
    int others = 0;
    for (int fd : filling)
        others += !closedByReceiver(fd);
    std::printf("a stranger address walking: at most %d held; the ten others keep %d\n", most, others);
    EXPECT_LE(most, 8) << "one stranger address held more than a stranger's share";
    EXPECT_GE(others, 56 - 8);
    for (int fd : filling)
        ::close(fd);
    for (int fd : walker)
        ::close(fd);
}
