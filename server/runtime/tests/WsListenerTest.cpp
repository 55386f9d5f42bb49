// Listening sockets, accepting, the context's tables and TLS accepts of the
// WebSocket library.
#include "support/TempDir.h"
#include "support/WsTestPeer.h"
#include "wslib/WsLib.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

int BoundPort(int fd)
{
    sockaddr_storage ss;
    socklen_t len = sizeof(ss);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    return ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

int LocalPort(int fd)
{
    return BoundPort(fd);
}

// A port that is free on both the IPv4 and the IPv6 wildcard right now. The
// system picks a port for IPv4 alone, and tests running beside this one may
// hold that number on IPv6.
int PortFreeOnBothFamilies()
{
    const int on = 1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int v4 = ::socket(AF_INET, SOCK_STREAM, 0);
        const int v6 = ::socket(AF_INET6, SOCK_STREAM, 0);
        ::setsockopt(v4, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(v6, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in a4{};
        a4.sin_family = AF_INET;
        int port = 0;
        if (::bind(v4, reinterpret_cast<sockaddr*>(&a4), sizeof a4) == 0) {
            sockaddr_in6 a6{};
            a6.sin6_family = AF_INET6;
            a6.sin6_port = htons(static_cast<uint16_t>(BoundPort(v4)));
            if (::bind(v6, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0)
                port = BoundPort(v4);
        }
        ::close(v4);
        ::close(v6);
        if (port != 0)
            return port;
    }
    return 0;
}

// Reads like an event loop does: only after the socket reported readable,
// then until the library has nothing more.
std::string ReadLikeALoop(WsConn* conn, size_t want, int timeoutMs)
{
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < want && WsConnIsOpen(conn) && std::chrono::steady_clock::now() < deadline) {
        if (!WsTestWaitReadable(conn->Fd, 100))
            continue;
        unsigned char buf[4096];
        int n;
        while ((n = WsConnGetMessage(conn, buf, sizeof(buf))) > 0)
            got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    return got;
}

} // namespace

TEST(WsSocketListen, RefusesBadArguments)
{
    WsCtx* ctx = WsCtxNew();
    ASSERT_NE(ctx, nullptr);
    struct Case {
        const char* name;
        WsCtx* ctx;
        int family;
        const char* host;
        const char* port;
        int result;
    } cases[] = {
        {"no context", nullptr, WS_FAMILY_IPV4, "127.0.0.1", "0", -2},
        {"no host", ctx, WS_FAMILY_IPV4, nullptr, "0", -2},
        {"no port", ctx, WS_FAMILY_IPV4, "127.0.0.1", nullptr, -2},
        {"IPv6 on 0.0.0.0", ctx, WS_FAMILY_IPV6, "0.0.0.0", "0", -1},
        {"name instead of number", ctx, WS_FAMILY_IPV4, "localhost", "0", -1},
        {"IPv6 text for IPv4", ctx, WS_FAMILY_IPV4, "::1", "0", -1},
        {"bad port", ctx, WS_FAMILY_IPV4, "127.0.0.1", "http-alt-x", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WsSocketListen(c.ctx, c.family, c.host, c.port), c.result) << c.name;
    EXPECT_EQ(WsListenerNew(ctx, WS_FAMILY_IPV6, nullptr, "0.0.0.0", "0"), nullptr);
    EXPECT_EQ(WsListenerNew(ctx, WS_FAMILY_IPV4, nullptr, nullptr, "0"), nullptr);
    EXPECT_EQ(ctx->RefCount.load(), 1) << "failed listeners leave no reference behind";
    WsCtxUnref(ctx);
}

TEST(WsSocketListen, PortInUseFailsAfterTheBindRetries)
{
    WsCtx* ctx = WsCtxNew();
    int first = WsSocketListen(ctx, WS_FAMILY_IPV4, "127.0.0.1", "0");
    ASSERT_GE(first, 0);
    std::string port = std::to_string(BoundPort(first));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(WsSocketListen(ctx, WS_FAMILY_IPV4, "127.0.0.1", port.c_str()), -1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                  .count();
    EXPECT_GE(ms, 2300) << "24 waits of 100 ms between the 25 attempts";
    ::close(first);
    WsCtxUnref(ctx);
}

TEST(WsSocketListen, IPv4AndIPv6ListenersShareAPort)
{
    const int free = PortFreeOnBothFamilies();
    ASSERT_NE(free, 0);
    std::string port = std::to_string(free);
    WsCtx* ctx = WsCtxNew();
    WsConn* v4 = WsListenerNew(ctx, WS_FAMILY_IPV4, nullptr, "0.0.0.0", port.c_str());
    ASSERT_NE(v4, nullptr);
    WsConn* v6 = WsListenerNew(ctx, WS_FAMILY_IPV6, nullptr, "0:0:0:0:0:0:0:0", port.c_str());
    ASSERT_NE(v6, nullptr);
    EXPECT_EQ(v6->Role, WS_ROLE_LISTENER);
    EXPECT_EQ(v6->PeerHost, "0:0:0:0:0:0:0:0");
    EXPECT_EQ(v6->PeerPort, port);

    auto p6 = WsTestPeer::Connect("::1", std::stoi(port));
    ASSERT_TRUE(p6);
    ASSERT_TRUE(WsTestWaitReadable(v6->Fd, 2000));
    WsConn* c6 = WsListenerAccept(ctx, v6, ::accept(v6->Fd, nullptr, nullptr));
    ASSERT_NE(c6, nullptr);
    EXPECT_TRUE(c6->PeerIPv6);
    EXPECT_EQ(c6->PeerHost, "::1");
    EXPECT_EQ(c6->PeerPort, std::to_string(LocalPort(p6->Fd())));

    auto p4 = WsTestPeer::Connect("127.0.0.1", std::stoi(port));
    ASSERT_TRUE(p4);
    ASSERT_TRUE(WsTestWaitReadable(v4->Fd, 2000));
    WsConn* c4 = WsListenerAccept(ctx, v4, ::accept(v4->Fd, nullptr, nullptr));
    ASSERT_NE(c4, nullptr);
    EXPECT_FALSE(c4->PeerIPv6);
    EXPECT_EQ(c4->PeerHost, "127.0.0.1");
    EXPECT_EQ(c4->PeerPort, std::to_string(LocalPort(p4->Fd())));
    EXPECT_NE(c4->Id, c6->Id);

    WsConnClose(c4);
    WsConnClose(c6);
    WsConnClose(v4);
    WsConnClose(v6);
    EXPECT_EQ(ctx->ConnCount, 0);
    EXPECT_EQ(ctx->RefCount.load(), 1);
    WsCtxUnref(ctx);
}

TEST(WsCtx, TableAndReferencesFollowConnections)
{
    WsTestServer server;
    ASSERT_TRUE(server.Open());
    WsCtx* ctx = server.Ctx();
    EXPECT_EQ(ctx->ConnCount, 1);          // the listener
    EXPECT_EQ(server.Listener()->RefCount.load(), 2);
    std::vector<std::unique_ptr<WsTestPeer>> peers;
    std::vector<WsConn*> conns;
    for (int i = 0; i < 12; ++i) {       // more than one growth step of 10 slots
        peers.push_back(WsTestPeer::Connect("127.0.0.1", server.Port()));
        WsConn* c = server.Accept();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->RefCount.load(), 1) << "the table holds the only reference";
        conns.push_back(c);
    }
    EXPECT_EQ(ctx->ConnCount, 13);
    EXPECT_EQ(ctx->ConnSlots, 20);
    EXPECT_EQ(ctx->RefCount.load(), 14);
    WsConnClose(conns[3]);
    EXPECT_EQ(ctx->ConnCount, 12);
    EXPECT_EQ(ctx->RefCount.load(), 13);
    // the freed slot is used again
    peers.push_back(WsTestPeer::Connect("127.0.0.1", server.Port()));
    conns[3] = server.Accept();
    ASSERT_NE(conns[3], nullptr);
    EXPECT_EQ(ctx->Conns[4], conns[3]);
    EXPECT_EQ(ctx->ConnSlots, 20);
    for (WsConn* c : conns)
        WsConnClose(c);
    EXPECT_EQ(ctx->ConnCount, 1);
    EXPECT_EQ(ctx->RefCount.load(), 2);
}

TEST(WsCtx, CertificateEntries)
{
    WsCtx* ctx = WsCtxNew();
    EXPECT_EQ(WsCtxSetCertificate(nullptr, nullptr, "c", "k", nullptr), 0);
    EXPECT_EQ(WsCtxSetCertificate(ctx, nullptr, nullptr, "k", nullptr), 0);
    EXPECT_EQ(WsCtxSetCertificate(ctx, nullptr, "c", nullptr, nullptr), 0);
    EXPECT_EQ(WsCtxFindCertificate(ctx, nullptr), nullptr);

    EXPECT_EQ(WsCtxSetCertificate(ctx, "a.example", "ca", "ka", "chain"), 1);
    EXPECT_EQ(WsCtxSetCertificate(ctx, "a.example", "other", "other", nullptr), 1);
    ASSERT_EQ(ctx->Certs.size(), 1u) << "a second entry for one name changes nothing";
    EXPECT_EQ(ctx->Certs[0].CertFile, "ca");
    // no name but entries exist: nothing changes
    EXPECT_EQ(WsCtxSetCertificate(ctx, nullptr, "cn", "kn", nullptr), 1);
    EXPECT_EQ(ctx->Certs.size(), 1u);
    // without an entry for no name the first entry is found
    const WsCertEntry* e = WsCtxFindCertificate(ctx, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ServerName, "a.example");
    EXPECT_EQ(e->ChainFile, "chain");
    EXPECT_EQ(WsCtxSetCertificate(ctx, "b.example", "cb", "kb", nullptr), 1);
    EXPECT_EQ(ctx->Certs.size(), 2u);
    ASSERT_NE(WsCtxFindCertificate(ctx, "b.example"), nullptr);
    EXPECT_EQ(WsCtxFindCertificate(ctx, "b.example")->CertFile, "cb");
    EXPECT_EQ(WsCtxFindCertificate(ctx, "c.example"), nullptr);
    WsCtxUnref(ctx);

    WsCtx* unnamed = WsCtxNew();
    EXPECT_EQ(WsCtxSetCertificate(unnamed, nullptr, "c0", "k0", nullptr), 1);
    EXPECT_EQ(WsCtxSetCertificate(unnamed, nullptr, "c1", "k1", nullptr), 1);
    EXPECT_EQ(unnamed->Certs.size(), 1u);
    EXPECT_FALSE(unnamed->Certs[0].HasChainFile);
    WsCtxUnref(unnamed);
}

class WsTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = tmp.Path();
        ASSERT_TRUE(WsTestMakeCert(dir, cert, key)) << "openssl command failed";
        junk = dir + "/junk.pem";
        std::ofstream(junk) << "not a certificate\n";
    }
    WsConnOpts* Opts(const std::string& c, const std::string& k)
    {
        WsConnOpts* o = WsConnOptsNew();
        o->CertFile = c;
        o->KeyFile = k;
        o->NoVerifyPeer = 1;
        return o;
    }
    TempDir tmp;
    std::string dir, cert, key, junk;
};

TEST_F(WsTls, HandshakeFramesAndPingOverTls)
{
    WsTestServer server;
    ASSERT_TRUE(server.Open(false, Opts(cert, key)));
    auto peer = WsTestPeer::Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(peer);
    WsConn* conn = server.Accept();
    ASSERT_NE(conn, nullptr);
    EXPECT_TRUE(conn->TlsOn);
    EXPECT_TRUE(conn->TlsAcceptPending);
    EXPECT_EQ(conn->Opts, nullptr) << "the options reference is dropped after set-up";

    // The client sends its request and three frames in one TLS record right
    // after the TLS handshake; the server reads only on readable events.
    std::atomic<bool> clientOk{false};
    WsTestFrame pong, data;
    std::string head;
    std::thread client([&] {
        if (!peer->StartTls())
            return;
        if (!peer->Write(WsTestUpgradeRequest(WsTestValidHeaders()) +
                         WsTestEncodeFrame(1, WS_OP_BINARY, "one") +
                         WsTestEncodeFrame(1, WS_OP_PING, "pi") +
                         WsTestEncodeFrame(1, WS_OP_BINARY, "two")))
            return;
        head = peer->ReadHttpHead(3000);
        clientOk = peer->ReadFrame(pong, 3000) && peer->ReadFrame(data, 3000);
    });
    std::string got = ReadLikeALoop(conn, 6, 5000);
    EXPECT_EQ(got, "onetwo");
    EXPECT_FALSE(conn->TlsAcceptPending);
    EXPECT_TRUE(conn->HandshakeDone);
    EXPECT_GT(WsConnSendFrame(conn, 0, WS_OP_BINARY, 5, "reply"), 0);
    client.join();
    EXPECT_EQ(head.compare(0, 12, "HTTP/1.1 101"), 0);
    ASSERT_TRUE(clientOk.load());
    EXPECT_EQ(pong.Opcode, WS_OP_PONG);
    EXPECT_EQ(pong.Payload, "pi");
    EXPECT_EQ(data.Opcode, WS_OP_BINARY);
    EXPECT_EQ(data.Payload, "reply");
    WsConnClose(conn);
}

TEST_F(WsTls, CertificateIsTakenFromOptionsThenListenerThenContext)
{
    struct Case {
        const char* name;
        std::string optCert, optKey;      // empty: not set in the options
        std::string lstCert, lstKey;      // empty: not set on the listener
        std::string ctxCert, ctxKey;      // empty: no context entry
        bool accepted;                    // set-up succeeds
        bool tlsWorks;
    } cases[] = {
        {"options", cert, key, junk, junk, junk, junk, true, true},
        {"listener when options lack a key", cert, "", cert, key, junk, junk, true, true},
        {"context entry last", "", "", "", "", cert, key, true, true},
        {"nothing", "", "", "", "", "", "", false, false},
        {"certificate that does not parse", junk, key, "", "", "", "", false, false},
        {"key that does not match", cert, junk, "", "", "", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WsTestServer server;
        ASSERT_TRUE(server.Open(false, Opts(c.optCert, c.optKey)));
        if (!c.lstCert.empty()) {
            ASSERT_EQ(WsListenerSetCertificate(server.Listener(), c.lstCert.c_str(), c.lstKey.c_str(),
                                               nullptr),
                      1);
        }
        if (!c.ctxCert.empty()) {
            ASSERT_EQ(WsCtxSetCertificate(server.Ctx(), nullptr, c.ctxCert.c_str(), c.ctxKey.c_str(),
                                          nullptr),
                      1);
        }
        auto peer = WsTestPeer::Connect("127.0.0.1", server.Port());
        ASSERT_TRUE(peer);
        const int before = server.Ctx()->ConnCount;
        WsConn* conn = server.Accept();
        EXPECT_EQ(conn != nullptr, c.accepted);
        if (!conn) {
            EXPECT_EQ(server.Ctx()->ConnCount, before) << "a failed set-up is released";
            EXPECT_TRUE(peer->WaitEof(2000));
            continue;
        }
        std::atomic<bool> ok{false};
        std::thread client([&] { ok = peer->StartTls() && peer->Upgrade(); });
        for (int i = 0; i < 100 && !conn->HandshakeDone && WsConnIsOpen(conn); ++i) {
            WsTestWaitReadable(conn->Fd, 50);
            WsConnReadFrame(conn);
        }
        client.join();
        EXPECT_EQ(ok.load(), c.tlsWorks);
        WsConnClose(conn);
    }
}

TEST_F(WsTls, ListenerCertificateNeedsReadableFiles)
{
    WsTestServer server;
    ASSERT_TRUE(server.Open());
    WsConn* l = server.Listener();
    const std::string missing = dir + "/missing.pem";
    EXPECT_EQ(WsListenerSetCertificate(nullptr, cert.c_str(), key.c_str(), nullptr), 0);
    EXPECT_EQ(WsListenerSetCertificate(l, nullptr, key.c_str(), nullptr), 0);
    EXPECT_EQ(WsListenerSetCertificate(l, cert.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(WsListenerSetCertificate(l, missing.c_str(), key.c_str(), nullptr), 0);
    EXPECT_EQ(WsListenerSetCertificate(l, cert.c_str(), missing.c_str(), nullptr), 0);
    EXPECT_EQ(WsListenerSetCertificate(l, cert.c_str(), key.c_str(), missing.c_str()), 0);
    EXPECT_FALSE(l->HasCertFiles);
    EXPECT_EQ(WsListenerSetCertificate(l, cert.c_str(), key.c_str(), cert.c_str()), 1);
    EXPECT_TRUE(l->HasCertFiles);
    EXPECT_EQ(l->CertFile, cert);
    EXPECT_EQ(l->ChainFile, cert);
}

TEST_F(WsTls, PlainClientOnTlsListenerIsClosed)
{
    WsTestServer server;
    ASSERT_TRUE(server.Open(false, Opts(cert, key)));
    auto peer = WsTestPeer::Connect("127.0.0.1", server.Port());
    WsConn* conn = server.Accept();
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(peer->Write(WsTestUpgradeRequest(WsTestValidHeaders())));
    ReadLikeALoop(conn, 1, 2000);
    EXPECT_FALSE(WsConnIsOpen(conn));
    EXPECT_FALSE(conn->HandshakeDone);
    WsConnClose(conn);
}
