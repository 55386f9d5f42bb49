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
#include <map>
#include <string>

#include "SignallingConfig.h"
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
  // Configuration keys set on top of the defaults before the first Start
  // (for instance the wss listener's port and certificate files).
  std::map<std::string, std::string> Extra;

  bool Start() {
    if (Dir.empty()) {
      char tmpl[] = "/tmp/tessel-sig-XXXXXX";
      if (::mkdtemp(tmpl) == nullptr) {
        return false;
      }
      Dir = tmpl;
      // No wss listener unless Extra names one.
      sigconf::Ports ports = sigconf::PickPorts();
      ports.wss = 0;
      if (ports.tcp == 0) {
        return false;
      }
      TcpPort = ports.tcp;
      UdpPort = ports.udp;
      WsPort = ports.ws;
      std::map<std::string, std::string> keys = sigconf::BaseKeys(ports);
      keys["OuterIPv4"] = "127.0.0.1";
      keys["HttpPort"] = std::to_string(ports.http);
      keys["HttpAddr"] = "127.0.0.1";
      for (const auto& kv : Extra) {
        keys[kv.first] = kv.second;
      }
      std::ofstream(Dir + "/configure.xml") << sigconf::ConfigXml(keys, Dir, "");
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
