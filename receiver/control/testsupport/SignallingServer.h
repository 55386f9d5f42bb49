#pragma once
// A real Signalling for a test: its own folder with a configure.xml on free
// loopback ports, started with "-c configure.xml" from that folder, killed
// and started again on the same ports by pid.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "SignallingConfig.h"

class SignallingServer {
public:
    SignallingServer() = default;
    SignallingServer(const SignallingServer&) = delete;
    SignallingServer& operator=(const SignallingServer&) = delete;
    ~SignallingServer()
    {
        kill();
        if (!m_dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
        }
    }

    static std::string binary() { return SIGNALLING_BIN; }

    // The first start writes the configuration; later starts reuse it, so
    // the server comes back on the same ports.
    bool start()
    {
        if (m_dir.empty() && !configure())
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::chdir(m_dir.c_str()) != 0)
                ::_exit(127);
            std::freopen("stdout.txt", "a", stdout);
            ::execl(binary().c_str(), "Signalling", "-c", "configure.xml", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return m_pid > 0 && waitListening(10000);
    }

    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

    uint16_t port() const { return m_ports.udp; }

private:
    bool configure()
    {
        char tmpl[] = "/tmp/rysig-server-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr)
            return false;
        m_dir = tmpl;
        m_ports = sigconf::PickPorts();
        if (m_ports.tcp == 0)
            return false;
        auto keys = sigconf::BaseKeys(m_ports);
        keys["OuterIPv4"] = "127.0.0.1";
        keys["HttpPort"] = std::to_string(m_ports.http);
        keys["HttpAddr"] = "127.0.0.1";
        std::ofstream(m_dir + "/configure.xml") << sigconf::ConfigXml(keys, m_dir, "");
        return true;
    }

    // The TCP listener opens with the others; KCP shares its port number.
    bool waitListening(int ms)
    {
        for (int waited = 0; waited < ms; waited += 50) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = sigconf::Ipv4(INADDR_LOOPBACK, m_ports.tcp);
            const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (ok) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return true;
            }
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string m_dir;
    sigconf::Ports m_ports;
    pid_t m_pid = -1;
};
