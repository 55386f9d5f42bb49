// Tessel round trips (login, message -> ack) and messages per second through
// one client, over KCP, TCP and ws, against the local fake server or, with
// --signalling, against the real Signalling of the build (started on free
// loopback ports, stopped by its pid).
//   TesselBench [rounds=300] [burst=5000] [--signalling]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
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

void RunOne(Proto proto, const char* name, int rounds, int burst, bool real) {
  FakeSigServer fake(proto);
  SignallingProcess sig;
  uint16_t port = 0;
  if (real) {
    if (!sig.Start()) {
      std::printf("%s: Signalling (%s) failed to start\n", name, SignallingProcess::Binary().c_str());
      return;
    }
    port = proto == Proto::Kcp ? sig.UdpPort : proto == Proto::Tcp ? sig.TcpPort : sig.WsPort;
  } else {
    if (fake.Start() != 0) {
      std::printf("%s: server failed\n", name);
      return;
    }
    port = fake.Port();
  }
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

  // Throughput: a burst of messages, direct and queued, until every ack is back.
  for (bool direct : {true, false}) {
    const int before = h.Cb.CountOf("MessageAck");
    const double t0 = NowUs();
    for (int i = 0; i < burst; ++i) {
      h.Send("nobody", "b" + std::to_string(i), direct);
    }
    const bool done = h.Cb.WaitFor("MessageAck", before + burst, 60000);
    const double secs = (NowUs() - t0) / 1e6;
    std::printf("%-4s burst %-6s %6d msgs in %7.3f s = %9.0f msg/s%s\n", name, direct ? "direct" : "queued", burst,
                secs, burst / secs, done ? "" : " (incomplete)");
  }
  std::printf("%-4s login rtt  p50 %7.3f ms  p99 %7.3f ms  (n=%zu)\n", name, Pct(login, 0.5), Pct(login, 0.99),
              login.size());
  std::printf("%-4s msg rtt    p50 %7.3f ms  p99 %7.3f ms  (n=%zu)\n", name, Pct(rtt, 0.5), Pct(rtt, 0.99),
              rtt.size());
}

}  // namespace

int main(int argc, char** argv) {
  bool real = false;
  std::vector<int> nums;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--signalling") {
      real = true;
    } else {
      nums.push_back(std::atoi(argv[i]));
    }
  }
  const int rounds = nums.size() > 0 ? nums[0] : 300;
  const int burst = nums.size() > 1 ? nums[1] : 5000;
  std::printf("against %s\n", real ? "the real Signalling" : "the fake server");
  RunOne(Proto::Tcp, "TCP", rounds, burst, real);
  RunOne(Proto::Kcp, "KCP", rounds, burst, real);
  RunOne(Proto::Ws, "WS", rounds, burst, real);
  return 0;
}
