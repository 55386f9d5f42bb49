// The upload server's front on its own, over loopback: heads against their
// deadline, connections per address, who is served first, and the close
// after an answer that left a body unread. 127.0.0.1 plays this machine,
// 127.0.0.2 a connected sender, any other loopback address a stranger.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "CHttpFront.h"
#include "UploadTestKit.h"

using uploadkit::connectTo;
using uploadkit::readAnswer;
using uploadkit::sendAll;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kSender = "127.0.0.2";
const char* const kStranger = "127.0.0.3";

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Waits until the server closes fd, reading and dropping what comes;
// false when it is still open after ms.
bool closedWithin(int fd, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return true;
    }
}

std::string get(const std::string& path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

// A request from this machine on fd: its answer comes once the front took
// every connection made before it.
void waitUntilTaken(int fd)
{
    EXPECT_TRUE(sendAll(fd, get("/sync")));
    EXPECT_EQ(readAnswer(fd, 3000).body, "/sync");
}

// A front on a free loopback port whose workers answer 200 with the path;
// "/block" waits until the gate opens, "/hold" reads its socket until the
// peer or the front ends it, "/drain" answers 413 and leaves the rest
// unread. Connected senders are at the addresses in senders.
struct FrontKit {
    std::mutex mutex;
    std::vector<std::string> senders{kSender};
    std::string slowAddress;  // asking who is there waits until it is cleared
    int slowAsked = 0;
    int holding = 0;
    bool runEnded = false;
    std::condition_variable changed;
    bool gateOpen = false;
    int running = 0;
    int mostRunning = 0;
    int blocked = 0;
    std::vector<std::string> served;
    int port = 0;
    std::unique_ptr<CHttpFront> front;
    std::thread thread;

    bool start(CHttpFront::Limits limits)
    {
        port = sigconf::FreePort(SOCK_STREAM);
        front = std::make_unique<CHttpFront>(
            limits,
            [this](const std::string& a) {
                std::unique_lock<std::mutex> lock(mutex);
                if (!slowAddress.empty() && a == slowAddress) {
                    ++slowAsked;
                    changed.notify_all();
                    changed.wait(lock, [&] { return slowAddress.empty(); });
                }
                if (a == "127.0.0.1")
                    return PeerClass::Own;
                return std::find(senders.begin(), senders.end(), a) != senders.end() ? PeerClass::Sender
                                                                                    : PeerClass::Stranger;
            },
            [this](CHttpFront::Connection& c) { return serve(c); });
        if (!front->bind("127.0.0.1", port))
            return false;
        thread = std::thread([this] {
            front->run();
            std::lock_guard<std::mutex> lock(mutex);
            runEnded = true;
            changed.notify_all();
        });
        const auto t = Clock::now();
        while (!front->isListening() && msSince(t) < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return front->isListening();
    }

    ~FrontKit()
    {
        open();
        if (front)
            front->stop();
        if (thread.joinable())
            thread.join();
    }

    void open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        gateOpen = true;
        slowAddress.clear();
        changed.notify_all();
    }

    template <typename Pred>
    bool waitFor(Pred pred, int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pred(); });
    }

    CHttpFront::After serve(CHttpFront::Connection& c)
    {
        const std::size_t end = c.buffered.find("\r\n\r\n");
        const std::string line = c.buffered.substr(0, c.buffered.find("\r\n"));
        const std::string path = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
        c.buffered.erase(0, end + 4);
        {
            std::unique_lock<std::mutex> lock(mutex);
            served.push_back(path);
            mostRunning = std::max(mostRunning, ++running);
            if (path == "/block") {
                ++blocked;
                changed.notify_all();
                changed.wait(lock, [this] { return gateOpen; });
            }
            if (path == "/hold") {
                ++holding;
                changed.notify_all();
                lock.unlock();
                // Waits without end until the peer sends or closes, or
                // the front cuts the socket.
                pollfd p{c.fd, POLLIN, 0};
                (void)::poll(&p, 1, -1);
                lock.lock();
            }
            --running;
            changed.notify_all();
        }
        const bool drain = path == "/drain";
        const std::string status = drain ? "413 Payload Too Large" : "200 OK";
        sendAll(c.fd, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(path.size()) + "\r\n\r\n" + path);
        return drain ? CHttpFront::After::Drain : CHttpFront::After::KeepAlive;
    }
};

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept
    {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

// Heads that come one byte at a time are cut at their deadline, hold no
// worker meanwhile, and a quick request of the same address is answered
// at once, from a connected sender's address and from a stranger's.
TEST(HttpFront, SlowHeadsEndAtTheirDeadlineAndDoNotDelayOthers)
{
    for (const char* from : {kSender, kStranger}) {
        SCOPED_TRACE(from);
        CHttpFront::Limits limits;
        limits.headDeadlineMs = 600;
        limits.workers = 1;
        FrontKit kit;
        ASSERT_TRUE(kit.start(limits));
        std::vector<Fd> slow;
        for (int i = 0; i < 6; ++i) {
            slow.emplace_back(connectTo(kit.port, from));
            ASSERT_GE(slow.back().fd, 0);
        }
        const auto began = Clock::now();
        std::atomic<bool> dripping{true};
        std::thread drip([&] {
            const std::string head = get("/slow");
            for (std::size_t i = 0; dripping && i < head.size() - 1; ++i) {
                for (auto& s : slow)
                    ::send(s.fd, &head[i], 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Fd quick(connectTo(kit.port, from));
        const auto asked = Clock::now();
        ASSERT_TRUE(sendAll(quick.fd, get("/quick")));
        const uploadkit::RawAnswer a = readAnswer(quick.fd, 3000);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, "/quick");
        EXPECT_LT(msSince(asked), 400);
        for (auto& s : slow)
            EXPECT_TRUE(closedWithin(s.fd, 3000)) << "a slow head was not cut";
        EXPECT_GE(msSince(began), 500);
        EXPECT_LT(msSince(began), 2500);
        dripping = false;
        drip.join();
        std::lock_guard<std::mutex> lock(kit.mutex);
        EXPECT_EQ(kit.served, std::vector<std::string>{"/quick"});
    }
}

// At an address's bound the connection that has waited longest for its
// head (and long enough) makes room; without such a one the newcomer is
// closed unread. This machine is never refused.
TEST(HttpFront, ConnectionBoundsPerAddress)
{
    CHttpFront::Limits limits;
    limits.perSenderConnections = 4;
    limits.perStrangerConnections = 2;
    limits.staleHeadMs = 200;
    FrontKit kit;
    ASSERT_TRUE(kit.start(limits));

    struct Case {
        const char* from;
        int bound;
    };
    for (const Case& c : {Case{kSender, 4}, Case{kStranger, 2}}) {
        SCOPED_TRACE(c.from);
        std::vector<Fd> idle;
        for (int i = 0; i < c.bound; ++i)
            idle.emplace_back(connectTo(kit.port, c.from));
        // None has waited long: the newcomer is closed unread.
        {
            Fd extra(connectTo(kit.port, c.from));
            sendAll(extra.fd, get("/extra"));
            EXPECT_TRUE(closedWithin(extra.fd, 2000));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Now the oldest makes room for a quick request.
        Fd quick(connectTo(kit.port, c.from));
        ASSERT_TRUE(sendAll(quick.fd, get("/quick")));
        EXPECT_EQ(readAnswer(quick.fd, 3000).status, 200);
        EXPECT_TRUE(closedWithin(idle.front().fd, 2000)) << "the longest waiting was kept";
    }

    std::vector<Fd> own;
    for (int i = 0; i < 40; ++i)
        own.emplace_back(connectTo(kit.port));
    Fd mine(connectTo(kit.port));
    ASSERT_TRUE(sendAll(mine.fd, get("/own")));
    EXPECT_EQ(readAnswer(mine.fd, 3000).body, "/own");
    EXPECT_GE(kit.front->connections(), 41);
}

// Every bound that applies to a newcomer holds, whichever of them is
// reached first: making room at another address's cost never lets an
// address past its own bound, and a stranger never makes room at a
// sender's cost.
TEST(HttpFront, ConnectionBoundsAcrossAddresses)
{
    struct Holding {
        const char* from;
        int count;
    };
    struct Case {
        const char* what;
        int strangerConnections;
        int maxConnections;
        std::vector<Holding> stale;     // opened first, then left to go stale
        std::vector<Holding> newcomers; // opened at once afterwards
        std::vector<Holding> expected;  // held at the end
    };
    const Case cases[] = {
        {"the strangers' total is reached: a new stranger address gets its own bound, no more",
         6, 512,
         {{"127.0.0.10", 2}, {"127.0.0.11", 2}, {"127.0.0.12", 2}},
         {{"127.0.0.13", 5}},
         {{"127.0.0.13", 2}, {"127.0.0.10", 0}, {"127.0.0.11", 2}, {"127.0.0.12", 2}}},
        {"the bound of all is reached: a stranger makes room only at a stranger's cost",
         64, 4,
         {{kSender, 3}, {"127.0.0.10", 1}},
         {{"127.0.0.11", 2}},
         {{kSender, 3}, {"127.0.0.10", 0}, {"127.0.0.11", 1}}},
        {"the bound of all is reached: a sender makes room at a stranger's cost first",
         64, 4,
         {{kSender, 3}, {"127.0.0.10", 1}},
         {{"127.0.0.20", 1}},
         {{kSender, 3}, {"127.0.0.10", 0}, {"127.0.0.20", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHttpFront::Limits limits;
        limits.perSenderConnections = 4;
        limits.perStrangerConnections = 2;
        limits.strangerConnections = c.strangerConnections;
        limits.maxConnections = c.maxConnections;
        limits.staleHeadMs = 200;
        limits.headDeadlineMs = 5000;
        FrontKit kit;
        kit.senders = {kSender, "127.0.0.20"};
        ASSERT_TRUE(kit.start(limits));
        Fd own(connectTo(kit.port));
        std::vector<Fd> held;
        for (const Holding& h : c.stale)
            for (int i = 0; i < h.count; ++i)
                held.emplace_back(connectTo(kit.port, h.from));
        waitUntilTaken(own.fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stale age
        for (const Holding& h : c.newcomers)
            for (int i = 0; i < h.count; ++i)
                held.emplace_back(connectTo(kit.port, h.from));
        waitUntilTaken(own.fd);
        for (const Holding& h : c.expected)
            EXPECT_EQ(kit.front->connectionsFrom(h.from), h.count) << h.from;
    }
}

// Strangers run after connected senders and only a few at once; a
// sender's request is answered while strangers' requests hold workers.
TEST(HttpFront, StrangersRunFewAtOnceAndAfterSenders)
{
    CHttpFront::Limits limits;
    limits.workers = 4;
    limits.strangersRunning = 1;
    limits.perStrangerConnections = 8;
    FrontKit kit;
    ASSERT_TRUE(kit.start(limits));
    std::vector<Fd> strangers;
    for (int i = 0; i < 3; ++i) {
        strangers.emplace_back(connectTo(kit.port, kStranger));
        ASSERT_TRUE(sendAll(strangers.back().fd, get("/block")));
    }
    ASSERT_TRUE(kit.waitFor([&] { return kit.blocked >= 1; }));
    Fd sender(connectTo(kit.port, kSender));
    ASSERT_TRUE(sendAll(sender.fd, get("/sender")));
    EXPECT_EQ(readAnswer(sender.fd, 3000).body, "/sender");
    {
        std::lock_guard<std::mutex> lock(kit.mutex);
        EXPECT_EQ(kit.blocked, 1) << "more strangers ran at once than allowed";
    }
    kit.open();
    for (auto& s : strangers)
        EXPECT_EQ(readAnswer(s.fd, 3000).body, "/block");
    std::lock_guard<std::mutex> lock(kit.mutex);
    EXPECT_EQ(kit.blocked, 3);
}

// Requests on one connection, sent at once, are answered in turn; after
// an answer that left a body unread the connection is shut down for
// writing, read to its end and closed, so that the peer gets the answer
// even while it still sends.
TEST(HttpFront, KeepAliveAndTheCloseAfterAnUnreadBody)
{
    FrontKit kit;
    ASSERT_TRUE(kit.start(CHttpFront::Limits()));
    Fd c(connectTo(kit.port));
    ASSERT_TRUE(sendAll(c.fd, get("/one") + get("/two")));
    std::string rest;
    EXPECT_EQ(readAnswer(c.fd, rest, 3000).body, "/one");
    EXPECT_EQ(readAnswer(c.fd, rest, 3000).body, "/two");
    ASSERT_TRUE(sendAll(c.fd, get("/three")));
    EXPECT_EQ(readAnswer(c.fd, rest, 3000).body, "/three");

    Fd d(connectTo(kit.port));
    ASSERT_TRUE(sendAll(d.fd, "GET /drain HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n"));
    std::atomic<bool> sending{true};
    std::thread junk([&] {
        const std::string chunk(65536, 'j');
        while (sending) {
            const ssize_t n = ::send(d.fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                break;  // the receiver closed
            if (n < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const uploadkit::RawAnswer a = readAnswer(d.fd, 3000);
    EXPECT_EQ(a.status, 413);
    EXPECT_EQ(a.body, "/drain");
    sending = false;
    junk.join();
    EXPECT_TRUE(closedWithin(d.fd, 4000));
}

// Stopping cuts the requests being served, whoever sent them, while their
// handlers wait on their sockets, and returns. The workers are counted
// from another thread meanwhile, as figures are taken (the build under
// ThreadSanitizer reports a list the stop changes without the lock).
TEST(HttpFront, StopEndsRunningRequests)
{
    FrontKit kit;
    ASSERT_TRUE(kit.start(CHttpFront::Limits()));
    std::vector<Fd> peers;
    for (const char* from : {"127.0.0.1", kSender, kStranger}) {
        peers.emplace_back(connectTo(kit.port, from));
        ASSERT_TRUE(sendAll(peers.back().fd, get("/hold")));
    }
    ASSERT_TRUE(kit.waitFor([&] { return kit.holding == 3; }));
    std::atomic<bool> counting{true};
    std::atomic<int> counted{0};
    std::thread figures([&] {
        const auto t = Clock::now();
        while (counting && msSince(t) < 5000) {
            counted += kit.front->workers() >= 0;
            std::this_thread::yield();
        }
    });
    const auto began = Clock::now();
    while (counted == 0 && msSince(began) < 5000)
        std::this_thread::yield();
    kit.front->stop();
    const bool ended = kit.waitFor([&] { return kit.runEnded; }, 3000);
    counting = false;
    figures.join();
    EXPECT_EQ(kit.front->workers(), 0) << "the stopped front keeps workers";
    EXPECT_TRUE(ended) << "the front waits on requests it should have cut";
    for (auto& p : peers)
        EXPECT_TRUE(closedWithin(p.fd, ended ? 1000 : 0));
    peers.clear();  // ends the handlers, should the front not have
}

// While every shared run is held, this machine's request and the first
// request of a sender's address with nothing running are served at once;
// a request that must wait is closed unanswered at its deadline.
TEST(HttpFront, BusyWorkersLeaveRoomForThisMachineAndEachSender)
{
    CHttpFront::Limits limits;
    limits.workers = 2;
    limits.perAddressRunning = 2;
    limits.strangersRunning = 2;
    limits.queueDeadlineMs = 400;
    FrontKit kit;
    kit.senders = {kSender, "127.0.0.20"};
    ASSERT_TRUE(kit.start(limits));
    std::vector<Fd> held;
    for (int i = 0; i < 2; ++i) {
        held.emplace_back(connectTo(kit.port, kSender));
        ASSERT_TRUE(sendAll(held.back().fd, get("/block")));
    }
    ASSERT_TRUE(kit.waitFor([&] { return kit.blocked == 2; }));

    struct Case {
        const char* from;
        bool answered;
    };
    const Case cases[] = {{"127.0.0.1", true}, {"127.0.0.20", true}, {kSender, false}, {kStranger, false}};
    std::vector<Fd> waiting;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Fd quick(connectTo(kit.port, c.from));
        const auto asked = Clock::now();
        ASSERT_TRUE(sendAll(quick.fd, get("/quick")));
        const uploadkit::RawAnswer a = readAnswer(quick.fd, 3000);
        if (c.answered) {
            EXPECT_EQ(a.body, "/quick");
            EXPECT_LT(msSince(asked), 1000);
        } else {
            EXPECT_EQ(a.status, 0);
            EXPECT_TRUE(a.closed) << "a waiting request has no deadline";
            EXPECT_GE(msSince(asked), 350);
        }
    }
    kit.open();
}

// A sender's address that becomes a stranger's keeps no more than a
// stranger may hold, its longest waiting connections going first; new
// connections are bounded as a stranger's. The seat frees on a thread of
// its own (the receiver's GUI thread does it) while the front's loop reads
// heads that trickle in on every one of those connections: only the loop
// may close what it reads (the build under ThreadSanitizer reports a close
// from any other thread; the seat frees a few times over, so that one of
// them surely comes while the loop reads).
TEST(HttpFront, ASenderThatLeftIsBoundedAsAStranger)
{
    constexpr int kHeld = 48;
    constexpr int kKept = 2;
    CHttpFront::Limits limits;
    limits.perSenderConnections = kHeld;
    limits.perStrangerConnections = kKept;
    limits.staleHeadMs = 60000;
    limits.headDeadlineMs = 60000;
    FrontKit kit;
    ASSERT_TRUE(kit.start(limits));
    Fd own(connectTo(kit.port));
    // From another thread, as the receiver's GUI thread does it.
    auto seatHeld = [&](bool held) {
        std::thread gui([&] {
            {
                std::lock_guard<std::mutex> lock(kit.mutex);
                kit.senders.assign(held ? 1 : 0, kSender);
            }
            kit.front->reclassify();
        });
        gui.join();
    };
    std::vector<Fd> held;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        seatHeld(true);
        while (held.size() < std::size_t(kHeld)) {
            held.emplace_back(connectTo(kit.port, kSender));
            ASSERT_GE(held.back().fd, 0);
            waitUntilTaken(own.fd);  // each waits longer than the next
        }
        EXPECT_EQ(kit.front->connectionsFrom(kSender), kHeld);

        // A head that never ends, a byte a millisecond on each connection,
        // for at most 4 s: the loop reads one or another of them all the
        // time.
        std::atomic<bool> dripping{true};
        std::atomic<int> rounds{0};
        std::thread drip([&] {
            for (int i = 0; dripping && i < 4000; ++i) {
                const char c = i == 0 ? 'G' : 'x';
                for (auto& h : held)
                    ::send(h.fd, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                ++rounds;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const auto t = Clock::now();
        while (rounds < 50 && msSince(t) < 3000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(rounds.load(), 50) << "the heads did not start";

        seatHeld(false);
        EXPECT_EQ(kit.front->connectionsFrom(kSender), kKept);
        std::vector<int> open;
        const auto closing = Clock::now();
        for (int i = 0; i < kHeld; ++i) {
            const int within = i < kHeld - kKept ? std::max(0, 2000 - int(msSince(closing))) : 100;
            if (!closedWithin(held[std::size_t(i)].fd, within))
                open.push_back(i);
        }
        EXPECT_EQ(open, (std::vector<int>{kHeld - 2, kHeld - 1})) << "the longest waiting were to go";
        dripping = false;
        drip.join();
        if (HasFailure())
            return;
        held.erase(held.begin(), held.end() - kKept);
    }

    // Newcomers are bounded as a stranger's and take no held one's place.
    for (int i = 0; i < 3; ++i)
        held.emplace_back(connectTo(kit.port, kSender));
    waitUntilTaken(own.fd);
    EXPECT_EQ(kit.front->connectionsFrom(kSender), kKept);
    std::vector<int> open;
    for (std::size_t i = 0; i < held.size(); ++i)
        if (!closedWithin(held[i].fd, int(i) < kKept ? 100 : 2000))
            open.push_back(int(i));
    EXPECT_EQ(open, (std::vector<int>{0, 1})) << "a newcomer took a held one's place";
}

// Asking who is at an address may take its time (the answer may list this
// machine's interfaces): meanwhile the front goes on serving.
TEST(HttpFront, AskingWhoIsThereHoldsUpNoRequest)
{
    FrontKit kit;
    ASSERT_TRUE(kit.start(CHttpFront::Limits()));
    Fd own(connectTo(kit.port));
    Fd sender(connectTo(kit.port, kSender));
    waitUntilTaken(own.fd);
    {
        std::lock_guard<std::mutex> lock(kit.mutex);
        kit.slowAddress = kSender;
    }
    std::thread gui([&] { kit.front->reclassify(); });
    EXPECT_TRUE(kit.waitFor([&] { return kit.slowAsked == 1; }));
    const auto asked = Clock::now();
    ASSERT_TRUE(sendAll(own.fd, get("/own")));
    EXPECT_EQ(readAnswer(own.fd, 3000).body, "/own") << "the front waited on the question";
    EXPECT_LT(msSince(asked), 2000);
    kit.open();
    gui.join();
}

// Senders' addresses with nothing running start past the shared runs only
// up to the kept runs; the rest wait their turn. Once all is served the
// workers beyond the shared runs end, and new requests find workers again.
TEST(HttpFront, KeptRunsAreBoundedAndIdleWorkersEnd)
{
    CHttpFront::Limits limits;
    limits.workers = 2;
    limits.keptForSenders = 2;
    FrontKit kit;
    kit.senders.clear();
    for (int i = 0; i < 8; ++i)
        kit.senders.push_back("127.0.0." + std::to_string(20 + i));
    ASSERT_TRUE(kit.start(limits));
    std::vector<Fd> blocking;
    for (const std::string& from : kit.senders) {
        blocking.emplace_back(connectTo(kit.port, from.c_str()));
        ASSERT_TRUE(sendAll(blocking.back().fd, get("/block")));
    }
    ASSERT_TRUE(kit.waitFor([&] { return kit.blocked == 4; }));
    // Every head is in once this machine's request, sent after them all,
    // was read twice over.
    Fd own(connectTo(kit.port));
    waitUntilTaken(own.fd);
    waitUntilTaken(own.fd);
    {
        std::lock_guard<std::mutex> lock(kit.mutex);
        EXPECT_EQ(kit.blocked, 4) << "more ran than the shared and the kept runs";
    }
    kit.open();
    for (auto& b : blocking)
        EXPECT_EQ(readAnswer(b.fd, 3000).body, "/block");
    const auto t = Clock::now();
    while (kit.front->workers() > limits.workers && msSince(t) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(kit.front->workers(), limits.workers) << "idle workers beyond the shared runs live on";
    for (auto& b : blocking) {
        ASSERT_TRUE(sendAll(b.fd, get("/again")));
        EXPECT_EQ(readAnswer(b.fd, 3000).body, "/again");
    }
}
