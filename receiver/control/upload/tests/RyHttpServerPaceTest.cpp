// The least pace of a request being served: the rule on its own over a
// given clock, then through the server on short bounds: a body that
// trickles and an answer read as slowly are cut, a slow but steady body
// is taken.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include "CTransferPace.h"
#include "UploadTestKit.h"

using namespace uploadkit;
using Clock = std::chrono::steady_clock;

namespace {

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

}  // namespace

TEST(TransferPace, GraceThenTheLeastRateWithBoundedCredit)
{
    struct Step {
        int atMs;      // since the start
        int bytes;     // moved then
        long long left;  // msLeft right after
    };
    struct Case {
        const char* what;
        CTransferPace::Limits limits;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"nothing moved: the grace, then too slow", {10000, 10000, 1000}, {{0, 0, 10000}, {9999, 0, 1}, {10000, 0, 0}}},
        {"every byte earns a millisecond at 1000 B/s", {10000, 10000, 1000}, {{5000, 500, 5500}, {10400, 100, 200}}},
        {"a trickle falls behind soon after the grace",
         {10000, 10000, 1000},
         {{2000, 1, 8001}, {4000, 1, 6002}, {6000, 1, 4003}, {8000, 1, 2004}, {10000, 1, 5}, {12000, 1, -1994}}},
        {"a fast start banks no more than the credit", {1000, 3000, 1000}, {{100, 1000000, 3000}, {3100, 0, 0}}},
        {"a steady rate at the least one never runs out",
         {1000, 1000, 1000},
         {{1000, 1000, 1000}, {2000, 1000, 1000}, {3000, 1000, 1000}, {60000, 57000, 1000}}},
        {"no pace asked for", {0, 0, 0}, {{0, 0, std::numeric_limits<int>::max()}, {100000, 0, std::numeric_limits<int>::max()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Clock::time_point start{};
        CTransferPace pace(c.limits, start);
        for (const Step& s : c.steps) {
            const Clock::time_point at = start + std::chrono::milliseconds(s.atMs);
            pace.moved(std::size_t(s.bytes), at);
            EXPECT_EQ(pace.msLeft(at), s.left) << "at " << s.atMs << " ms";
        }
    }
}

namespace {

// Short bounds: 400 ms as it likes, then 2000 B/s with at most 400 ms
// banked.
const CTransferPace::Limits kPace{400, 400, 2000};

struct PacedServer : ::testing::Test {
    ServerKit kit;
    void SetUp() override
    {
        ASSERT_TRUE(kit.start(RyHttpServer::kDefaultMaxRequestSize, nullptr, &kPace));
        kit.setSender("u", "127.0.0.1");
    }
    // Runs fn on a thread of its own while the event loop turns (the
    // server asks the GUI thread who a sender is).
    template <typename Fn>
    void whileLoopTurns(Fn fn)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            fn();
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        t.join();
    }
};

// Waits while the event loop turns until the server holds at most n
// connections.
bool heldDropsTo(ServerKit& kit, int n, int ms)
{
    QElapsedTimer t;
    t.start();
    while (kit.server->heldConnections() > n) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string formOf(std::size_t contentBytes, std::string& head)
{
    const std::string request = multipartRequest({{"userId", "", "u"}, {"f", "paced.bin", std::string(contentBytes, 'p')}});
    const std::size_t end = request.find("\r\n\r\n") + 4;
    head = request.substr(0, end);
    return request.substr(end);
}

}  // namespace

// A body at twice the least rate is taken whole, and answered even when
// the receiver then takes longer than the credit to store it; one that
// trickles a byte every 100 ms is cut soon after the grace, and its worker
// is free again.
TEST_F(PacedServer, BodiesAreTakenAtTheLeastPaceAndCutBelowIt)
{
    struct Case {
        const char* what;
        std::size_t bytes;
        std::size_t chunk;  // sent every 100 ms
        bool taken;
        int lookupMs;       // how long the receiver takes to tell who the sender is
    };
    const Case cases[] = {{"steady at 4000 B/s", 6000, 400, true, 0},
                          {"steady, then the receiver takes its time", 6000, 400, true, 900},
                          {"a byte every 100 ms", 6000, 1, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int lookupMs = c.lookupMs;
        kit.server->setSenderAddress([lookupMs](const QString& userId) {
            std::this_thread::sleep_for(std::chrono::milliseconds(lookupMs));
            return userId == "u" ? QString("127.0.0.1") : QString();
        });
        QFile::remove(kit.filesDir + "/u/paced.bin");
        std::string head;
        const std::string body = formOf(c.bytes, head);
        RawAnswer a;
        long long tookMs = 0;
        whileLoopTurns([&] {
            const int fd = connectTo(kit.port);
            ASSERT_GE(fd, 0);
            const auto began = Clock::now();
            sendAll(fd, head);
            for (std::size_t off = 0; off < body.size() && msSince(began) < 8000; off += c.chunk) {
                if (!sendAll(fd, body.substr(off, c.chunk)))
                    break;
                pollfd p{fd, POLLIN, 0};
                if (off + c.chunk < body.size() && ::poll(&p, 1, 100) > 0)
                    break;  // answered or closed early
            }
            std::string got;
            a = readAnswer(fd, got, 3000);
            tookMs = msSince(began);
            ::close(fd);
        });
        if (c.taken) {
            EXPECT_EQ(a.status, 200);
            EXPECT_NE(a.body.find("\"code\":0"), std::string::npos) << a.body;
            EXPECT_EQ(readFile(kit.filesDir + "/u/paced.bin").size(), 6000);
        } else {
            EXPECT_TRUE(a.status == 0 || a.status >= 400) << a.status << " " << a.body;
            EXPECT_GE(tookMs, 350);
            EXPECT_LT(tookMs, 3000) << "a trickling body was not cut";
        }
    }
    EXPECT_TRUE(heldDropsTo(kit, 0, 3000));
}

// A download read at half the least rate is cut, well before a kept-alive
// connection would idle out (5 s).
TEST_F(PacedServer, AnAnswerReadTooSlowlyIsCut)
{
    ASSERT_TRUE(QDir().mkpath(kit.filesDir + "/u"));
    {
        QFile f(kit.filesDir + "/u/film.mp4");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(64) << 20));
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(kit.port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_TRUE(sendAll(fd, "GET /www/files/u/film.mp4 HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::atomic<bool> reading{true};
    std::atomic<long long> got{0};
    std::thread reader([&] {
        char buf[100];
        while (reading) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0)
                break;
            if (n > 0)
                got += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    QElapsedTimer t;
    t.start();
    while (got == 0 && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_GT(got.load(), 0) << "the download did not start";
    const auto began = Clock::now();
    EXPECT_TRUE(heldDropsTo(kit, 0, 4000)) << "a download read at 1000 B/s was kept";
    std::printf("slow reader cut after %lld ms, %lld bytes read\n", msSince(began), got.load());
    reading = false;
    reader.join();
    ::close(fd);
    EXPECT_LT(got.load(), qint64(64) << 20);
}
