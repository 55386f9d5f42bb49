#pragma once
// The Signalling process a benchmark run starts for itself: a folder under
// /tmp with a configuration on free loopback ports (store and Redis off),
// standard output in a file, stopped by its pid.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

class BenchServer {
public:
    BenchServer() = default;
    ~BenchServer();
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    // Writes the configuration and starts bin; waits until the TCP, KCP
    // and WebSocket ports answer. Retries with new ports a few times. 0, or
    // -1 with err filled.
    int Start(const std::string& bin, const std::map<std::string, std::string>& keys, std::string& err);
    // SIGTERM, then SIGKILL after timeoutMs; its exit status text.
    std::string Stop(int timeoutMs = 10000);
    bool Running();
    void KeepDir(bool keep) { m_keepDir = keep; }

    pid_t Pid() const { return m_pid; }
    uint16_t TcpPort() const { return m_tcp; }
    uint16_t UdpPort() const { return m_udp; }
    uint16_t WsPort() const { return m_ws; }
    const std::string& Dir() const { return m_dir; }
    std::string Output() const;  // the last part of its standard output

private:
    int Launch(const std::string& bin);
    void PickPorts();
    std::string ConfigText(const std::map<std::string, std::string>& keys) const;
    void KillNow();

    std::string m_dir;
    pid_t m_pid = -1;
    uint16_t m_tcp = 0, m_udp = 0, m_ws = 0, m_wss = 0;
    bool m_keepDir = false;
};

// Figures of a process from /proc: VmHWM and VmRSS in kB (-1 when absent),
// user+system CPU time in clock ticks (-1 when absent).
long ProcPeakRssKb(int pid);
long ProcRssKb(int pid);
long long ProcCpuTicks(int pid);
