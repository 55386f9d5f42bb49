// Tessel round trips (login, message -> ack) and messages per second through
// one client, over KCP, TCP and ws, against the local fake server or, with
// --signalling, against the real Signalling of the build (started on free
// loopback ports, stopped by its pid). The summary at the end sets the
// queued bursts beside the direct ones and ws beside TCP.
// --idle S: instead, logs one client in per transport and leaves it idle for
// S seconds, then reports the process's CPU time over that window (the main
// thread only sleeps: it is the client's cost) and each thread's wake-ups.
// --only NAME runs one transport (TCP, KCP or WS); --pairs N: N direct and N
// queued bursts in turn (3), the ratios from their medians.
//   TesselBench [rounds=300] [burst=5000] [--signalling] [--idle S] [--only NAME] [--pairs N]
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ClientHarness.h"
#include "SignallingProcess.h"
#include "base/ZTime.h"

namespace {

using Proto = FakeSigServer::Proto;


double Pct(std::vector<double> v, double p) {
  if (v.empty()) {
    return 0;
  }
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

double NowUs() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
}

// The host during the bursts: counts acknowledgements and send results as a
// receiver's host would take them (Visorra's does nothing with a send
// result), instead of recording each one under one lock as the test
// recorder does; everything else still goes to the recorder.
class BurstCb : public RecordingCb {
public:
  void OnMessageAck(std::shared_ptr<CSigMessageAck>&, CNetPkgIdx&) override {
    if (++m_acks >= m_wantAcks.load()) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_cond.notify_all();
    }
  }
  void OnSendResult(CNetResult&, CNetCacheNode&) override {
    if (++m_results >= m_wantResults.load()) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_cond.notify_all();
    }
  }
  int Acks() const { return m_acks.load(); }
  int Results() const { return m_results.load(); }
  bool WaitAcks(int n, int ms) { return Wait(m_wantAcks, m_acks, n, ms); }
  bool WaitResults(int n, int ms) { return Wait(m_wantResults, m_results, n, ms); }

private:
  bool Wait(std::atomic<int>& want, std::atomic<int>& have, int n, int ms) {
    want = n;
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool ok = m_cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return have.load() >= n; });
    want = 1 << 30;
    return ok;
  }
  std::atomic<int> m_acks{0};
  std::atomic<int> m_results{0};
  std::atomic<int> m_wantAcks{1 << 30};
  std::atomic<int> m_wantResults{1 << 30};
  std::mutex m_mutex;
  std::condition_variable m_cond;
};

struct BurstRates {
  double Direct = 0;
  double Queued = 0;
};
std::map<std::string, BurstRates> g_rates;  // medians of the bursts
int g_pairs = 3;                             // --pairs N

// utime + stime in clock ticks of /proc/<path>/stat.
long CpuTicks(const std::string& statPath) {
  std::ifstream in(statPath);
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) {
    return 0;
  }
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; rest >> field; ++i) {
    if (i == 14) {
      utime = std::atol(field.c_str());
    } else if (i == 15) {
      stime = std::atol(field.c_str());
      break;
    }
  }
  return utime + stime;
}

struct ThreadSample {
  std::string Name;
  long Switches = 0;
};

// Context switches (voluntary + involuntary) of every thread of this process.
std::map<int, ThreadSample> Threads() {
  std::map<int, ThreadSample> out;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) {
    return out;
  }
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') {
      continue;
    }
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    ThreadSample t;
    std::ifstream comm(base + "/comm");
    std::getline(comm, t.Name);
    std::ifstream status(base + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        status >> value;
        t.Switches += value;
      }
    }
    out[std::atoi(e->d_name)] = t;
  }
  ::closedir(dir);
  return out;
}

// The server a run talks to: the real Signalling of the build (stopped by
// its pid when this goes) or the fake one.
class BenchPeer {
public:
  explicit BenchPeer(Proto proto) : m_proto(proto), m_fake(proto) {}

  // Starts it; false, with a line saying so, when it did not start.
  bool Start(const char* name, bool real) {
    if (real) {
      if (!m_sig.Start()) {
        std::printf("%s: Signalling (%s) failed to start\n", name, SignallingProcess::Binary().c_str());
        return false;
      }
      m_port = m_proto == Proto::Kcp ? m_sig.UdpPort : m_proto == Proto::Tcp ? m_sig.TcpPort : m_sig.WsPort;
      return true;
    }
    if (m_fake.Start() != 0) {
      std::printf("%s: server failed\n", name);
      return false;
    }
    m_port = m_fake.Port();
    return true;
  }
  // Its port for the run's transport.
  uint16_t Port() const { return m_port; }

private:
  Proto m_proto;
  FakeSigServer m_fake;
  SignallingProcess m_sig;
  uint16_t m_port = 0;
};

void IdleOne(Proto proto, const char* name, int seconds, bool real) {
  BenchPeer peer(proto);
  if (!peer.Start(name, real)) {
    return;
  }
  const uint16_t port = peer.Port();
  ClientHarness h;
  if (h.Open(FastConf(proto), "idle", port) != 0 || !h.LoginAndWait()) {
    std::printf("%s: login failed\n", name);
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the login's own traffic is over
  const int self = static_cast<int>(::gettid());
  const auto before = Threads();
  const long c0 = CpuTicks("/proc/self/stat");
  const double t0 = NowUs();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long c1 = CpuTicks("/proc/self/stat");
  const double secs = (NowUs() - t0) / 1e6;
  const auto after = Threads();
  const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double total = 0;
  int over = 0;
  std::vector<std::pair<double, std::string>> rows;
  for (const auto& kv : after) {
    const auto it = before.find(kv.first);
    if (it == before.end() || kv.first == self) {
      continue;
    }
    const double w = static_cast<double>(kv.second.Switches - it->second.Switches) / secs;
    total += w;
    over += w > 10 ? 1 : 0;
    rows.emplace_back(w, kv.second.Name);
  }
  std::sort(rows.rbegin(), rows.rend());
  // The first message after the idle window, then a few more: the link and
  // the library's threads must answer at once when traffic starts again.
  std::vector<double> resumed;
  for (int i = 0; i < 21; ++i) {
    const int acks = h.Cb.CountOf("MessageAck");
    const double s0 = NowUs();
    h.Send("nobody", "i" + std::to_string(i));
    if (!h.Cb.WaitFor("MessageAck", acks + 1, 5000)) {
      break;
    }
    resumed.push_back((NowUs() - s0) / 1000.0);
  }
  std::printf("%-4s idle logged-in client: CPU %.3f %% of one core over %.1f s, %.1f wake-ups/s in %zu threads"
              " (%d above 10/s)%s\n",
              name, 100.0 * static_cast<double>(c1 - c0) / hz / secs, secs, total, rows.size(), over,
              h.State() == 1 ? "" : " (no longer logged in)");
  if (resumed.size() == 21) {
    const double first = resumed[0];
    resumed.erase(resumed.begin());
    std::printf("       first message after the window: %.3f ms round trip (the next 20: p50 %.3f ms)\n", first,
                Pct(resumed, 0.5));
  } else {
    std::printf("       a message after the window got no acknowledgement\n");
  }
  for (const auto& r : rows) {
    if (r.first >= 0.5) {
      std::printf("       %7.1f /s  %s\n", r.first, r.second.c_str());
    }
  }
}

void RunOne(Proto proto, const char* name, int rounds, int burst, bool real) {
  BenchPeer peer(proto);
  if (!peer.Start(name, real)) {
    return;
  }
  const uint16_t port = peer.Port();
  ClientHarness h;
  CTesselConf conf = FastConf(proto);
  if (h.Open(conf, "bench", port) != 0) {
    std::printf("%s: client failed\n", name);
    return;
  }

  // Login round trips: connect once, then log out and in again; each login
  // runs over the established link (the first one includes the connect).
  std::vector<double> login;
  for (int i = 0; i < rounds / 10 + 1; ++i) {
    const int before = h.Cb.CountOf("LoginRsp");
    const double t0 = NowUs();
    h.Login();
    if (!h.Cb.WaitFor("LoginRsp", before + 1, 5000)) {
      std::printf("%s: login timed out\n", name);
      return;
    }
    login.push_back((NowUs() - t0) / 1000.0);
    const int outs = h.Cb.CountOf("LogoutRsp");
    h.Logout();
    h.Cb.WaitFor("LogoutRsp", outs + 1, 5000);
  }
  if (!h.LoginAndWait()) {
    std::printf("%s: login failed\n", name);
    return;
  }

  // Message -> ack round trips, one at a time, queued through the cache.
  std::vector<double> rtt;
  for (int i = 0; i < rounds; ++i) {
    const int before = h.Cb.CountOf("MessageAck");
    const double t0 = NowUs();
    h.Send("nobody", "r" + std::to_string(i));
    if (!h.Cb.WaitFor("MessageAck", before + 1, 5000)) {
      std::printf("%s: ack timed out\n", name);
      return;
    }
    rtt.push_back((NowUs() - t0) / 1000.0);
  }
  int failed = 0;
  for (const auto& e : h.Cb.Named("MessageAck")) {
    failed += e.Code != 0 ? 1 : 0;
  }
  // The real server answers a message to a user that is not logged in with
  // a code of its own: still one full round trip through it.
  if (failed != 0 && real) {
    std::printf("%s: %d of %d acknowledgements carry code %d (%s)\n", name, failed, rounds,
                h.Cb.Named("MessageAck")[0].Code, h.Cb.Named("MessageAck")[0].Text.c_str());
  } else if (failed != 0) {
    std::printf("%s: %d messages failed locally (%s)\n", name, failed, h.Cb.Named("MessageAck")[0].Text.c_str());
    return;
  }

  // Throughput: bursts of messages, direct and queued in turn (g_pairs
  // pairs, so that a change of the machine's load falls on both kinds),
  // each until every ack is back; the medians make the ratio.
  std::vector<double> rates[2];
  BurstCb burstCb;
  h.Client->SetCallback(&burstCb);
  for (int pair = 0; pair < g_pairs; ++pair) {
    for (bool direct : {true, false}) {
      const int before = burstCb.Acks();
      const int results = burstCb.Results();
      const double t0 = NowUs();
      for (int i = 0; i < burst; ++i) {
        h.Send("nobody", "b" + std::to_string(i), direct);
      }
      const double handed = (NowUs() - t0) / 1e6;
      // Queued: when the cache's send thread had sent the last one.
      const double sent = direct || !burstCb.WaitResults(results + burst, 60000) ? handed : (NowUs() - t0) / 1e6;
      const bool done = burstCb.WaitAcks(before + burst, 60000);
      const double secs = (NowUs() - t0) / 1e6;
      std::printf("%-4s burst %-6s %6d msgs in %7.3f s = %9.0f msg/s%s (handed over after %.3f s, sent after %.3f s)\n",
                  name, direct ? "direct" : "queued", burst, secs, burst / secs, done ? "" : " (incomplete)", handed,
                  sent);
      rates[direct ? 0 : 1].push_back(done ? burst / secs : 0);
    }
  }
  h.Client->SetCallback(&h.Cb);
  g_rates[name].Direct = Pct(rates[0], 0.5);
  g_rates[name].Queued = Pct(rates[1], 0.5);
  std::printf("%-4s login rtt  p50 %7.3f ms  p99 %7.3f ms  (n=%zu)\n", name, Pct(login, 0.5), Pct(login, 0.99),
              login.size());
  std::printf("%-4s msg rtt    p50 %7.3f ms  p99 %7.3f ms  (n=%zu)\n", name, Pct(rtt, 0.5), Pct(rtt, 0.99),
              rtt.size());
}

}  // namespace

int main(int argc, char** argv) {
  bool real = false;
  int idle = 0;
  std::string only;
  std::vector<int> nums;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--signalling") {
      real = true;
    } else if (std::string(argv[i]) == "--idle" && i + 1 < argc) {
      idle = std::atoi(argv[++i]);
    } else if (std::string(argv[i]) == "--pairs" && i + 1 < argc) {
      g_pairs = std::max(1, std::atoi(argv[++i]));
    } else if (std::string(argv[i]) == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      nums.push_back(std::atoi(argv[i]));
    }
  }
  const int rounds = nums.size() > 0 ? nums[0] : 300;
  const int burst = nums.size() > 1 ? nums[1] : 5000;
  std::printf("against %s\n", real ? "the real Signalling" : "the fake server");
  const std::pair<Proto, const char*> transports[] = {{Proto::Tcp, "TCP"}, {Proto::Kcp, "KCP"}, {Proto::Ws, "WS"}};
  for (const auto& t : transports) {
    if (!only.empty() && only != t.second) {
      continue;
    }
    if (idle > 0) {
      IdleOne(t.first, t.second, idle, real);
    } else {
      RunOne(t.first, t.second, rounds, burst, real);
    }
  }
  if (idle > 0) {
    return 0;
  }
  for (const auto& kv : g_rates) {
    std::printf("%-4s queued / direct = %.2f (medians)\n", kv.first.c_str(),
                kv.second.Direct > 0 ? kv.second.Queued / kv.second.Direct : 0.0);
  }
  if (g_rates["TCP"].Direct > 0 && g_rates["WS"].Direct > 0) {
    std::printf("WS direct / TCP direct = %.2f (medians)\n", g_rates["WS"].Direct / g_rates["TCP"].Direct);
  }
  return 0;
}
