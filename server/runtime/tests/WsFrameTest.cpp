// Frame reading and writing of the WebSocket library over a real loopback
// connection: length forms, masking, pieces, control frames, faults, the
// write queue.
#include "support/WsUpgradedPair.h"
#include "support/WsTestPeer.h"
#include "wslib/WsLib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>

namespace {

std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

class WsFrames : public WsUpgradedPair {
protected:
    // Sends the bytes in chunks of `chunk` bytes (0: all at once) and collects
    // what the server reads after each chunk.
    std::string FeedAndRead(const std::string& bytes, size_t chunk, size_t want)
    {
        std::string got;
        if (chunk == 0) {
            EXPECT_TRUE(peer->Write(bytes));
            WsTestDrain(conn, got, want, 3000);
            return got;
        }
        for (size_t off = 0; off < bytes.size(); off += chunk) {
            EXPECT_TRUE(peer->Write(bytes.substr(off, chunk)));
            WsTestWaitReadable(conn->Fd, 1000);
            WsTestDrain(conn, got, want, 0);
        }
        WsTestDrain(conn, got, want, 3000);
        return got;
    }
    void WaitAvailable(size_t n)
    {
        for (int i = 0; i < 300; ++i) {
            int avail = 0;
            ::ioctl(conn->Fd, FIONREAD, &avail);
            if (static_cast<size_t>(avail) >= n)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

};

} // namespace

TEST_F(WsFrames, PayloadsFedInPiecesEqualPayloadsFedWhole)
{
    const size_t sizes[] = {1, 125, 126, 300, 65535, 65536, 70000};
    for (size_t size : sizes) {
        const std::string payload = Pattern(size);
        const std::string frame = WsTestEncodeFrame(1, WS_OP_BINARY, payload);
        SCOPED_TRACE("payload " + std::to_string(size));
        EXPECT_EQ(FeedAndRead(frame, 0, size), payload);
        // Small frames go one byte per read; large ones get their header
        // (length and masking key split everywhere) byte by byte, then
        // chunks of 997 bytes.
        std::string got;
        if (size <= 300) {
            got = FeedAndRead(frame, 1, size);
        } else {
            const size_t head = frame.size() - size;
            got = FeedAndRead(frame.substr(0, head + 3), 1, 3);
            got += FeedAndRead(frame.substr(head + 3), 997, size - 3);
        }
        EXPECT_EQ(got, payload);
        ASSERT_TRUE(WsConnIsOpen(conn));
    }
}

TEST_F(WsFrames, LongFrameThroughSmallerBufferComesInTwoCalls)
{
    const std::string payload = Pattern(70000);
    ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_BINARY, payload)));
    WaitAvailable(payload.size() + 14);
    std::string got;
    std::vector<int> pieces;
    WsTestDrain(conn, got, payload.size(), 3000, &pieces, 65536);
    EXPECT_EQ(got, payload);
    EXPECT_EQ(pieces, (std::vector<int>{65536, 4464}));
}

TEST_F(WsFrames, FramesOfAnyDataKindFormOneByteStream)
{
    std::string bytes = WsTestEncodeFrame(1, WS_OP_BINARY, "ab") +
                        WsTestEncodeFrame(1, WS_OP_TEXT, "cd") +
                        WsTestEncodeFrame(0, WS_OP_BINARY, "ef") +   // fragmented message
                        WsTestEncodeFrame(0, WS_OP_CONTINUATION, "gh") +
                        WsTestEncodeFrame(1, WS_OP_PING, "p") +          // control inside it
                        WsTestEncodeFrame(1, WS_OP_CONTINUATION, "ij") +
                        WsTestEncodeFrame(1, WS_OP_BINARY, "") +          // empty, carries nothing
                        WsTestEncodeFrame(1, WS_OP_BINARY, "kl");
    EXPECT_EQ(FeedAndRead(bytes, 0, 12), "abcdefghijkl");
    EXPECT_TRUE(WsConnIsOpen(conn));
    WsTestFrame pong;
    ASSERT_TRUE(peer->ReadFrame(pong, 2000));
    EXPECT_EQ(pong.Opcode, WS_OP_PONG);
    EXPECT_EQ(pong.Payload, "p");
}

TEST_F(WsFrames, FragmentFlagsOfFrames)
{
    ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_BINARY, "a") +
                            WsTestEncodeFrame(0, WS_OP_BINARY, "b") +
                            WsTestEncodeFrame(1, WS_OP_CONTINUATION, "c") +
                            WsTestEncodeFrame(1, WS_OP_BINARY, "d")));
    WaitAvailable(4 * 7);
    struct Want {
        int fin;
        int opcode;
        int fragment;
        char byte;
    } wants[] = {{1, WS_OP_BINARY, 0, 'a'},
                 {0, WS_OP_BINARY, 1, 'b'},
                 {1, WS_OP_CONTINUATION, 1, 'c'},
                 {1, WS_OP_BINARY, 0, 'd'}};
    for (const Want& w : wants) {
        WsMsg* m = WsConnReadFrame(conn);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Fin, w.fin);
        EXPECT_EQ(m->Opcode, w.opcode);
        EXPECT_EQ(m->Fragment, w.fragment) << w.byte;
        ASSERT_EQ(m->PayloadSize, 1);
        EXPECT_EQ(m->Payload[0], w.byte);
        EXPECT_EQ(m->Payload[1], '\0');
        WsMsgUnref(m);
    }
}

TEST_F(WsFrames, PingIsAnsweredWithTheSamePayloadAndYieldsNoData)
{
    struct Case {
        const char* name;
        std::string payload;
    } cases[] = {{"three bytes", "xyz"}, {"empty", ""}, {"125 bytes", Pattern(125)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_PING, c.payload)));
        WsTestWaitReadable(conn->Fd, 1000);
        unsigned char buf[256];
        EXPECT_EQ(WsConnGetMessage(conn, buf, sizeof(buf)), -1);
        EXPECT_EQ(errno, EAGAIN);
        WsTestFrame pong;
        ASSERT_TRUE(peer->ReadFrame(pong, 2000));
        EXPECT_EQ(pong.Opcode, WS_OP_PONG);
        EXPECT_EQ(pong.Fin, 1);
        EXPECT_FALSE(pong.Masked);
        EXPECT_EQ(pong.Payload, c.payload);
    }
}

TEST_F(WsFrames, PongIsDroppedAndTheNextFrameIsRead)
{
    const std::string bytes = WsTestEncodeFrame(1, WS_OP_PONG, "ignored") +
                              WsTestEncodeFrame(1, WS_OP_BINARY, "next");
    EXPECT_EQ(FeedAndRead(bytes, 1, 4), "next");
}

TEST_F(WsFrames, CloseFrameRecordsStatusAndIsAnswered)
{
    ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_CLOSE, std::string("\x03\xe8", 2) + "bye")));
    WsTestWaitReadable(conn->Fd, 1000);
    unsigned char buf[64];
    EXPECT_EQ(WsConnGetMessage(conn, buf, sizeof(buf)), -1);
    EXPECT_FALSE(WsConnIsOpen(conn));
    EXPECT_EQ(conn->CloseStatus, 1000);
    EXPECT_EQ(conn->CloseReason, "bye");
    WsTestFrame reply;
    ASSERT_TRUE(peer->ReadFrame(reply, 2000));
    EXPECT_EQ(reply.Opcode, WS_OP_CLOSE);
    EXPECT_EQ(reply.Payload, std::string("\x03\xe8", 2));
    EXPECT_TRUE(peer->WaitEof(2000));
}

TEST_F(WsFrames, EmptyCloseFrameIsAnsweredWithEmptyClose)
{
    ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_CLOSE, "")));
    WsTestWaitReadable(conn->Fd, 1000);
    unsigned char buf[64];
    EXPECT_EQ(WsConnGetMessage(conn, buf, sizeof(buf)), -1);
    EXPECT_FALSE(WsConnIsOpen(conn));
    EXPECT_EQ(conn->CloseStatus, 1005);
    WsTestFrame reply;
    ASSERT_TRUE(peer->ReadFrame(reply, 2000));
    EXPECT_EQ(reply.Opcode, WS_OP_CLOSE);
    EXPECT_EQ(reply.Payload, "");
}

struct FaultCase {
    const char* name;
    std::string bytes;
    int closeStatus;   // status of the close frame sent back; 0: none
};

class WsFrameFaults : public WsFrames, public ::testing::WithParamInterface<FaultCase> {};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

TEST_P(WsFrameFaults, CloseTheConnection)
{
    const FaultCase& c = GetParam();
    ASSERT_TRUE(peer->Write(c.bytes));
    std::string got;
    WsTestDrain(conn, got, 1, 2000);
    EXPECT_EQ(got, "");
    EXPECT_FALSE(WsConnIsOpen(conn));
    std::string rest;
    EXPECT_TRUE(peer->WaitEof(2000, &rest));
    if (c.closeStatus) {
        std::string want = WsTestEncodeFrame(1, WS_OP_CLOSE,
                                             std::string{static_cast<char>(c.closeStatus >> 8),
                                                         static_cast<char>(c.closeStatus & 0xFF)},
                                             false);
        EXPECT_EQ(rest, want);
    } else {
        EXPECT_EQ(rest, "");
    }
}

namespace {

std::string Header64(uint64_t len)
{
    std::string h;
    h.push_back(static_cast<char>(0x82));
    h.push_back(static_cast<char>(0x80 | 127));
    for (int i = 7; i >= 0; --i)
        h.push_back(static_cast<char>((len >> (8 * i)) & 0xFF));
    h.append("\x01\x02\x03\x04", 4);
    return h;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, WsFrameFaults,
    ::testing::Values(FaultCase{"Unmasked", WsTestEncodeFrame(1, WS_OP_BINARY, "abc", false), 0},
                      FaultCase{"Length64Of2Pow32", Header64(1ull << 32), 0},
                      FaultCase{"Length64Of2Pow31", Header64(1ull << 31), 0},
                      FaultCase{"OverOneMiB", Header64(1024 * 1024 + 1), 1009},
                      FaultCase{"EmptyReservedOpcode", WsTestEncodeFrame(1, 3, ""), 0}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

TEST_F(WsFrames, OneMiBFrameIsStillAccepted)
{
    const std::string payload = Pattern(1024 * 1024);
    std::string got;
    std::thread writer([&] { peer->Write(WsTestEncodeFrame(1, WS_OP_BINARY, payload)); });
    WsTestDrain(conn, got, payload.size(), 5000);
    writer.join();
    EXPECT_EQ(got, payload);
    EXPECT_TRUE(WsConnIsOpen(conn));
}

TEST_F(WsFrames, WritesUseTheShortestLengthForm)
{
    struct Case {
        int size;
        int form;
    } cases[] = {{0, 7}, {125, 7}, {126, 16}, {65535, 16}, {65536, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string payload = Pattern(static_cast<size_t>(c.size));
        std::atomic<bool> done{false};
        WsTestFrame f;
        std::thread reader([&] { done = peer->ReadFrame(f, 3000); });
        int r = WsConnSendFrame(conn, 0, WS_OP_BINARY, c.size, payload.data());
        while (WsConnPendingBytes(conn) > 0 && WsConnFlushPendingWrite(conn) != -1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        reader.join();
        EXPECT_TRUE(r == c.size || r == -2 || (r >= 0 && r < c.size)) << r;
        ASSERT_TRUE(done.load());
        EXPECT_EQ(f.LenForm, c.form);
        EXPECT_EQ(f.Fin, 1);
        EXPECT_EQ(f.Opcode, WS_OP_BINARY);
        EXPECT_FALSE(f.Masked);
        EXPECT_EQ(f.Payload, payload);
    }
}

TEST(WsFrameEncode, HeaderBytesOfEachLengthForm)
{
    struct Case {
        int len;
        std::string head;
    } cases[] = {
        {5, std::string("\x82\x05", 2)},
        {125, std::string("\x82\x7d", 2)},
        {126, std::string("\x82\x7e\x00\x7e", 4)},
        {65535, std::string("\x82\x7e\xff\xff", 4)},
        {65536, std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
    };
    for (const Case& c : cases) {
        std::string out;
        std::string payload(static_cast<size_t>(c.len), 'x');
        EXPECT_EQ(WsFrameEncode(out, 0, WS_OP_BINARY, c.len, payload.data()),
                  static_cast<int>(c.head.size()));
        EXPECT_EQ(out.substr(0, c.head.size()), c.head) << c.len;
        EXPECT_EQ(out.size(), c.head.size() + static_cast<size_t>(c.len));
    }
    std::string out;
    EXPECT_EQ(WsFrameEncode(out, 0, WS_OP_BINARY, -1, nullptr), -1);
    // a masked frame carries the key and the payload XORed with it
    EXPECT_EQ(WsFrameEncode(out, 1, WS_OP_TEXT, 3, "abc"), 6);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(static_cast<unsigned char>(out[1]), 0x83);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<char>(out[6 + i] ^ out[2 + i % 4]), "abc"[i]);
}

TEST_F(WsFrames, FramesQueueWhileThePeerIsSlowAndNoneIsLost)
{
    int small = 4096;
    ::setsockopt(conn->Fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    const int frames = 60;
    const int size = 16000;
    int wouldBlock = 0;
    for (int i = 0; i < frames; ++i) {
        std::string payload = Pattern(static_cast<size_t>(size));
        payload[0] = static_cast<char>(i);
        int r = WsConnSendFrame(conn, 0, WS_OP_BINARY, size, payload.data());
        ASSERT_NE(r, -1) << "frame " << i;
        if (r == -2)
            ++wouldBlock;
    }
    EXPECT_GT(wouldBlock, 0) << "the socket never filled up; the test shows nothing";
    EXPECT_GT(WsConnPendingBytes(conn), 0);

    std::atomic<int> read{0};
    std::atomic<bool> ok{true};
    std::thread reader([&] {
        for (int i = 0; i < frames; ++i) {
            WsTestFrame f;
            if (!peer->ReadFrame(f, 5000) || f.Payload.size() != static_cast<size_t>(size) ||
                f.Payload[0] != static_cast<char>(i) || f.Payload.substr(1) != Pattern(size).substr(1)) {
                ok = false;
                return;
            }
            ++read;
        }
    });
    for (int i = 0; i < 5000 && WsConnPendingBytes(conn) > 0; ++i) {
        ASSERT_NE(WsConnFlushPendingWrite(conn), -1);
        pollfd p{conn->Fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    reader.join();
    EXPECT_TRUE(ok.load());
    EXPECT_EQ(read.load(), frames);
    EXPECT_EQ(WsConnPendingBytes(conn), 0);
}

TEST_F(WsFrames, QueueIsBounded)
{
    int small = 4096;
    ::setsockopt(conn->Fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    const std::string payload = Pattern(60000);
    int sent = 0;
    int r = 0;
    while ((r = WsConnSendFrame(conn, 0, WS_OP_BINARY, 60000, payload.data())) != -1 && sent < 1000)
        ++sent;
    EXPECT_EQ(r, -1);
    EXPECT_LE(WsConnPendingBytes(conn), WS_MAX_PENDING_WRITE);
    EXPECT_GT(WsConnPendingBytes(conn), WS_MAX_PENDING_WRITE - 60100);
    EXPECT_TRUE(WsConnIsOpen(conn)) << "a full queue refuses the frame; the connection stays";
}

TEST_F(WsFrames, ClosingSendsACloseFrame)
{
    WsConnClose(conn);
    conn = nullptr;
    WsTestFrame f;
    ASSERT_TRUE(peer->ReadFrame(f, 2000));
    EXPECT_EQ(f.Opcode, WS_OP_CLOSE);
    EXPECT_EQ(f.Payload, "");
    EXPECT_TRUE(peer->WaitEof(2000));
}

TEST_F(WsFrames, SendOnClosedConnectionFails)
{
    peer->Close();
    std::string got;
    WsTestDrain(conn, got, 1, 2000);
    EXPECT_FALSE(WsConnIsOpen(conn));
    EXPECT_EQ(WsConnSendFrame(conn, 0, WS_OP_BINARY, 3, "abc"), -1);
    unsigned char buf[8];
    EXPECT_EQ(WsConnGetMessage(conn, buf, sizeof(buf)), -1);
}
