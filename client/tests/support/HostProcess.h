#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/ZTime.h"

// The installed host program run in "drive" mode as a child process: its
// commands go to its stdin, every line it prints is collected.
class HostProcess {
public:
  HostProcess() = default;
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool Start(const std::string& program, int netProto, uint16_t port, const std::string& user) {
    ::signal(SIGPIPE, SIG_IGN);  // a host that died must fail the test, not end it
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
      return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    const std::string proto = std::to_string(netProto);
    const std::string portText = std::to_string(port);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execl(program.c_str(), "TesselHost", "drive", proto.c_str(), portText.c_str(), user.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (m_pid < 0) {
      ::close(in[1]);
      ::close(out[0]);
      return false;
    }
    m_toChild = in[1];
    m_fromChild = out[0];
    m_reader = std::thread([this] { ReadLoop(); });
    return WaitLine("READY", 1, 10000);
  }

  bool Send(const std::string& command) {
    const std::string text = command + "\n";
    return m_toChild >= 0 && ::write(m_toChild, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }

  // Lines that begin with prefix.
  std::vector<std::string> Matching(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : Lines()) {
      if (l.compare(0, prefix.size(), prefix) == 0) {
        out.push_back(l);
      }
    }
    return out;
  }
  int CountOf(const std::string& prefix) { return static_cast<int>(Matching(prefix).size()); }

  // Waits until count lines begin with prefix.
  bool WaitLine(const std::string& prefix, int count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      int n = 0;
      for (const auto& l : m_lines) {
        n += l.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
      }
      return n >= count;
    });
  }

  // Everything printed so far, for failure messages.
  std::string Transcript() {
    std::string all;
    for (const auto& l : Lines()) {
      all += l + "\n";
    }
    return all;
  }

  // Asks the host to end; kills it when it does not within timeoutMs.
  // Returns its exit code, or -1 when it had to be killed.
  int Finish(int timeoutMs = 10000) {
    if (m_pid <= 0) {
      return m_exit;
    }
    Send("quit");
    CloseFd(m_toChild);
    const int64_t end = GetSteadyMs() + timeoutMs;
    int status = 0;
    pid_t r = 0;
    while ((r = ::waitpid(m_pid, &status, WNOHANG)) == 0 && GetSteadyMs() < end) {
      SleepMs(20);
    }
    if (r == 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      m_exit = -1;
    } else {
      m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    m_pid = -1;
    if (m_reader.joinable()) {
      m_reader.join();
    }
    CloseFd(m_fromChild);
    return m_exit;
  }

  ~HostProcess() { Finish(2000); }

private:
  static void CloseFd(int& fd) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }

  void ReadLoop() {
    std::string partial;
    char buf[512];
    for (;;) {
      const ssize_t n = ::read(m_fromChild, buf, sizeof(buf));
      if (n <= 0) {
        break;  // the child ended (or was killed)
      }
      partial.append(buf, static_cast<size_t>(n));
      size_t pos;
      while ((pos = partial.find('\n')) != std::string::npos) {
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_lines.push_back(partial.substr(0, pos));
        }
        partial.erase(0, pos + 1);
        m_cond.notify_all();
      }
    }
  }

  pid_t m_pid = -1;
  int m_exit = -1;
  int m_toChild = -1;
  int m_fromChild = -1;
  std::thread m_reader;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<std::string> m_lines;
};
