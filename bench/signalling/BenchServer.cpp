#include "BenchServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "SignallingConfig.h"

namespace {

bool Accepts(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a = sigconf::Ipv4(INADDR_LOOPBACK, port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The UDP port is taken when binding it fails.
bool UdpTaken(uint16_t port)
{
    return !sigconf::Bindable(SOCK_DGRAM, port);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

long StatusField(int pid, const char* name)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t n = std::strlen(name);
    while (std::getline(f, line))
        if (line.compare(0, n, name) == 0)
            return std::atol(line.c_str() + n);
    return -1;
}

}  // namespace

long ProcPeakRssKb(int pid)
{
    return StatusField(pid, "VmHWM:");
}

long ProcRssKb(int pid)
{
    return StatusField(pid, "VmRSS:");
}

long long ProcCpuTicks(int pid)
{
    const std::string s = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = s.rfind(')');  // the name may hold spaces
    if (close == std::string::npos)
        return -1;
    std::istringstream in(s.substr(close + 2));
    std::string f;
    long long utime = -1, stime = -1;
    // Fields after the name start at field 3 (state); utime is 14, stime 15.
    for (int field = 3; field <= 15 && (in >> f); ++field) {
        if (field == 14)
            utime = std::atoll(f.c_str());
        if (field == 15)
            stime = std::atoll(f.c_str());
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

BenchServer::~BenchServer()
{
    KillNow();
    if (!m_keepDir && m_dir.rfind("/tmp/sigbench-", 0) == 0) {
        const std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
    }
}

void BenchServer::PickPorts()
{
    const sigconf::Ports p = sigconf::PickPorts();
    m_tcp = p.tcp;
    m_udp = p.udp;
    m_ws = p.ws;
    m_wss = p.wss;
}

std::string BenchServer::ConfigText(const std::map<std::string, std::string>& extra) const
{
    std::map<std::string, std::string> k = sigconf::BaseKeys({m_tcp, m_udp, m_ws, m_wss});
    for (const auto& kv : extra)
        k[kv.first] = kv.second;
    return sigconf::ConfigXml(k, m_dir,
                              "  <DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_WARN=\"1\" DLLV_ERROR=\"1\"/>\n"
                              "  <DLTAG_SERVER DLLV_INFO=\"1\" DLLV_WARN=\"1\" DLLV_ERROR=\"1\"/>\n");
}

int BenchServer::Launch(const std::string& bin)
{
    const std::string out = m_dir + "/stdout.txt";
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (chdir(m_dir.c_str()) != 0)
            _exit(126);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        const char* argv[] = {bin.c_str(), "-c", "configure.xml", nullptr};
        execv(bin.c_str(), const_cast<char* const*>(argv));
        _exit(127);
    }
    m_pid = pid;
    return 0;
}

int BenchServer::Start(const std::string& bin, const std::map<std::string, std::string>& keys, std::string& err)
{
    if (access(bin.c_str(), X_OK) != 0) {
        err = "no Signalling program at " + bin + " (build the target or pass --server-bin)";
        return -1;
    }
    if (m_dir.empty()) {
        char tmpl[] = "/tmp/sigbench-XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (d == nullptr) {
            err = "cannot create a folder under /tmp";
            return -1;
        }
        m_dir = d;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        PickPorts();
        if (m_tcp == 0 || m_ws == 0) {
            err = "no free loopback ports";
            continue;
        }
        {
            std::ofstream f(m_dir + "/configure.xml");
            f << ConfigText(keys);
        }
        if (Launch(bin) != 0) {
            err = "fork failed";
            return -1;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < end && Running()) {
            if (Accepts(m_tcp) && Accepts(m_ws) && UdpTaken(m_udp))
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        err = Running() ? "the server's ports did not open" : "the server ended at start: " + Output();
        KillNow();
    }
    return -1;
}

bool BenchServer::Running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

std::string BenchServer::Stop(int timeoutMs)
{
    if (m_pid <= 0)
        return "not running";
    kill(m_pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            if (WIFEXITED(status))
                return "exit " + std::to_string(WEXITSTATUS(status));
            return "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        }
        if (std::chrono::steady_clock::now() >= end) {
            KillNow();
            return "killed after time-out";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void BenchServer::KillNow()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::string BenchServer::Output() const
{
    std::string s = ReadFile(m_dir + "/stdout.txt");
    if (s.size() > 2000)
        s = s.substr(s.size() - 2000);
    return s;
}
