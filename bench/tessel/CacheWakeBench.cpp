// How long a packet waits in a packet cache before its worker picks it up:
// the send list (the client's send thread) and the receive queue (a cache
// with its own receive thread). Each round waits a random short time so
// that the worker is caught in every phase of its loop, then hands over one
// packet and measures until the connection sends it or the owner gets it.
//   CacheWakeBench [rounds=3000]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "base/CZDataBuf.h"
#include "base/ZTime.h"
#include "net/CNetCache.h"
#include "net/CNetConn.h"
#include "sig/PacketHeader.h"

namespace {

std::atomic<int64_t> g_doneNs{0};

class StampConn : public CNetConn {
public:
  StampConn() : CNetConn(ENetProto_TCP) { SetConnState(ENConnState_Connected); }
  int SendData(std::shared_ptr<CZDataBuf>& buf) override {
    g_doneNs = GetSteadyNs();
    return buf ? buf->Length : 0;
  }
};

class StampOwner : public CNetCacheCb {
public:
  int OnRecvPacket(CNetPkgIdx&, std::shared_ptr<CNetConn>&, std::shared_ptr<CZDataBuf>&) override {
    g_doneNs = GetSteadyNs();
    return 0;
  }
  void OnSendResult(CNetCacheNode*, CNetResult&) override {}
};

std::shared_ptr<CZDataBuf> Packet(uint32_t seq) {
  PacketHeader h;
  h.TotalLen = SIG_HEAD_LEN + 8;
  h.Sequence = seq;
  h.SendTime = 1000000000ULL + seq;
  h.Command = 0x2000;
  auto buf = std::make_shared<CZDataBuf>(static_cast<int>(h.TotalLen));
  uint8_t bytes[SIG_HEAD_LEN + 8] = {};
  PacketHeaderWrite(h, bytes);
  buf->Append(bytes, sizeof bytes);
  return buf;
}

double Pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

void Report(const char* name, const std::vector<double>& us) {
  size_t slow = 0;
  for (double u : us) {
    slow += u >= 20000.0 ? 1 : 0;
  }
  std::printf("%-12s p50 %8.1f us  p99 %8.1f us  max %8.1f us  >=20ms %zu of %zu\n", name, Pct(us, 0.5),
              Pct(us, 0.99), *std::max_element(us.begin(), us.end()), slow, us.size());
}

// Every other round hands over right after the previous packet was taken,
// while the worker is on its way back into its wait; the others later,
// while it sleeps.
// The short gaps are spun, not slept, to hit that window to the
// nanosecond.
void Gap(int round, std::mt19937& rng) {
  if (round % 2 == 0) {
    std::uniform_int_distribution<int> soon(0, 5000);
    const int64_t until = GetSteadyNs() + soon(rng);
    while (GetSteadyNs() < until) {
    }
  } else {
    std::uniform_int_distribution<int> later(200, 3000);
    SleepUs(static_cast<uint64_t>(later(rng)));
  }
}

// Waits for the stamp of one hand-over; the latency in microseconds, or -1.
double Await(int64_t t0) {
  const int64_t deadline = GetSteadyNs() + 2000000000LL;
  while (g_doneNs.load() == 0) {
    if (GetSteadyNs() > deadline) {
      return -1;
    }
    std::this_thread::yield();
  }
  return static_cast<double>(g_doneNs.load() - t0) / 1000.0;
}

void RunSend(int rounds, std::mt19937& rng) {
  CNetCacheConf conf;
  conf.BSendQueue = true;
  StampOwner owner;
  CNetCache cache(&owner, conf);
  cache.Init();
  cache.Start();
  auto conn = std::make_shared<StampConn>();
  std::vector<double> us;
  for (int i = 0; i < rounds; ++i) {
    Gap(i, rng);
    auto node = std::make_shared<CNetCacheNode>();
    node->Conn = conn;
    node->Data = Packet(static_cast<uint32_t>(i + 1));
    node->Idx.Sequence = static_cast<uint32_t>(i + 1);
    g_doneNs = 0;
    const int64_t t0 = GetSteadyNs();
    cache.AddSendPacket(node);
    const double u = Await(t0);
    if (u >= 0) {
      us.push_back(u);
    }
  }
  cache.Stop();
  Report("send list", us);
}

void RunRecv(int rounds, std::mt19937& rng) {
  CNetCacheConf conf;
  conf.BRecvThread = true;
  StampOwner owner;
  CNetCache cache(&owner, conf);
  cache.Init();
  cache.Start();
  std::shared_ptr<CNetConn> conn = std::make_shared<StampConn>();
  std::vector<double> us;
  for (int i = 0; i < rounds; ++i) {
    Gap(i, rng);
    auto rbuf = std::make_shared<CZDataBuf>(0);
    rbuf->Append(Packet(static_cast<uint32_t>(i + 1)).get());
    g_doneNs = 0;
    const int64_t t0 = GetSteadyNs();
    cache.RecvData(conn, rbuf);
    const double u = Await(t0);
    if (u >= 0) {
      us.push_back(u);
    }
  }
  cache.Stop();
  Report("recv queue", us);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3000;
  std::mt19937 rng(7);
  RunSend(rounds, rng);
  RunRecv(rounds, rng);
  return 0;
}
