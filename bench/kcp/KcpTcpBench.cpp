// KCP versus TCP over loopback under packet loss: 8-byte echoes every 20 ms
// (mean, p99 and max round trip) and bulk throughput.
//
// Loss: when run as root on a kernel with netem, both transports run in a
// network namespace of their own whose loopback drops the given share of
// packets (tc netem). Otherwise KCP's datagrams pass through this
// program's own UDP relay, which drops the share in each direction, and TCP
// runs without loss: a user-space relay cannot drop TCP segments (it ends
// the TCP connection itself), so the TCP figures are then a lower bound and
// the report says so.
//
// With --direct the program adds no loss of its own and sets up no
// namespace: both transports talk straight over loopback, and the loss is
// whatever the caller put on it. run-lossy.sh uses this inside a namespace
// whose loopback drops packets with nftables (for kernels without netem).
//
//   KcpTcpBench [--seconds 10] [--loss 0.10] [--bulk-mb 4] [--direct]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kcp/CKcpSession.h"

namespace {

using Clock = std::chrono::steady_clock;

double NowMsF() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }
uint32_t NowMs() { return static_cast<uint32_t>(static_cast<uint64_t>(NowMsF())); }

int UdpSocket(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t l = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  *port = ntohs(a.sin_port);
  return fd;
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

struct Stats {
  double mean = 0, p99 = 0, max = 0;
  size_t samples = 0, lost = 0;
};

Stats Summarise(std::vector<double> rtts, size_t sent) {
  Stats s;
  s.samples = rtts.size();
  s.lost = sent - rtts.size();
  if (rtts.empty()) return s;
  std::sort(rtts.begin(), rtts.end());
  double sum = 0;
  for (double r : rtts) sum += r;
  s.mean = sum / static_cast<double>(rtts.size());
  s.p99 = rtts[std::min(rtts.size() - 1, static_cast<size_t>(static_cast<double>(rtts.size()) * 0.99))];
  s.max = rtts.back();
  return s;
}

// ------------------------------------------------------------------ KCP

// One KCP endpoint on a UDP socket, sending to a fixed address.
struct KcpEnd {
  int fd;
  sockaddr_in to;
  kcp::CKcpSession s;
  KcpEnd(int f, uint16_t toPort) : fd(f), to(Loopback(toPort)), s(0x4B435001, this) {
    s.SetOutput(&KcpEnd::Out);
    s.SetMtu(1400);
    s.NoDelay(1, 10, 2, 1);
    s.WndSize(128, 128);
    s.SetStream(true);
  }
  static int Out(const char* d, int n, kcp::CKcpSession*, void* u) {
    auto* e = static_cast<KcpEnd*>(u);
    sendto(e->fd, d, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&e->to), sizeof e->to);
    return 0;
  }
  // Waits up to 1 ms, feeds what arrived, drains into out, runs the timers.
  void Step(std::vector<uint8_t>& out) {
    pollfd p{fd, POLLIN, 0};
    const uint32_t now = NowMs();
    const int wait = static_cast<int>(std::min<uint32_t>(s.Check(now) - now, 1));
    poll(&p, 1, wait);
    char buf[65536];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) s.Input(buf, static_cast<long>(n));
    int r;
    while ((r = s.Recv(buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + r);
    s.Update(NowMs());
  }
};

// Forwards datagrams between the client and the server, dropping a share.
void Relay(int fd, uint16_t serverPort, double loss, std::atomic<bool>& stop) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> u(0, 1);
  sockaddr_in server = Loopback(serverPort), client{};
  bool haveClient = false;
  char buf[65536];
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 5);
    for (;;) {
      sockaddr_in from{};
      socklen_t l = sizeof from;
      const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &l);
      if (n <= 0) break;
      const bool fromServer = from.sin_port == server.sin_port;
      if (!fromServer) {
        client = from;
        haveClient = true;
      }
      if (u(rng) < loss) continue;
      if (fromServer && haveClient) {
        sendto(fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
      } else if (!fromServer) {
        sendto(fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
      }
    }
  }
}

// Moves the whole 8-byte echoes out of `in` as round trips.
void TakeEchoes(std::vector<uint8_t>& in, std::vector<double>& rtts) {
  size_t used = 0;
  for (; in.size() - used >= 8; used += 8) {
    double t;
    std::memcpy(&t, in.data() + used, 8);
    rtts.push_back(NowMsF() - t);
  }
  in.erase(in.begin(), in.begin() + static_cast<long>(used));
}

struct KcpResult {
  Stats echo;
  double bulkMBps = 0;
};

// useRelay: the datagrams go through Relay (dropping relayLoss each way);
// otherwise the client and the server send to each other directly.
KcpResult RunKcp(double seconds, bool useRelay, double relayLoss, size_t bulkBytes) {
  uint16_t sp, rp = 0, cp;
  int sfd = UdpSocket(&sp), cfd = UdpSocket(&cp);
  int rfd = useRelay ? UdpSocket(&rp) : -1;
  std::atomic<bool> stop{false};
  std::thread relay;
  if (useRelay) relay = std::thread(Relay, rfd, sp, relayLoss, std::ref(stop));
  const uint16_t serverTo = useRelay ? rp : cp, clientTo = useRelay ? rp : sp;

  // The server echoes the 8-byte pings and answers a bulk transfer's end
  // (byte count reached) with one byte.
  std::atomic<size_t> bulkExpect{0};
  std::thread server([&] {
    KcpEnd e(sfd, serverTo);
    std::vector<uint8_t> in;
    size_t bulkGot = 0;
    bool bulkMode = false;
    while (!stop) {
      e.Step(in);
      if (!bulkMode && bulkExpect > 0) bulkMode = true;
      if (!bulkMode) {
        const size_t whole = in.size() / 8 * 8;
        if (whole > 0) {
          e.s.Send(reinterpret_cast<const char*>(in.data()), static_cast<int>(whole));
          e.s.Flush();
          in.erase(in.begin(), in.begin() + static_cast<long>(whole));
        }
      } else {
        bulkGot += in.size();
        in.clear();
        if (bulkGot >= bulkExpect && bulkExpect > 0) {
          e.s.Send("!", 1);
          e.s.Flush();
          bulkGot = 0;
          bulkExpect = 0;
          bulkMode = false;
        }
      }
    }
  });

  KcpEnd c(cfd, clientTo);
  std::vector<uint8_t> in;
  std::vector<double> rtts;
  size_t sent = 0;
  const double end = NowMsF() + seconds * 1000;
  double next = NowMsF();
  while (NowMsF() < end) {
    if (NowMsF() >= next) {
      double t = NowMsF();
      c.s.Send(reinterpret_cast<const char*>(&t), 8);
      c.s.Flush();
      ++sent;
      next += 20;
    }
    c.Step(in);
    TakeEchoes(in, rtts);
  }
  // Late echoes still count (they are the slow ones); wait up to a second
  // for them before the bulk phase.
  const double settle = NowMsF() + 1000;
  while (NowMsF() < settle && rtts.size() < sent) {
    c.Step(in);
    TakeEchoes(in, rtts);
  }
  in.clear();

  KcpResult r;
  r.echo = Summarise(rtts, sent);
  bulkExpect = bulkBytes;
  std::vector<uint8_t> chunk(16384, 0x42);
  size_t pushed = 0;
  const double t0 = NowMsF();
  while (NowMsF() - t0 < 120000) {
    while (pushed < bulkBytes && c.s.WaitSnd() < 256) {
      const size_t n = std::min(chunk.size(), bulkBytes - pushed);
      c.s.Send(reinterpret_cast<const char*>(chunk.data()), static_cast<int>(n));
      pushed += n;
    }
    c.Step(in);
    if (!in.empty()) break;
  }
  const double secs = (NowMsF() - t0) / 1000;
  r.bulkMBps = in.empty() ? 0 : static_cast<double>(bulkBytes) / (1024.0 * 1024.0) / secs;

  stop = true;
  server.join();
  if (relay.joinable()) relay.join();
  close(sfd);
  if (rfd >= 0) close(rfd);
  close(cfd);
  return r;
}

// ------------------------------------------------------------------ TCP

struct TcpResult {
  Stats echo;
  double bulkMBps = 0;
};

bool ReadAll(int fd, void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  while (n > 0) {
    const ssize_t r = recv(fd, b, n, 0);
    if (r <= 0) return false;
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

TcpResult RunTcp(double seconds, size_t bulkBytes) {
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(lfd, 1);
  socklen_t l = sizeof a;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &l);

  std::thread server([&] {
    int fd = accept(lfd, nullptr, nullptr);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Phase 1: echo 8-byte pings until a zero ping; phase 2: count bytes.
    for (;;) {
      double t;
      if (!ReadAll(fd, &t, 8)) break;
      if (t == 0) break;
      send(fd, &t, 8, 0);
    }
    std::vector<uint8_t> buf(65536);
    size_t got = 0;
    while (got < bulkBytes) {
      const ssize_t r = recv(fd, buf.data(), buf.size(), 0);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    send(fd, "!", 1, 0);
    close(fd);
  });

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::vector<double> rtts;
  size_t sent = 0;
  std::thread reader([&] {
    for (size_t i = 0;; ++i) {
      double t;
      if (!ReadAll(fd, &t, 8)) break;
      rtts.push_back(NowMsF() - t);
      if (t < 0) break;
    }
  });
  const double end = NowMsF() + seconds * 1000;
  double next = NowMsF();
  while (NowMsF() < end) {
    const double wait = next - NowMsF();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(wait * 1000)));
    double t = NowMsF();
    send(fd, &t, 8, 0);
    ++sent;
    next += 20;
  }
  // A negative ping comes back last and ends the reader; then a zero ends the echo phase.
  double last = -1;
  send(fd, &last, 8, 0);
  reader.join();
  if (!rtts.empty()) rtts.pop_back();
  double zero = 0;
  send(fd, &zero, 8, 0);

  TcpResult r;
  r.echo = Summarise(rtts, sent);
  std::vector<uint8_t> chunk(65536, 0x42);
  const double t0 = NowMsF();
  size_t pushed = 0;
  while (pushed < bulkBytes) {
    const ssize_t n = send(fd, chunk.data(), std::min(chunk.size(), bulkBytes - pushed), 0);
    if (n <= 0) break;
    pushed += static_cast<size_t>(n);
  }
  char done;
  const bool ok = recv(fd, &done, 1, 0) == 1;
  r.bulkMBps = ok ? static_cast<double>(bulkBytes) / (1024.0 * 1024.0) / ((NowMsF() - t0) / 1000) : 0;
  server.join();
  close(fd);
  close(lfd);
  return r;
}

// A network namespace whose loopback drops `loss` of all packets; false
// when that cannot be set up (not root, no netem).
bool EnterLossyNamespace(double loss) {
  if (geteuid() != 0) return false;
  if (unshare(CLONE_NEWNET) != 0) return false;
  char cmd[160];
  std::snprintf(cmd, sizeof cmd, "ip link set lo up && tc qdisc add dev lo root netem loss %.1f%% 2>/dev/null",
                loss * 100);
  if (std::system(cmd) != 0) {
    std::system("ip link set lo up");
    return false;
  }
  return true;
}

void Print(const char* name, const Stats& s, double mbps) {
  std::printf("%-4s echo: mean %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu answered, %zu missing)  bulk %7.2f MB/s\n",
              name, s.mean, s.p99, s.max, s.samples, s.lost, mbps);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10, loss = 0.10;
  size_t bulkMb = 4;
  bool direct = false;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    if (k == "--direct") {
      direct = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", k.c_str());
      return 2;
    }
    if (k == "--seconds") seconds = std::atof(argv[++i]);
    else if (k == "--loss") loss = std::atof(argv[++i]);
    else if (k == "--bulk-mb") bulkMb = static_cast<size_t>(std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (seconds <= 0 || bulkMb == 0 || loss < 0 || loss >= 1) {
    std::fprintf(stderr, "need --seconds > 0, --bulk-mb > 0 and 0 <= --loss < 1\n");
    return 2;
  }
  bool useRelay = false;
  if (direct) {
    std::printf("direct loopback: no loss added by the benchmark (both transports see the loopback's own)\n");
  } else {
    const bool netem = EnterLossyNamespace(loss);
    useRelay = !netem;
    std::printf("loss %.0f%%: %s\n", loss * 100,
                netem ? "netem on the loopback of a private network namespace (both transports)"
                      : "KCP through the benchmark's UDP relay; TCP WITHOUT loss (equal loss: run-lossy.sh as root)");
  }
  const KcpResult k = RunKcp(seconds, useRelay, useRelay ? loss : 0.0, bulkMb << 20);
  const TcpResult t = RunTcp(seconds, bulkMb << 20);
  Print("KCP", k.echo, k.bulkMBps);
  Print("TCP", t.echo, t.bulkMBps);
  if (t.echo.mean > 0) std::printf("KCP mean / TCP mean = %.2f (goal <= 0.30 under equal loss)\n", k.echo.mean / t.echo.mean);
  return 0;
}
