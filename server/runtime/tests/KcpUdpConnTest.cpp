// The server's UDP socket on an event base run by the test itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "event/CEvEngine.h"
#include "kcp/CUdpConn.h"
#include "support/TakenUdpPort.h"

namespace {

struct Recorder : CUdpConnCb {
  std::vector<std::string> datagrams;
  std::vector<CAddr> senders;
  int calls = 0;
  int OnRecvData(CUdpConn*, std::shared_ptr<CZDataBuf>& d, CAddr& sender) override {
    datagrams.emplace_back(reinterpret_cast<char*>(d->Data), static_cast<size_t>(d->Length));
    senders.push_back(sender);
    return 0;
  }
  void OnError(CUdpConn*) override { ++errors; }
  int errors = 0;
};

class UdpConnFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = CEvEngine::NewBase();
    ASSERT_NE(base_, nullptr);
    conn_ = std::make_shared<CUdpConn>(base_);
    CAddr local;
    local.IP = "127.0.0.1";
    local.Port = 0;
    conn_->SetLocalAddr(local);
    conn_->SetCallback(&rec_);
    ASSERT_EQ(conn_->Init(), 0);
    sockaddr_in a{};
    socklen_t l = sizeof a;
    getsockname(conn_->GetSocket(), reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    peer_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in p{};
    p.sin_family = AF_INET;
    p.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(peer_, reinterpret_cast<sockaddr*>(&p), sizeof p);
    l = sizeof p;
    getsockname(peer_, reinterpret_cast<sockaddr*>(&p), &l);
    peerPort_ = ntohs(p.sin_port);
  }
  void TearDown() override {
    conn_.reset();
    close(peer_);
    event_base_free(base_);
  }
  void SendToConn(const std::string& s) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    ASSERT_GE(sendto(peer_, s.data(), s.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  void RunOnce() {
    usleep(20000);  // let the datagrams arrive before the loop wakes
    event_base_loop(base_, EVLOOP_ONCE | EVLOOP_NONBLOCK);
  }

  event_base* base_ = nullptr;
  std::shared_ptr<CUdpConn> conn_;
  Recorder rec_;
  uint16_t port_ = 0;
  int peer_ = -1;
  uint16_t peerPort_ = 0;
};

// A burst is drained in one wake-up, in order; empty datagrams produce no
// callback and do not end the draining.
TEST_F(UdpConnFixture, BurstIsDeliveredInOrderAndEmptyDatagramsSkipped) {
  const std::vector<std::string> burst = {"one", "", "two", "three", "", "four"};
  for (const std::string& s : burst) SendToConn(s);
  RunOnce();
  EXPECT_EQ(rec_.datagrams, (std::vector<std::string>{"one", "two", "three", "four"}));
  ASSERT_FALSE(rec_.senders.empty());
  EXPECT_EQ(rec_.senders[0].IP, "127.0.0.1");
  EXPECT_EQ(rec_.senders[0].Port, peerPort_);
  EXPECT_FALSE(rec_.senders[0].BIPv6);
  EXPECT_EQ(conn_->GetRecvTotal(), 3u + 3u + 5u + 4u);
  EXPECT_EQ(rec_.errors, 0);
}

TEST_F(UdpConnFixture, WithoutCallbackDatagramsAreCountedAndDiscarded) {
  conn_->SetCallback(nullptr);
  SendToConn("abcdef");
  RunOnce();
  EXPECT_TRUE(rec_.datagrams.empty());
  EXPECT_EQ(conn_->GetRecvTotal(), 6u);
}

TEST_F(UdpConnFixture, SendToChecksFamilyAndState) {
  auto buf = std::make_shared<CZDataBuf>(8);
  buf->Append("ping", 4);
  CAddr v4;
  v4.IP = "127.0.0.1";
  v4.Port = peerPort_;
  CAddr v6;
  v6.BIPv6 = true;
  v6.IP = "::1";
  v6.Port = peerPort_;
  EXPECT_EQ(conn_->SendTo(buf, v6), -1);
  EXPECT_EQ(conn_->SendTo(buf, v4), 0);
  char got[16];
  const ssize_t n = recv(peer_, got, sizeof got, 0);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::string(got, 4), "ping");
  EXPECT_EQ(conn_->GetSendTotal(), 4u);
  conn_->SetPeerAddr(v4);
  EXPECT_EQ(conn_->SendData(buf), 0);
  conn_->Uninit();
  EXPECT_EQ(conn_->SendTo(buf, v4), -1);
  EXPECT_EQ(conn_->SendData(buf), -1);
}

TEST(UdpConnInit, BindingATakenPortFails) {
  event_base* base = CEvEngine::NewBase();
  TakenUdpPort held;
  ASSERT_TRUE(held.IsOpen());
  {
    CUdpConn conn(base);
    CAddr local;
    local.IP = "127.0.0.1";
    local.Port = held.Port();
    conn.SetLocalAddr(local);
    EXPECT_EQ(conn.Init(), -1);
  }
  event_base_free(base);
}

// A socket whose receive calls play a script: each entry is an errno to
// fail with, or 0 for one real datagram. EAGAIN ends a drain. Read one
// datagram per call, or in batches the way recvmmsg fills them: datagrams
// up to the next error, which the following call reports.
class ScriptedUdpConn : public CUdpConn {
 public:
  using CUdpConn::CUdpConn;
  std::deque<int> script;
  int calls = 0;

 protected:
  ssize_t RecvFrom(void* buf, size_t len, sockaddr* from, socklen_t* fromLen) override {
    ++calls;
    if (script.empty()) {
      errno = EAGAIN;
      return -1;
    }
    const int step = script.front();
    script.pop_front();
    if (step == 0) return Fill(buf, len, from, fromLen);
    errno = step;
    return -1;
  }
  int RecvBatch(mmsghdr* msgs, unsigned n) override {
    ++calls;
    unsigned filled = 0;
    while (filled < n && !script.empty() && script.front() == 0) {
      script.pop_front();
      msghdr& h = msgs[filled].msg_hdr;
      msgs[filled].msg_len = static_cast<unsigned>(Fill(h.msg_iov[0].iov_base, h.msg_iov[0].iov_len,
                                                        static_cast<sockaddr*>(h.msg_name), &h.msg_namelen));
      ++filled;
    }
    if (filled > 0) return static_cast<int>(filled);
    if (script.empty()) {
      errno = EAGAIN;
      return -1;
    }
    errno = script.front();
    script.pop_front();
    return -1;
  }

 private:
  static ssize_t Fill(void* buf, size_t len, sockaddr* from, socklen_t* fromLen) {
    auto* in = reinterpret_cast<sockaddr_in*>(from);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in->sin_port = htons(4000);
    *fromLen = sizeof(sockaddr_in);
    static const char kData[] = "dgram";
    const size_t n = std::min(len, sizeof kData - 1);
    std::memcpy(buf, kData, n);
    return static_cast<ssize_t>(n);
  }
};

struct ErrorCase {
  const char* name;
  std::vector<int> script;
  int datagrams;      // delivered in this drain
  int errors;         // OnError reports (they stop the server)
  size_t skipped;     // transient errors logged and skipped
  size_t leftOver;    // script entries the drain did not reach
};

class UdpConnErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(UdpConnErrors, TransientErrorsAreSkippedOthersReported) {
  const ErrorCase& c = GetParam();
  event_base* base = CEvEngine::NewBase();
  ASSERT_NE(base, nullptr);
  {
    ScriptedUdpConn conn(base);
    CAddr local;
    local.IP = "127.0.0.1";
    local.Port = 0;
    conn.SetLocalAddr(local);
    Recorder rec;
    conn.SetCallback(&rec);
    ASSERT_EQ(conn.Init(), 0);
    conn.script.assign(c.script.begin(), c.script.end());
    conn.Drain();
    EXPECT_EQ(static_cast<int>(rec.datagrams.size()), c.datagrams) << c.name;
    EXPECT_EQ(rec.errors, c.errors) << c.name;
    EXPECT_EQ(conn.SkippedErrors(), c.skipped) << c.name;
    EXPECT_EQ(conn.script.size(), c.leftOver) << c.name;
    // A later readiness goes on with what is left.
    conn.Drain();
    EXPECT_TRUE(conn.script.empty()) << c.name;
  }
  event_base_free(base);
}

// The same scripts read in batches: a readiness may end at a short batch
// (the rest comes with the next one), but over the readinesses every
// datagram is delivered once, every transient error is skipped and every
// other one reported, as without batches.
TEST_P(UdpConnErrors, BatchedReadsEndTheSame) {
  const ErrorCase& c = GetParam();
  event_base* base = CEvEngine::NewBase();
  ASSERT_NE(base, nullptr);
  for (unsigned batch : {2u, 16u}) {
    ScriptedUdpConn conn(base);
    CAddr local;
    local.IP = "127.0.0.1";
    local.Port = 0;
    conn.SetLocalAddr(local);
    conn.SetRecvBatch(batch);
    Recorder rec;
    conn.SetCallback(&rec);
    ASSERT_EQ(conn.Init(), 0);
    conn.script.assign(c.script.begin(), c.script.end());
    int readiness = 0;
    while (!conn.script.empty() && readiness < 10) {
      conn.Drain();
      ++readiness;
    }
    EXPECT_TRUE(conn.script.empty()) << c.name << " batch " << batch;
    const auto count = [&](auto pred) {
      return static_cast<int>(std::count_if(c.script.begin(), c.script.end(), pred));
    };
    EXPECT_EQ(static_cast<int>(rec.datagrams.size()), count([](int e) { return e == 0; })) << c.name;
    for (const std::string& d : rec.datagrams) EXPECT_EQ(d, "dgram") << c.name;
    EXPECT_EQ(rec.errors, c.errors) << c.name << " batch " << batch;
    EXPECT_EQ(conn.SkippedErrors(), static_cast<uint64_t>(count([](int e) { return e != 0 && e != EINTR && e != EBADF; })))
        << c.name << " batch " << batch;
  }
  event_base_free(base);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UdpConnErrors,
    ::testing::Values(
        // An ICMP report about one peer is consumed; the drain goes on.
        ErrorCase{"refused", {0, ECONNREFUSED, 0}, 2, 0, 1, 0},
        ErrorCase{"unreachable", {EHOSTUNREACH, ENETUNREACH, 0}, 1, 0, 2, 0},
        ErrorCase{"interrupted", {EINTR, 0}, 1, 0, 0, 0},
        // Short of memory: this drain ends, the next one goes on.
        ErrorCase{"nobufs", {0, ENOBUFS, 0, 0}, 1, 0, 1, 2},
        ErrorCase{"nomem", {ENOMEM, 0}, 0, 0, 1, 1},
        // Anything else is reported to the owner, which stops the server.
        ErrorCase{"badf", {0, EBADF, 0}, 1, 1, 0, 1}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

// A burst larger than one batch, empty datagrams among it, is delivered in
// order within one readiness, as by the single reads.
TEST_F(UdpConnFixture, BatchedBurstIsDeliveredInOrder) {
  conn_->SetRecvBatch(4);
  std::vector<std::string> burst, want;
  for (int i = 0; i < 11; ++i) {
    burst.push_back(i % 5 == 2 ? std::string() : "d" + std::to_string(i));
    if (!burst.back().empty()) want.push_back(burst.back());
  }
  for (const std::string& s : burst) SendToConn(s);
  RunOnce();
  EXPECT_EQ(rec_.datagrams, want);
  ASSERT_EQ(rec_.senders.size(), want.size());
  for (const CAddr& a : rec_.senders) {
    EXPECT_EQ(a.IP, "127.0.0.1");
    EXPECT_EQ(a.Port, peerPort_);
  }
  // And the next burst reuses the buffers.
  SendToConn("again");
  RunOnce();
  ASSERT_EQ(rec_.datagrams.size(), want.size() + 1);
  EXPECT_EQ(rec_.datagrams.back(), "again");
}

// Sockets of the engine's loops share one port only when every one of them
// asked for it: a port held by a socket that did not ask stays taken (the
// engine cannot start on a port someone else uses), and a socket that does
// not ask cannot join the engine's port.
TEST(UdpConnReusePort, SecondSocketBindsOnlyWhenBothAsk) {
  struct Case {
    const char* name;
    bool first;
    bool second;
    bool secondBinds;
  };
  const Case cases[] = {
      {"both ask", true, true, true},
      {"only the second asks", false, true, false},
      {"only the first asks", true, false, false},
      {"neither asks", false, false, false},
  };
  event_base* base = CEvEngine::NewBase();
  ASSERT_NE(base, nullptr);
  for (const Case& c : cases) {
    CAddr local;
    local.IP = "127.0.0.1";
    local.Port = 0;
    auto first = std::make_shared<CUdpConn>(base);
    first->SetLocalAddr(local);
    first->SetReusePort(c.first);
    ASSERT_EQ(first->Init(), 0) << c.name;
    sockaddr_in a{};
    socklen_t l = sizeof a;
    getsockname(first->GetSocket(), reinterpret_cast<sockaddr*>(&a), &l);
    local.Port = ntohs(a.sin_port);
    auto second = std::make_shared<CUdpConn>(base);
    second->SetLocalAddr(local);
    second->SetReusePort(c.second);
    EXPECT_EQ(second->Init() == 0, c.secondBinds) << c.name;
    if (!c.secondBinds) {
      EXPECT_EQ(second->GetSocket(), NET_INVALID_SOCKET) << c.name << ": closed again";
    }
  }
  event_base_free(base);
}

}  // namespace
