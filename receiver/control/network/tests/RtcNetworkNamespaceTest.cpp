// The real network watch on Linux, in two network namespaces made here
// (a veth pair, 10.201.0.0/24, a default route in the first): the adapter
// list sees the veth, and removing and restoring the default route gives
// one disconnect and then one connect. Needs root and iproute2's "ip".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Runs a program with arguments (no shell); its exit status, -1 when it
// could not run.
int run(const std::vector<std::string>& args)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The probe program under "ip netns exec", talked to through pipes.
class Probe {
public:
    ~Probe()
    {
        if (m_pid > 0) {
            send("quit");
            for (int i = 0; i < 100 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
                ::usleep(20000);
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_in >= 0)
            ::close(m_in);
        if (m_out >= 0)
            ::close(m_out);
    }

    bool start(const std::string& ns)
    {
        ::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execlp("ip", "ip", "netns", "exec", ns.c_str(), NET_PROBE, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        return m_pid > 0;
    }

    void send(const std::string& line)
    {
        const std::string text = line + "\n";
        if (m_in >= 0 && ::write(m_in, text.data(), text.size()) < 0)
            ADD_FAILURE() << "probe gone";
    }

    // Reads lines until one starts with prefix; false after ms.
    bool waitLine(const std::string& prefix, int ms, std::string* found = nullptr)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            for (size_t i = m_seen; i < m_lines.size(); ++i) {
                if (m_lines[i].rfind(prefix, 0) == 0) {
                    m_seen = i + 1;
                    if (found != nullptr)
                        *found = m_lines[i];
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count())))
                return false;
        }
    }

    // The adapter lines of one "list".
    std::vector<std::string> list()
    {
        send("list");
        const size_t from = m_lines.size();
        std::vector<std::string> out;
        if (!waitLine("END", 5000)) {
            ADD_FAILURE() << "no answer to list";
            return out;
        }
        for (size_t i = from; i < m_lines.size(); ++i)
            if (m_lines[i].rfind("ADAPTER ", 0) == 0)
                out.push_back(m_lines[i].substr(8));
        return out;
    }

    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& l : m_lines)
            n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    void drain(int ms)
    {
        while (readSome(ms)) {
        }
    }

private:
    bool readSome(int ms)
    {
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n <= 0)
            return false;
        m_partial.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = m_partial.find('\n')) != std::string::npos) {
            m_lines.push_back(m_partial.substr(0, nl));
            m_partial.erase(0, nl + 1);
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_partial;
    std::vector<std::string> m_lines;
    size_t m_seen = 0;
};

class NetworkNamespace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::geteuid(), 0u) << "network namespaces need root";
        ASSERT_EQ(run({"ip", "-V"}), 0) << "iproute2's ip is not installed";
        const std::string id = std::to_string(::getpid());
        nsA = "rxn" + id + "a";
        nsB = "rxn" + id + "b";
        vethA = "rxv" + id + "a";
        vethB = "rxv" + id + "b";
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "netns", "add", nsA},
            {"ip", "netns", "add", nsB},
            {"ip", "link", "add", vethA, "type", "veth", "peer", "name", vethB},
            {"ip", "link", "set", vethA, "netns", nsA},
            {"ip", "link", "set", vethB, "netns", nsB},
            {"ip", "-n", nsA, "link", "set", vethA, "address", "02:1a:2b:3c:4d:5e"},
            {"ip", "-n", nsA, "addr", "add", "10.201.0.1/24", "brd", "+", "dev", vethA},
            {"ip", "-n", nsB, "addr", "add", "10.201.0.2/24", "brd", "+", "dev", vethB},
            {"ip", "-n", nsA, "link", "set", "lo", "up"},
            {"ip", "-n", nsB, "link", "set", "lo", "up"},
            {"ip", "-n", nsA, "link", "set", vethA, "up"},
            {"ip", "-n", nsB, "link", "set", vethB, "up"},
            {"ip", "-n", nsA, "route", "add", "default", "via", "10.201.0.2", "dev", vethA},
        };
        made = true;
        for (const auto& s : steps)
            ASSERT_EQ(run(s), 0) << s[1] << " " << s[2] << " " << s[3] << " ... failed";
    }

    void TearDown() override
    {
        if (made) {
            // Deleting the namespaces also removes the veth pair.
            run({"ip", "netns", "del", nsA});
            run({"ip", "netns", "del", nsB});
        }
    }

    // The veth reaches "up" once both ends are up; wait for the list to show it.
    std::vector<std::string> listWhenUp(Probe& probe)
    {
        std::vector<std::string> got;
        for (int i = 0; i < 50; ++i) {
            got = probe.list();
            if (!got.empty())
                break;
            ::usleep(100000);
        }
        return got;
    }

    bool made = false;
    std::string nsA, nsB, vethA, vethB;
};

TEST_F(NetworkNamespace, VethIsListedAndRouteChangesAreEvents)
{
    Probe probe;
    ASSERT_TRUE(probe.start(nsA));
    std::string ready;
    ASSERT_TRUE(probe.waitLine("READY", 10000, &ready)) << "the probe did not start";
    EXPECT_EQ(ready, "READY watching=1");

    const std::string veth = "10.201.0.1|02:1A:2B:3C:4D:5E|0|" + vethA + "|" + vethA;
    EXPECT_EQ(listWhenUp(probe), (std::vector<std::string>{veth}));
    probe.drain(300);  // notices of the set-up itself, if any came late
    const int connectsBefore = probe.count("EVENT connect");
    const int disconnectsBefore = probe.count("EVENT disconnect");

    ASSERT_EQ(run({"ip", "-n", nsA, "route", "del", "default"}), 0);
    std::string line;
    ASSERT_TRUE(probe.waitLine("EVENT disconnect", 5000, &line));
    EXPECT_EQ(line.size(), std::string("EVENT disconnect ").size() + 38) << line;
    EXPECT_EQ(line[17], '{');
    EXPECT_TRUE(probe.list().empty()) << "no default route, no usable adapter";

    ASSERT_EQ(run({"ip", "-n", nsA, "route", "add", "default", "via", "10.201.0.2", "dev", vethA}), 0);
    ASSERT_TRUE(probe.waitLine("EVENT connect", 5000, &line));
    EXPECT_EQ(probe.list(), (std::vector<std::string>{veth}));

    probe.drain(500);
    EXPECT_EQ(probe.count("EVENT disconnect") - disconnectsBefore, 1);
    EXPECT_EQ(probe.count("EVENT connect") - connectsBefore, 1);
}

TEST_F(NetworkNamespace, LosingTheLastAddressIsADisconnect)
{
    Probe probe;
    ASSERT_TRUE(probe.start(nsA));
    ASSERT_TRUE(probe.waitLine("READY", 10000));
    ASSERT_FALSE(listWhenUp(probe).empty());
    probe.drain(300);
    const int disconnectsBefore = probe.count("EVENT disconnect");

    ASSERT_EQ(run({"ip", "-n", nsA, "addr", "del", "10.201.0.1/24", "dev", vethA}), 0);
    ASSERT_TRUE(probe.waitLine("EVENT disconnect", 5000));
    EXPECT_TRUE(probe.list().empty());
    probe.drain(500);
    EXPECT_EQ(probe.count("EVENT disconnect") - disconnectsBefore, 1) << "the address and its route go: told once";
}

}  // namespace
