// Buffers of WebSocket connections grow while something large passes and
// shrink back afterwards, so that an idle connection stays cheap: the
// library's write queue and payload pieces, and the engine connection's
// receive buffer.
#include "support/RawNpEngine.h"
#include "support/WsUpgradedPair.h"
#include "support/WsTestPeer.h"

#include "ws/CNpEngine.h"
#include "ws/NpRecvBuf.h"
#include "wslib/WsLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What an idle connection's library buffers may hold at most.
constexpr size_t kIdleHeldBound = 4096;

std::string Pattern(size_t n, int seed = 0)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + i / 257 + static_cast<size_t>(seed)) & 0xFF);
    return s;
}

// The client side of a frame whose header announces `announced` payload
// bytes; only the header (with its masking key) and `payload` go out.
std::string FrameHead(size_t announced, const unsigned char key[4])
{
    std::string h;
    h += static_cast<char>(0x82);
    h += static_cast<char>(0x80 | 127);
    for (int i = 7; i >= 0; --i)
        h += static_cast<char>((static_cast<uint64_t>(announced) >> (8 * i)) & 0xFF);
    h.append(reinterpret_cast<const char*>(key), 4);
    return h;
}

std::string Masked(const std::string& payload, const unsigned char key[4], size_t offset = 0)
{
    std::string m = payload;
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = static_cast<char>(m[i] ^ key[(offset + i) % 4]);
    return m;
}

class WsLibBuffers : public WsUpgradedPair {
};

} // namespace

TEST_F(WsLibBuffers, LargeFramesReadAndWrittenLeaveAnIdleConnectionSmall)
{
    // In: a 300 kB frame read through a 64 KiB buffer.
    const std::string in = Pattern(300000);
    ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_BINARY, in)));
    std::string got;
    WsTestDrain(conn, got, in.size(), 5000);
    ASSERT_EQ(got, in);

    // Out: a 1 MB frame to a peer that reads it only later, so that it waits
    // in the write queue; the queue drains as the peer reads.
    const std::string out = Pattern(1000000, 3);
    const int r = WsConnSendFrame(conn, 0, WS_OP_BINARY, static_cast<int>(out.size()), out.data());
    ASSERT_NE(r, -1);
    std::thread reader([&] {
        WsTestFrame f;
        EXPECT_TRUE(peer->ReadFrame(f, 10000));
        EXPECT_EQ(f.Payload.size(), out.size());
        EXPECT_TRUE(f.Payload == out);
    });
    for (int i = 0; i < 2000 && WsConnPendingBytes(conn) > 0; ++i) {
        if (WsConnFlushPendingWrite(conn) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    reader.join();
    EXPECT_EQ(WsConnPendingBytes(conn), 0);

    // Idle again: nothing burst-sized stays behind.
    unsigned char buf[64];
    EXPECT_EQ(WsConnGetMessage(conn, buf, sizeof(buf)), -1);
    EXPECT_LE(WsConnHeldBytes(conn), kIdleHeldBound);
    EXPECT_TRUE(WsConnIsOpen(conn));
}

TEST_F(WsLibBuffers, AnnouncedLengthIsNotAllocatedBeforeItArrives)
{
    // The peer announces 1 MB, sends 1000 bytes and goes quiet: the
    // connection holds about one read piece, not the announced megabyte.
    const unsigned char key[4] = {0x11, 0x22, 0x33, 0x44};
    const std::string first = Pattern(1000, 9);
    ASSERT_TRUE(peer->Write(FrameHead(1000000, key) + Masked(first, key)));
    std::string got;
    WsTestDrain(conn, got, first.size(), 3000);
    ASSERT_EQ(got, first);
    unsigned char buf[64];
    EXPECT_EQ(WsConnGetMessage(conn, buf, sizeof(buf)), -1);
    EXPECT_LE(WsConnHeldBytes(conn), static_cast<size_t>(WS_MAX_READ_PIECE) + kIdleHeldBound);

    // The rest of the frame still arrives whole and in order.
    const std::string rest = Pattern(1000000 - first.size(), 10);
    ASSERT_TRUE(peer->Write(Masked(rest, key, first.size())));
    std::string tail;
    std::vector<int> pieces;
    WsTestDrain(conn, tail, rest.size(), 5000, &pieces, 1 << 20);
    EXPECT_TRUE(tail == rest);
    for (int p : pieces)
        EXPECT_LE(p, WS_MAX_READ_PIECE);
    EXPECT_LE(WsConnHeldBytes(conn), kIdleHeldBound);
}

namespace {

// Takes the raw message bytes in records of RecordBytes (like the packet
// cache, which takes whole packets only and leaves a partial one in the
// buffer), and notes the buffer's capacity at every delivery.
class RecordOwner : public RawNpOwner {
public:
    RecordOwner() : RawNpOwner(5000) {}

    int ProcessNpEngineRecvData(CNpEngine*, std::shared_ptr<CNpConn>& conn, std::shared_ptr<CZDataBuf>& buf) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        capacities.push_back(buf->Capacity);
        lastConn = conn;
        const int whole = buf->Length / recordBytes * recordBytes;
        bytes.append(reinterpret_cast<char*>(buf->Data), static_cast<size_t>(whole));
        std::memmove(buf->Data, buf->Data + whole, static_cast<size_t>(buf->Length - whole));
        buf->Length -= whole;
        return 0;
    }
    void ProcessNpEngineDisconn(CNpEngine*, std::shared_ptr<CNpConn>&) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        ++disconns;
    }
    int recordBytes = 1;
    std::string bytes;
    std::vector<int> capacities;
    int disconns = 0;
};

class NpRecvBuffer : public RawNpEngine<RecordOwner> {
protected:
    // Sends `data` as one frame and waits until the owner has taken `total`
    // bytes in all.
    void SendAndWait(const std::string& data, size_t total)
    {
        ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_BINARY, data)));
        ASSERT_TRUE(owner.WaitFor([&] { return owner.bytes.size() >= total; }));
    }
    int LastCapacity()
    {
        std::lock_guard<std::mutex> lock(owner.mtx);
        return owner.capacities.empty() ? -1 : owner.capacities.back();
    }
    int MaxCapacity()
    {
        std::lock_guard<std::mutex> lock(owner.mtx);
        return owner.capacities.empty() ? -1 : *std::max_element(owner.capacities.begin(), owner.capacities.end());
    }
};

} // namespace

TEST_F(NpRecvBuffer, GrowsForALargeFrameAndIsSmallAgainForTheNext)
{
    SendAndWait("a", 1);
    EXPECT_LE(LastCapacity(), kNpRecvBufIdle) << "a new connection starts small";
    const std::string big = Pattern(200000);
    SendAndWait(big, 1 + big.size());
    SendAndWait("z", 2 + big.size());
    EXPECT_LE(LastCapacity(), kNpRecvBufIdle) << "drained, the buffer went back to its idle size";
    std::lock_guard<std::mutex> lock(owner.mtx);
    EXPECT_TRUE(owner.bytes == "a" + big + "z");
    EXPECT_EQ(owner.disconns, 0);
}

TEST_F(NpRecvBuffer, PartialRecordIsKeptWhileTheBufferGrowsAroundIt)
{
    // Records of 20,000 bytes cut across frames: the owner leaves each
    // partial record in the buffer, which must grow past its idle size
    // (keeping those bytes) but never past the connection's limit.
    {
        std::lock_guard<std::mutex> lock(owner.mtx);
        owner.recordBytes = 20000;
    }
    const std::string stream = Pattern(60000, 4);
    std::string sent;
    for (size_t off = 0; off < stream.size(); off += 7000) {
        const std::string part = stream.substr(off, 7000);
        ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_BINARY, part)));
        sent += part;
    }
    ASSERT_TRUE(owner.WaitFor([&] { return owner.bytes.size() >= stream.size(); }));
    EXPECT_GE(MaxCapacity(), 20000);
    EXPECT_LE(MaxCapacity(), CNetConn::kRecvBufLen);
    {
        std::lock_guard<std::mutex> lock(owner.mtx);
        EXPECT_TRUE(owner.bytes == stream);
        owner.recordBytes = 1;
    }
    SendAndWait("q", stream.size() + 1);
    EXPECT_LE(LastCapacity(), kNpRecvBufIdle);
}

TEST(NpRecvBufGrowth, DoublesUpToTheLimitKeepingTheBytes)
{
    CZDataBuf buf(kNpRecvBufIdle);
    std::memset(buf.Data, 'x', static_cast<size_t>(kNpRecvBufIdle));
    buf.Length = kNpRecvBufIdle;
    // full: doubles, bytes kept
    EXPECT_EQ(NpRecvBufReserve(buf, 65536), kNpRecvBufIdle);
    EXPECT_EQ(buf.Capacity, 2 * kNpRecvBufIdle);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.Data), static_cast<size_t>(buf.Length)),
              std::string(static_cast<size_t>(kNpRecvBufIdle), 'x'));
    // room left: unchanged
    EXPECT_EQ(NpRecvBufReserve(buf, 65536), kNpRecvBufIdle);
    EXPECT_EQ(buf.Capacity, 2 * kNpRecvBufIdle);
    // full at the limit: no room, no growth
    buf.Length = buf.Capacity;
    EXPECT_EQ(NpRecvBufReserve(buf, buf.Capacity), 0);
    // a growth step never passes the limit
    CZDataBuf small(3000);
    small.Length = 3000;
    EXPECT_EQ(NpRecvBufReserve(small, 5000), 2000);
    EXPECT_EQ(small.Capacity, 5000);
    // shrinking keeps what is left, and only when it fits
    small.Length = 4000;
    NpRecvBufShrink(small);
    EXPECT_EQ(small.Capacity, 5000);
    small.Data[0] = 'k';
    small.Length = 1;
    NpRecvBufShrink(small);
    EXPECT_EQ(small.Capacity, kNpRecvBufIdle);
    EXPECT_EQ(small.Length, 1);
    EXPECT_EQ(small.Data[0], 'k');
}
