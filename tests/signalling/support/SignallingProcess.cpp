#include "SignallingProcess.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <json/json.h>

#include "SignallingConfig.h"

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

int ExitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool CanConnect(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = sigconf::Ipv4(INADDR_LOOPBACK, port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace

SignallingProcess::SignallingProcess()
{
    char tmpl[] = "/tmp/signalling-test-XXXXXX";
    const char* d = mkdtemp(tmpl);
    m_dir = d ? d : "/tmp";
}

SignallingProcess::~SignallingProcess()
{
    Kill();
    if (m_dir.rfind("/tmp/signalling-test-", 0) == 0) {
        const std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
    }
}

std::string SignallingProcess::Binary()
{
    // Another build's program, for running the same checks against it.
    if (const char* other = std::getenv("VISORRA_SIGNALLING_BIN"); other && *other)
        return other;
    return SIGNALLING_BIN;
}

uint16_t SignallingProcess::PortFor(int transport) const
{
    return transport == 0 ? m_tcp : transport == 1 ? m_udp : m_ws;
}

void SignallingProcess::PickPorts()
{
    const sigconf::Ports p = sigconf::PickPorts(INADDR_ANY);
    m_tcp = p.tcp;
    m_udp = p.udp;
    m_ws = p.ws;
    m_wss = p.wss;
}

std::string SignallingProcess::ConfigText() const
{
    std::map<std::string, std::string> k = sigconf::BaseKeys({m_tcp, m_udp, m_ws, m_wss});
    k["NetActiveSvrTimeoutMsec"] = "60000";
    for (const auto& kv : keys)
        k[kv.first] = kv.second;
    return sigconf::ConfigXml(
        k, m_dir,
        "  <DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_WARN=\"1\" DLLV_ERROR=\"1\" DLLV_DEBUG=\"1\"/>\n"
        "  <DLTAG_SERVER DLLV_INFO=\"1\" DLLV_WARN=\"1\" DLLV_ERROR=\"1\" DLLV_DEBUG=\"1\"/>\n" +
            logTags);
}

bool SignallingProcess::Launch(const std::vector<std::string>& args, bool writeConfig)
{
    if (m_tcp == 0)
        PickPorts();
    if (writeConfig) {
        std::ofstream f(m_dir + "/configure.xml");
        f << ConfigText();
    }
    const std::string out = m_dir + "/stdout.txt";
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (chdir(m_dir.c_str()) != 0)
            _exit(126);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        std::vector<char*> argv;
        const std::string bin = Binary();
        argv.push_back(const_cast<char*>(bin.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    m_pid = pid;
    m_ended = -1;
    return true;
}

bool SignallingProcess::Start()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0)
            PickPorts();
        if (!Launch({"-c", "configure.xml"}))
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (!Running())
                break;
            if (CanConnect(m_tcp) && CanConnect(m_ws))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Kill();
    }
    return false;
}

bool SignallingProcess::Running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        m_ended = ExitStatus(status);
        return false;
    }
    return true;
}

int SignallingProcess::Wait(int timeoutMs)
{
    if (m_pid <= 0)
        return m_ended;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_pid = -1;
            m_ended = ExitStatus(status);
            return m_ended;
        }
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int SignallingProcess::Stop(int timeoutMs)
{
    if (m_pid <= 0)
        return -1;
    kill(m_pid, SIGTERM);
    const int rc = Wait(timeoutMs);
    if (rc < 0)
        Kill();
    return rc;
}

void SignallingProcess::Kill()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::string SignallingProcess::Stdout() const
{
    return ReadAll(m_dir + "/stdout.txt");
}

std::vector<std::string> SignallingProcess::LogLines() const
{
    std::vector<std::string> names;
    if (DIR* d = opendir((m_dir + "/log").c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> lines;
    for (const auto& n : names) {
        std::istringstream in(ReadAll(m_dir + "/log/" + n));
        std::string line;
        while (std::getline(in, line))
            if (!line.empty())
                lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> SignallingProcess::LogTexts() const
{
    std::vector<std::string> texts;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    for (const auto& line : LogLines()) {
        Json::Value v;
        std::string err;
        if (r->parse(line.data(), line.data() + line.size(), &v, &err) && v.isObject())
            texts.push_back(v.get("ELog", "").asString());
    }
    return texts;
}

std::string SignallingProcess::AllOutput() const
{
    std::string all = Stdout();
    for (const auto& l : LogLines())
        all += l + "\n";
    return all;
}

std::vector<size_t> FindInOrder(const std::vector<std::string>& texts, const std::vector<std::string>& want)
{
    std::vector<size_t> at;
    size_t i = 0;
    for (const auto& w : want) {
        while (i < texts.size() && texts[i] != w)
            ++i;
        if (i == texts.size())
            return {};
        at.push_back(i++);
    }
    return at;
}
