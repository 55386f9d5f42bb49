// Upgrade handshake of the WebSocket library: accept key, accepted and
// refused requests, the 101 reply, requests that arrive in pieces.
#include "support/WsAcceptedPair.h"
#include "support/WsTestPeer.h"
#include "wslib/WsLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sys/socket.h>

namespace {

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::vector<std::string> Without(const std::string& prefix)
{
    std::vector<std::string> h;
    for (const std::string& line : WsTestValidHeaders())
        if (line.compare(0, prefix.size(), prefix) != 0)
            h.push_back(line);
    return h;
}

std::vector<std::string> With(std::vector<std::string> h, const std::string& extra)
{
    h.push_back(extra);
    return h;
}

std::vector<std::string> Replace(const std::string& prefix, const std::string& line)
{
    return With(Without(prefix), line);
}

class WsUpgrade : public WsAcceptedPair {
protected:
    // Feeds the bytes (all at once or one per read event) and lets the server
    // read them.
    void Feed(const std::string& bytes, bool oneByOne)
    {
        if (!oneByOne) {
            ASSERT_TRUE(peer->Write(bytes));
            Pump();
            return;
        }
        for (char c : bytes) {
            ASSERT_TRUE(peer->Write(std::string(1, c)));
            Pump();
            if (!WsConnIsOpen(conn))
                return;
        }
    }
    void Pump()
    {
        WsTestWaitReadable(conn->Fd, 1000);
        unsigned char buf[256];
        WsConnGetMessage(conn, buf, sizeof(buf));
    }
};

} // namespace

TEST(WsAcceptKey, MatchesTheRfcExample)
{
    EXPECT_EQ(WsAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(WsAcceptKey("dGhlIHNhbXBsZSBub25jZQ==").size(), 28u);
}

TEST(WsPickProtocol, TakesTheFirstTokenOnly)
{
    struct Case {
        const char* requested;
        const char* picked;
    } cases[] = {
        {"chat, superchat", "chat"},
        {"  chat  ", "chat"},
        {"v1.signal", "v1.signal"},
        {"chat\r\nX-Injected: 1", ""},
        {"ch@t, chat", ""},
        {"", ""},
        {", chat", ""},
        {"a b", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WsPickProtocol(c.requested), c.picked) << c.requested;
}

struct RequestCase {
    const char* name;
    std::string request;
    bool upgraded;
};

void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.name;
}

class WsHandshakeRequests : public WsUpgrade,
                            public ::testing::WithParamInterface<RequestCase> {};

TEST_P(WsHandshakeRequests, UpgradeOrSilentClose)
{
    const RequestCase& c = GetParam();
    for (bool oneByOne : {false, true}) {
        SCOPED_TRACE(oneByOne ? "one byte per read" : "whole");
        if (oneByOne) {
            WsConnClose(conn);
            peer = WsTestPeer::Connect("127.0.0.1", server.Port());
            ASSERT_TRUE(peer);
            conn = server.Accept();
            ASSERT_NE(conn, nullptr);
        }
        Feed(c.request, oneByOne);
        if (c.upgraded) {
            std::string head = peer->ReadHttpHead(2000);
            EXPECT_EQ(head.compare(0, 34, "HTTP/1.1 101 Switching Protocols\r\n"), 0) << head;
            EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
                      std::string::npos)
                << head;
            EXPECT_TRUE(conn->HandshakeDone);
            EXPECT_TRUE(WsConnIsOpen(conn));
        } else {
            std::string rest;
            EXPECT_TRUE(peer->WaitEof(2000, &rest));
            EXPECT_EQ(rest, "") << "a refused request gets no HTTP answer";
            EXPECT_FALSE(conn->HandshakeDone);
            EXPECT_FALSE(WsConnIsOpen(conn));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WsHandshakeRequests,
    ::testing::Values(
        RequestCase{"Valid", WsTestUpgradeRequest(WsTestValidHeaders()), true},
        RequestCase{"LowerCaseNames",
                    WsTestUpgradeRequest({"host: a", "upgrade: websocket", "connection: Upgrade",
                                          "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==",
                                          "origin: http://a", "sec-websocket-version: 13"}),
                    true},
        RequestCase{"UpperCaseNames",
                    WsTestUpgradeRequest({Upper("Host: ") + "a", Upper("Upgrade: ") + "websocket",
                                          Upper("Connection: ") + "Upgrade",
                                          Upper("Sec-WebSocket-Key: ") + "dGhlIHNhbXBsZSBub25jZQ==",
                                          Upper("Origin: ") + "http://a",
                                          Upper("Sec-WebSocket-Version: ") + "13"}),
                    true},
        RequestCase{"ValuesOfUpgradeAndConnectionNotChecked",
                    WsTestUpgradeRequest(Replace("Connection:", "Connection: keep-alive")), true},
        RequestCase{"Version13Point0",
                    WsTestUpgradeRequest(Replace("Sec-WebSocket-Version", "Sec-WebSocket-Version: 13.0")),
                    true},
        RequestCase{"Http10RequestLine",
                    WsTestUpgradeRequest(WsTestValidHeaders(), "GET /chat HTTP/1.0"), true},
        RequestCase{"UnknownHeaderIgnoredEvenTwice",
                    WsTestUpgradeRequest(With(With(WsTestValidHeaders(), "X-A: 1"), "X-A: 2")), true},
        RequestCase{"NoOrigin", WsTestUpgradeRequest(Without("Origin")), false},
        RequestCase{"Version8",
                    WsTestUpgradeRequest(Replace("Sec-WebSocket-Version", "Sec-WebSocket-Version: 8")),
                    false},
        RequestCase{"NoVersion", WsTestUpgradeRequest(Without("Sec-WebSocket-Version")), false},
        RequestCase{"NoKey", WsTestUpgradeRequest(Without("Sec-WebSocket-Key")), false},
        RequestCase{"NoUpgrade", WsTestUpgradeRequest(Without("Upgrade")), false},
        RequestCase{"NoConnection", WsTestUpgradeRequest(Without("Connection")), false},
        RequestCase{"SecondHost", WsTestUpgradeRequest(With(WsTestValidHeaders(), "Host: b")), false},
        RequestCase{"SecondOrigin", WsTestUpgradeRequest(With(WsTestValidHeaders(), "Origin: x")), false},
        RequestCase{"PostMethod", WsTestUpgradeRequest(WsTestValidHeaders(), "POST /chat HTTP/1.1"),
                    false},
        RequestCase{"SecondRequestLine",
                    WsTestUpgradeRequest(With(WsTestValidHeaders(), "GET /other HTTP/1.1")), false},
        RequestCase{"UrlWithoutSlash", WsTestUpgradeRequest(WsTestValidHeaders(), "GET chat HTTP/1.1"),
                    false},
        RequestCase{"NothingAfterUrl", WsTestUpgradeRequest(WsTestValidHeaders(), "GET /chat/long/path"),
                    false},
        RequestCase{"ShortRequestLine", WsTestUpgradeRequest(WsTestValidHeaders(), "GET / HTTP"), false},
        RequestCase{"NoRequestLine",
                    std::string("Host: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: x\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n"),
                    false},
        RequestCase{"HeaderWithoutColon", WsTestUpgradeRequest(With(WsTestValidHeaders(), "Junk")), false},
        RequestCase{"BareLineFeedBlankLine",
                    std::string("GET /chat HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Origin: x\r\nSec-WebSocket-Version: 13\r\n\n"),
                    false},
        RequestCase{"HeaderLineOver8191Bytes",
                    WsTestUpgradeRequest(With(WsTestValidHeaders(), "X-Long: " + std::string(9000, 'a'))),
                    false},
        RequestCase{"HeadOver16KiB",
                    WsTestUpgradeRequest(With(With(With(WsTestValidHeaders(), "X-1: " + std::string(6000, 'a')),
                                                   "X-2: " + std::string(6000, 'a')),
                                              "X-3: " + std::string(6000, 'a'))),
                    false}),
    [](const ::testing::TestParamInfo<RequestCase>& i) { return std::string(i.param.name); });

TEST_F(WsUpgrade, ReplyWithoutProtocolLineWhenNoneRequested)
{
    Feed(WsTestUpgradeRequest(WsTestValidHeaders()), false);
    EXPECT_EQ(peer->ReadHttpHead(2000),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

TEST_F(WsUpgrade, ReplyNamesTheFirstOfferedProtocol)
{
    Feed(WsTestUpgradeRequest(With(WsTestValidHeaders(), "Sec-WebSocket-Protocol: chat, superchat")), false);
    EXPECT_EQ(peer->ReadHttpHead(2000),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
              "Sec-WebSocket-Protocol: chat\r\n\r\n");
    EXPECT_EQ(conn->Protocol, "chat, superchat");
}

TEST_F(WsUpgrade, ProtocolThatIsNoTokenIsNotEchoed)
{
    Feed(WsTestUpgradeRequest(With(WsTestValidHeaders(), "Sec-WebSocket-Protocol: a\"b")), false);
    std::string head = peer->ReadHttpHead(2000);
    EXPECT_EQ(head.compare(0, 12, "HTTP/1.1 101"), 0);
    EXPECT_EQ(head.find("Sec-WebSocket-Protocol"), std::string::npos) << head;
}

TEST_F(WsUpgrade, StoresRequestValues)
{
    Feed(WsTestUpgradeRequest(With(WsTestValidHeaders(), "Cookie: a=b"), "GET /room/7?x=1 HTTP/1.1"),
         false);
    ASSERT_TRUE(conn->HandshakeDone);
    EXPECT_EQ(conn->Url, "/room/7?x=1");
    EXPECT_EQ(conn->Host, "server.example.com");
    EXPECT_EQ(conn->Origin, "http://example.com");
    ASSERT_NE(conn->Hs, nullptr);
    EXPECT_EQ(conn->Hs->Cookie, "a=b");
    EXPECT_EQ(conn->Hs->Version, "13");
}

TEST_F(WsUpgrade, FramesSentRightAfterTheRequestAreRead)
{
    // The request and the first frame arrive together in one segment.
    ASSERT_TRUE(peer->Write(WsTestUpgradeRequest(WsTestValidHeaders()) +
                            WsTestEncodeFrame(1, WS_OP_BINARY, "hello")));
    std::string got;
    WsTestDrain(conn, got, 5, 2000);
    EXPECT_EQ(got, "hello");
    EXPECT_EQ(peer->ReadHttpHead(2000).compare(0, 12, "HTTP/1.1 101"), 0);
}

TEST_F(WsUpgrade, PeerClosingMidRequestClosesWithoutAnswer)
{
    Feed("GET /chat HTTP/1.1\r\nHost: a\r\n", false);
    EXPECT_TRUE(WsConnIsOpen(conn));
    ::shutdown(peer->Fd(), SHUT_WR);
    Pump();
    EXPECT_FALSE(WsConnIsOpen(conn));
    EXPECT_FALSE(conn->HandshakeDone);
}
