#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/ZTime.h"

// The real signalling server, started in a temporary folder on free
// loopback ports and stopped by its pid.
class SignallingProcess {
public:
  static std::string Binary() { return std::string(TESSEL_BIN_DIR) + "/Signalling"; }
  static bool Available() { return std::filesystem::exists(Binary()); }

  uint16_t TcpPort = 0;
  uint16_t UdpPort = 0;
  uint16_t WsPort = 0;

  bool Start() {
    if (Dir.empty()) {
      char tmpl[] = "/tmp/tessel-sig-XXXXXX";
      if (::mkdtemp(tmpl) == nullptr) {
        return false;
      }
      Dir = tmpl;
      TcpPort = FreePort(SOCK_STREAM);
      UdpPort = FreePort(SOCK_DGRAM);
      WsPort = FreePort(SOCK_STREAM);
      const uint16_t other = FreePort(SOCK_STREAM);
      std::ofstream conf(Dir + "/configure.xml");
      conf << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XMLCONFIG>\n"
           << "<EnableIPv4>1</EnableIPv4>\n<EnableIPv6>0</EnableIPv6>\n"
           << "<InnerIPv4>127.0.0.1</InnerIPv4>\n<OuterIPv4>127.0.0.1</OuterIPv4>\n"
           << "<SignalUdpPort>" << UdpPort << "</SignalUdpPort>\n"
           << "<SignalTcpPort>" << TcpPort << "</SignalTcpPort>\n"
           << "<SignalWSPort>" << WsPort << "</SignalWSPort>\n"
           << "<SignalWSSPort>0</SignalWSSPort>\n"
           << "<HttpPort>" << other << "</HttpPort>\n<HttpAddr>127.0.0.1</HttpAddr>\n"
           << "<EnableRedisSub>0</EnableRedisSub>\n<EnableRedisPub>0</EnableRedisPub>\n"
           << "<EnableDBEngine>0</EnableDBEngine>\n"
           << "</XMLCONFIG>\n";
    }
    Pid = ::fork();
    if (Pid == 0) {
      if (::chdir(Dir.c_str()) != 0) {
        ::_exit(127);
      }
      ::execl(Binary().c_str(), "Signalling", "-c", "configure.xml", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return Pid > 0 && WaitListening(10000);
  }

  void Stop() {
    if (Pid > 0) {
      ::kill(Pid, SIGKILL);
      int status = 0;
      ::waitpid(Pid, &status, 0);
      Pid = -1;
    }
  }

  ~SignallingProcess() {
    Stop();
    if (!Dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(Dir, ec);
    }
  }

private:
  static uint16_t FreePort(int type) {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }

  bool WaitListening(int ms) {
    for (int i = 0; i < ms / 50; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(TcpPort);
      const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
      ::close(fd);
      if (ok) {
        SleepMs(200);  // the other engines start beside the TCP one
        return true;
      }
      SleepMs(50);
    }
    return false;
  }

  std::string Dir;
  pid_t Pid = -1;
};
