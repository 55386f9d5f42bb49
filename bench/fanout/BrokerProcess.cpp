#include "BrokerProcess.h"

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

namespace {

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A port the kernel hands out for 127.0.0.1 now (free at that moment).
uint16_t FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a = Loopback(0);
    uint16_t port = 0;
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool Accepts(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a = Loopback(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

std::string ExitText(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace

BrokerProcess::~BrokerProcess()
{
    if (m_pid > 0)
        Stop();
    if (!m_dir.empty()) {
        const std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
    }
}

int BrokerProcess::Start(EBrokerKind kind, const std::string& bin, std::string& err)
{
    m_kind = kind;
    const std::string program =
        !bin.empty() ? bin : (kind == EBrokerKind::Mosquitto ? "/usr/sbin/mosquitto" : "/usr/sbin/nats-server");
    if (access(program.c_str(), X_OK) != 0) {
        err = program + " is not installed (Debian package " +
              (kind == EBrokerKind::Mosquitto ? "mosquitto" : "nats-server") + ")";
        return -1;
    }
    if (m_dir.empty()) {
        char tmpl[] = "/tmp/fanout-broker-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            err = "mkdtemp failed";
            return -1;
        }
        m_dir = tmpl;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = FreePort();
        if (m_port == 0) {
            err = "no free port";
            return -1;
        }
        std::vector<std::string> args{program};
        if (kind == EBrokerKind::Mosquitto) {
            // One listener on loopback, no persistence, no log, Nagle off
            // on the sockets to the clients.
            const std::string conf = m_dir + "/mosquitto.conf";
            std::ofstream f(conf);
            f << "listener " << m_port << " 127.0.0.1\n"
              << "allow_anonymous true\n"
              << "persistence false\n"
              << "set_tcp_nodelay true\n"
              << "log_dest none\n"
              << "user root\n";
            f.close();
            args.insert(args.end(), {"-c", conf});
        } else {
            args.insert(args.end(), {"-a", "127.0.0.1", "-p", std::to_string(m_port)});
        }
        const pid_t pid = fork();
        if (pid < 0) {
            err = "fork failed";
            return -1;
        }
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the benchmark
            const std::string log = m_dir + "/broker.log";
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                close(fd);
            }
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        m_pid = pid;
        for (int i = 0; i < 200; ++i) {
            if (Accepts(m_port))
                return 0;
            if (!Running())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        err = "broker did not accept on port " + std::to_string(m_port) + ": " + LogTail();
        Stop(2000);
    }
    return -1;
}

bool BrokerProcess::Running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_pid = -1;
        return false;
    }
    return r == 0;
}

std::string BrokerProcess::Stop(int timeoutMs)
{
    if (m_pid <= 0)
        return "not running";
    kill(m_pid, SIGTERM);
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_pid = -1;
            return ExitText(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    KillNow();
    return "killed after " + std::to_string(timeoutMs) + " ms";
}

void BrokerProcess::KillNow()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::string BrokerProcess::LogTail() const
{
    std::ifstream f(m_dir + "/broker.log");
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string s = ss.str();
    return s.size() > 2000 ? s.substr(s.size() - 2000) : s;
}
