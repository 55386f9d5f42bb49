// Our KCP against kcp-go (Debian's golang-github-xtaci-kcp-dev), over
// loopback UDP, with loss injected on our side in both directions. The Go
// peer (gopeer/peer.go) is built at test time in GOPATH mode.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kcp/CKcpSession.h"

using kcp::CKcpSession;

namespace {

std::string g_peerPath;

uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class GoPeerEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/kcp-gopeer-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    const std::string go = access("/usr/bin/go", X_OK) == 0 ? "/usr/bin/go" : "go";
    const std::string cmd = "cd " + dir_ + " && GOPATH=/usr/share/gocode GO111MODULE=off GOFLAGS= GOCACHE=" + dir_ +
                            "/cache HOME=" + dir_ + " " + go + " build -o " + dir_ + "/peer " KCP_GO_PEER_DIR
                            "/peer.go > " + dir_ + "/build.log 2>&1";
    const int rc = std::system(cmd.c_str());
    if (rc != 0) {
      std::string log;
      if (FILE* f = std::fopen((dir_ + "/build.log").c_str(), "r")) {
        char b[512];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0) log.append(b, n);
        std::fclose(f);
      }
      FAIL() << "building the kcp-go peer failed (golang-go and golang-github-xtaci-kcp-dev are in "
                "scripts/packages.txt):\n"
             << log;
    }
    g_peerPath = dir_ + "/peer";
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }

 private:
  std::string dir_;
};

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new GoPeerEnv);

// The Go peer as a child process; its stdin is our pipe, closing it ends it.
class Child {
 public:
  bool Start(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(g_peerPath.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    return true;
  }
  // One line of the child's output, waiting at most timeoutMs.
  std::string ReadLine(int timeoutMs) {
    std::string line;
    const uint32_t end = NowMs() + static_cast<uint32_t>(timeoutMs);
    while (static_cast<int32_t>(end - NowMs()) > 0) {
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char c;
      if (read(stdout_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  ~Child() {
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
    if (pid_ > 0) {
      for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        usleep(20000);
      }
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

std::vector<uint8_t> Greeting(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + 3) % 251);
  return b;
}

// Our end of the conversation: one UDP socket, one session, lossy both ways.
class OurEnd {
 public:
  explicit OurEnd(double loss) : loss_(loss), rng_(12345) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~OurEnd() {
    if (session_ != nullptr) CKcpSession::Release(session_);
    close(fd_);
  }
  uint16_t Port() const {
    sockaddr_in a{};
    socklen_t l = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
    return ntohs(a.sin_port);
  }
  void SetPeerPort(uint16_t port) {
    peer_.sin_family = AF_INET;
    peer_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer_.sin_port = htons(port);
    havePeer_ = true;
  }
  void Open(uint32_t conv) {
    session_ = CKcpSession::Create(conv, this);
    session_->SetOutput(&OurEnd::Output);
    session_->SetMtu(1400);
    session_->NoDelay(1, 10, 2, 1);
    session_->WndSize(128, 128);
    session_->SetStream(true);
  }
  // Reads one datagram without passing it to the session (used to learn the
  // dialling peer's address and conv).
  bool PeekFirst(uint32_t& conv, int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    uint8_t b[4];
    sockaddr_in from{};
    socklen_t l = sizeof from;
    if (recvfrom(fd_, b, sizeof b, MSG_PEEK, reinterpret_cast<sockaddr*>(&from), &l) < 4) return false;
    conv = static_cast<uint32_t>(b[0]) | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    peer_ = from;
    havePeer_ = true;
    return true;
  }

  // Sends `mine` and collects what comes back until `expectBack` bytes
  // arrived or the time runs out.
  std::vector<uint8_t> Exchange(const std::vector<uint8_t>& mine, size_t expectBack, uint32_t limitMs) {
    std::vector<uint8_t> got;
    std::vector<char> buf(65536);
    size_t sent = 0;
    const uint32_t end = NowMs() + limitMs;
    while (got.size() < expectBack && static_cast<int32_t>(end - NowMs()) > 0) {
      while (sent < mine.size() && session_->WaitSnd() < 256) {
        const size_t n = std::min<size_t>(3000, mine.size() - sent);
        session_->Send(reinterpret_cast<const char*>(mine.data() + sent), static_cast<int>(n));
        sent += n;
      }
      const uint32_t now = NowMs();
      const uint32_t next = session_->Check(now);
      const int wait = static_cast<int>(std::min<uint32_t>(next - now, 10));
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, wait);
      for (;;) {
        sockaddr_in from{};
        socklen_t l = sizeof from;
        const ssize_t n = recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &l);
        if (n <= 0) break;
        ++received_;
        if (Drop()) continue;
        session_->Input(buf.data(), static_cast<long>(n));
      }
      for (;;) {
        const int n = session_->Recv(buf.data(), static_cast<int>(buf.size()));
        if (n <= 0) break;
        got.insert(got.end(), buf.data(), buf.data() + n);
      }
      session_->Update(NowMs());
    }
    return got;
  }
  uint64_t Received() const { return received_; }
  uint64_t Dropped() const { return dropped_; }

 private:
  bool Drop() {
    if (std::uniform_real_distribution<double>(0, 1)(rng_) < loss_) {
      ++dropped_;
      return true;
    }
    return false;
  }
  static int Output(const char* data, int len, CKcpSession*, void* user) {
    auto* self = static_cast<OurEnd*>(user);
    if (!self->havePeer_ || self->Drop()) return 0;
    sendto(self->fd_, data, static_cast<size_t>(len), 0, reinterpret_cast<sockaddr*>(&self->peer_), sizeof self->peer_);
    return 0;
  }

  int fd_ = -1;
  double loss_;
  std::mt19937 rng_;
  sockaddr_in peer_{};
  bool havePeer_ = false;
  CKcpSession* session_ = nullptr;
  uint64_t received_ = 0;
  uint64_t dropped_ = 0;
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> b(n);
  std::mt19937 r(99);
  for (auto& x : b) x = static_cast<uint8_t>(r());
  return b;
}

void CheckReply(const std::vector<uint8_t>& got, size_t hello, const std::vector<uint8_t>& mine) {
  ASSERT_EQ(got.size(), hello + mine.size());
  const std::vector<uint8_t> greet = Greeting(hello);
  ASSERT_TRUE(std::equal(greet.begin(), greet.end(), got.begin())) << "the peer's own bytes arrive intact";
  for (size_t i = 0; i < mine.size(); ++i) {
    ASSERT_EQ(got[hello + i], static_cast<uint8_t>(mine[i] ^ 0x5A)) << "at byte " << i;
  }
}

TEST(KcpInterop, WeDialKcpGoWithLoss) {
  ASSERT_FALSE(g_peerPath.empty());
  Child peer;
  const size_t hello = 200000;
  ASSERT_TRUE(peer.Start({"-listen", "-hello", std::to_string(hello)}));
  const std::string line = peer.ReadLine(10000);
  ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
  OurEnd us(0.10);
  us.SetPeerPort(static_cast<uint16_t>(std::stoi(line.substr(5))));
  us.Open(0x0BADF00D);
  const std::vector<uint8_t> mine = Pattern(300000);
  const std::vector<uint8_t> got = us.Exchange(mine, hello + mine.size(), 60000);
  CheckReply(got, hello, mine);
  EXPECT_GT(us.Dropped(), 0u);
}

TEST(KcpInterop, KcpGoDialsUsWithLoss) {
  ASSERT_FALSE(g_peerPath.empty());
  OurEnd us(0.10);
  Child peer;
  const size_t hello = 150000;
  ASSERT_TRUE(peer.Start({"-dial", "127.0.0.1:" + std::to_string(us.Port()), "-hello", std::to_string(hello)}));
  const std::string line = peer.ReadLine(10000);
  ASSERT_EQ(line.rfind("CONV ", 0), 0u) << line;
  const uint32_t conv = static_cast<uint32_t>(std::stoul(line.substr(5)));
  uint32_t leading = 0;
  ASSERT_TRUE(us.PeekFirst(leading, 5000));
  EXPECT_EQ(leading, conv) << "a segment begins with its conv";
  us.Open(conv);
  const std::vector<uint8_t> mine = Pattern(250000);
  const std::vector<uint8_t> got = us.Exchange(mine, hello + mine.size(), 60000);
  CheckReply(got, hello, mine);
  EXPECT_GT(us.Dropped(), 0u);
}

}  // namespace
