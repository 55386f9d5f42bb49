// The ws and wss listener objects: addresses, TLS settings that let a wss
// listener start or not, and what reaches the owner on accept.
#include "support/TempDir.h"
#include "support/WsTestPeer.h"

#include "event/CEvEngine.h"
#include "ws/CNpListener.h"
#include "ws/CNpSListener.h"
#include "wslib/WsLib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// An event base dispatched on a thread of its own.
class LoopThread {
public:
    LoopThread() : base(CEvEngine::NewBase()) {}
    ~LoopThread()
    {
        Stop();
        if (base)
            event_base_free(base);
    }
    void Run()
    {
        thread = std::thread([this] { event_base_loop(base, EVLOOP_NO_EXIT_ON_EMPTY); });
    }
    void Stop()
    {
        if (thread.joinable()) {
            event_base_loopbreak(base);
            thread.join();
        }
    }
    event_base* base;
    std::thread thread;
};

class Accepts : public CNpListenerCb, public CNpSListenerCb {
public:
    ~Accepts() override
    {
        for (WsConn* c : conns)
            WsConnClose(c);
    }
    int OnAccept(CNpListener*, WsConn* c) override { return Keep(c); }
    int OnAccept(CNpSListener*, WsConn* c) override { return Keep(c); }
    int Keep(WsConn* c)
    {
        std::lock_guard<std::mutex> lock(mtx);
        conns.push_back(c);
        return 0;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return conns.size();
    }
    std::mutex mtx;
    std::vector<WsConn*> conns;
};

bool WaitCount(Accepts& a, size_t n)
{
    for (int i = 0; i < 3000 && a.Count() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return a.Count() >= n;
}

CAddr Addr(bool v6, const std::string& ip)
{
    CAddr a;
    a.BIPv6 = v6;
    a.IP = ip;
    a.Port = 0;
    return a;
}

class NpSListenerConf : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WsTestMakeCert(dir.Path(), cert, key)) << "openssl command failed";
        junk = dir.Write("junk.pem", "not a certificate\n");
        unreadable = dir.File("unreadable.pem");
        std::ofstream(unreadable) << "x";
        ::chmod(unreadable.c_str(), 0);
    }
    CNpTlsConf Good() const
    {
        CNpTlsConf t;
        t.CertificateFile = cert;
        t.PrivateKeyFile = key;
        t.CACertificateFile = cert;
        return t;
    }
    TempDir dir;
    std::string cert, key, junk, unreadable;
};

} // namespace

TEST(NpListener, EmptyHostListensOnEveryAddressOfItsFamily)
{
    LoopThread loop;
    Accepts owner;
    CNpListener v4(&owner, loop.base, Addr(false, ""));
    CNpListener v6(&owner, loop.base, Addr(true, ""));
    ASSERT_EQ(v4.Listen(), 0);
    ASSERT_EQ(v6.Listen(), 0);
    EXPECT_EQ(v4.GetAddr().IP, "0.0.0.0");
    EXPECT_EQ(v6.GetAddr().IP, "0:0:0:0:0:0:0:0");
    loop.Run();
    auto p4 = WsTestPeer::Connect("127.0.0.1", v4.GetBoundPort());
    auto p6 = WsTestPeer::Connect("::1", v6.GetBoundPort());
    ASSERT_TRUE(p4 && p6);
    ASSERT_TRUE(WaitCount(owner, 2));
    loop.Stop();
    bool saw4 = false, saw6 = false;
    for (WsConn* c : owner.conns) {
        saw4 |= !c->PeerIPv6 && c->PeerHost == "127.0.0.1";
        saw6 |= c->PeerIPv6 && c->PeerHost == "::1";
    }
    EXPECT_TRUE(saw4);
    EXPECT_TRUE(saw6);
}

TEST(NpListener, RefusedAddresses)
{
    LoopThread loop;
    Accepts owner;
    struct Case {
        const char* name;
        CAddr addr;
    } cases[] = {{"IPv6 on 0.0.0.0", Addr(true, "0.0.0.0")},
                 {"IPv4 text for IPv6", Addr(true, "127.0.0.1")},
                 {"name, not number", Addr(false, "localhost")}};
    for (const Case& c : cases) {
        CNpListener l(&owner, loop.base, c.addr);
        EXPECT_EQ(l.Listen(), -1) << c.name;
        EXPECT_EQ(l.GetBoundPort(), 0) << c.name;
    }
}

TEST(NpListener, StoppedListenerAcceptsNothingAndKeepsItsConnections)
{
    LoopThread loop;
    Accepts owner;
    CNpListener l(&owner, loop.base, Addr(false, "127.0.0.1"));
    ASSERT_EQ(l.Listen(), 0);
    const uint16_t port = l.GetBoundPort();
    loop.Run();
    auto p = WsTestPeer::Connect("127.0.0.1", port);
    ASSERT_TRUE(WaitCount(owner, 1));
    loop.Stop();
    l.Uninit();
    EXPECT_FALSE(WsTestPeer::Connect("127.0.0.1", port));
    // the accepted connection still works: its context lives on with it
    WsConn* c = owner.conns[0];
    ASSERT_TRUE(p->Write(WsTestUpgradeRequest(WsTestValidHeaders())));
    WsTestWaitReadable(c->Fd, 2000);
    WsConnReadFrame(c);
    EXPECT_TRUE(c->HandshakeDone);
}

TEST_F(NpSListenerConf, WhichSettingsLetItStart)
{
    struct Case {
        const char* name;
        std::function<void(CNpTlsConf&)> change;
        int result;
    } cases[] = {
        {"certificate, key and CA", [](CNpTlsConf&) {}, 0},
        {"with a chain file", [&](CNpTlsConf& t) { t.ChainFile = cert; }, 0},
        {"server name changes nothing", [](CNpTlsConf& t) { t.ServerName = "x.example"; }, 0},
        {"certificate that does not parse still starts", [&](CNpTlsConf& t) { t.CertificateFile = junk; }, 0},
        {"certificate missing", [&](CNpTlsConf& t) { t.CertificateFile = dir.File("none.pem"); }, -1},
        {"certificate empty", [](CNpTlsConf& t) { t.CertificateFile.clear(); }, -1},
        {"key missing", [&](CNpTlsConf& t) { t.PrivateKeyFile = dir.File("none.pem"); }, -1},
        {"key empty", [](CNpTlsConf& t) { t.PrivateKeyFile.clear(); }, -1},
        {"CA empty", [](CNpTlsConf& t) { t.CACertificateFile.clear(); }, -1},
        {"CA missing", [&](CNpTlsConf& t) { t.CACertificateFile = dir.File("none.pem"); }, -1},
        {"chain missing", [&](CNpTlsConf& t) { t.ChainFile = dir.File("none.pem"); }, -1},
    };
    LoopThread loop;
    Accepts owner;
    for (const Case& c : cases) {
        CNpTlsConf t = Good();
        c.change(t);
        CNpSListener l(&owner, loop.base, Addr(false, "127.0.0.1"), t);
        EXPECT_EQ(l.Listen(), c.result) << c.name;
    }
    if (::geteuid() != 0) {
        CNpTlsConf t = Good();
        t.PrivateKeyFile = unreadable;
        CNpSListener l(&owner, loop.base, Addr(false, "127.0.0.1"), t);
        EXPECT_EQ(l.Listen(), -1) << "unreadable key";
    }
}

TEST_F(NpSListenerConf, AcceptedConnectionsSpeakTls)
{
    LoopThread loop;
    Accepts owner;
    CNpSListener l(&owner, loop.base, Addr(true, "::1"), Good());
    ASSERT_EQ(l.Listen(), 0);
    loop.Run();
    auto p = WsTestPeer::Connect("::1", l.GetBoundPort());
    ASSERT_TRUE(p);
    ASSERT_TRUE(WaitCount(owner, 1));
    WsConn* c = owner.conns[0];
    EXPECT_TRUE(c->TlsOn);
    EXPECT_TRUE(c->TlsAcceptPending);
    loop.Stop();
    std::atomic<bool> ok{false};
    std::thread client([&] { ok = p->StartTls() && p->Upgrade(); });
    for (int i = 0; i < 100 && !c->HandshakeDone && WsConnIsOpen(c); ++i) {
        WsTestWaitReadable(c->Fd, 50);
        WsConnReadFrame(c);
    }
    client.join();
    EXPECT_TRUE(ok.load());
}

TEST_F(NpSListenerConf, CertificateThatDoesNotParseClosesEveryConnection)
{
    LoopThread loop;
    Accepts owner;
    CNpTlsConf t = Good();
    t.CertificateFile = junk;
    CNpSListener l(&owner, loop.base, Addr(false, "127.0.0.1"), t);
    ASSERT_EQ(l.Listen(), 0);
    loop.Run();
    for (int i = 0; i < 2; ++i) {
        auto p = WsTestPeer::Connect("127.0.0.1", l.GetBoundPort());
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->WaitEof(3000)) << "closed during set-up";
    }
    loop.Stop();
    EXPECT_EQ(owner.Count(), 0u);
}

TEST(NpListener, AcceptPausesWhileDescriptorsRunOut)
{
    LoopThread loop;
    Accepts owner;
    CNpListener l(&owner, loop.base, Addr(false, "127.0.0.1"));
    ASSERT_EQ(l.Listen(), 0);
    loop.Run();
    // The client's socket is made first; then no descriptor is left for the
    // accept, so the pending connection cannot be taken.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    int probe = ::dup(0);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(probe);   // every number from probe on is refused
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(l.GetBoundPort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::getrusage(RUSAGE_SELF, &after);
    ::setrlimit(RLIMIT_NOFILE, &old);
    const long cpuMs = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1000 +
                       (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1000 +
                       (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1000 +
                       (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1000;
    EXPECT_LT(cpuMs, 200) << "the loop must not spin on a connection it cannot accept";
    EXPECT_EQ(owner.Count(), 0u);
    EXPECT_TRUE(WaitCount(owner, 1)) << "accepting resumes once descriptors are back";
    loop.Stop();
    ::close(fd);
}
