#include "MariaDbFixture.h"

#include <mysql.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fstream>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
std::string g_lastError;

uint16_t FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    uint16_t port = 0;
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// Starts a program with its output in logPath and no standard input. The
// child dies with us, unless detached: then it has a session of its own and
// outlives the caller (the shared server of a test run).
pid_t Spawn(const std::vector<std::string>& args, const std::string& logPath, bool detached = false)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (detached)
        setsid();
    else
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
    }
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0)
    {
        dup2(in, 0);
        close(in);
    }
    int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0)
    {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    execvp(argv[0], argv.data());
    _exit(127);
}

bool Alive(pid_t pid)
{
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

struct SharedState
{
    pid_t pid = -1;
    uint16_t port = 0;
    std::string socket;
    std::string baseDir;
};

// The state file: pid, port, socket path and folder, one a line.
bool ReadState(const std::string& path, SharedState& st)
{
    std::ifstream in(path);
    long pid = -1;
    unsigned port = 0;
    if (!(in >> pid >> port >> st.socket >> st.baseDir) || pid <= 0 || port == 0 || port > 65535)
        return false;
    st.pid = static_cast<pid_t>(pid);
    st.port = static_cast<uint16_t>(port);
    return true;
}

int RunToEnd(const std::vector<std::string>& args, const std::string& logPath)
{
    pid_t pid = Spawn(args, logPath);
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadTail(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr)
        return std::string();
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    fclose(f);
    if (text.size() > 2000)
        text = text.substr(text.size() - 2000);
    return text;
}

MYSQL* RootConnect(const std::string& socketPath)
{
    MYSQL* h = mysql_init(nullptr);
    if (h == nullptr)
        return nullptr;
    if (mysql_real_connect(h, nullptr, "root", "", nullptr, 0, socketPath.c_str(), CLIENT_MULTI_STATEMENTS) == nullptr)
    {
        mysql_close(h);
        return nullptr;
    }
    return h;
}

std::string Quote(MYSQL* h, const std::string& text)
{
    std::vector<char> buf(text.size() * 2 + 1);
    unsigned long n = mysql_real_escape_string(h, buf.data(), text.data(), text.size());
    return "'" + std::string(buf.data(), n) + "'";
}
} // namespace

const std::string& MariaDbFixture::LastError()
{
    return g_lastError;
}

MariaDbFixture* MariaDbFixture::Get()
{
    static std::mutex mutex;
    static std::unique_ptr<MariaDbFixture> instance;
    static bool tried = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (!tried)
    {
        tried = true;
        std::unique_ptr<MariaDbFixture> f(new MariaDbFixture());
        std::string error;
#ifdef SIGSTORE_MARIADB_STATE
        if (f->Attach(SIGSTORE_MARIADB_STATE))
        {
            instance = std::move(f);
            return instance.get();
        }
#endif
        if (f->Start(error, false) == 0)
            instance = std::move(f);
        else
            g_lastError = error;
    }
    return instance.get();
}

bool MariaDbFixture::Attach(const std::string& statePath)
{
    SharedState st;
    if (!ReadState(statePath, st) || !Alive(st.pid))
        return false;
    MYSQL* h = RootConnect(st.socket);
    if (h == nullptr)
        return false;
    mysql_close(h);
    Pid = st.pid;
    PortNo = st.port;
    SocketPath = st.socket;
    BaseDir = st.baseDir;
    Owned = false;
    return true;
}

int MariaDbFixture::WriteState(const std::string& statePath, std::string& error) const
{
    const std::string tmp = statePath + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << Pid << "\n" << PortNo << "\n" << SocketPath << "\n" << BaseDir << "\n";
        if (!out)
        {
            error = "cannot write " + tmp;
            return -1;
        }
    }
    if (rename(tmp.c_str(), statePath.c_str()) != 0)
    {
        error = "cannot write " + statePath;
        return -1;
    }
    return 0;
}

int MariaDbFixture::StartShared(const std::string& statePath, std::string& error)
{
    // A server left by a run that did not clean up is ended first.
    std::string ignored;
    StopShared(statePath, ignored);
    const size_t slash = statePath.rfind('/');
    if (slash != std::string::npos)
        RunToEnd({"mkdir", "-p", statePath.substr(0, slash)}, "/dev/null");
    MariaDbFixture f;
    if (f.Start(error, true) != 0)
        return -1;
    if (f.WriteState(statePath, error) != 0)
    {
        f.Stop();
        return -1;
    }
    // The server outlives this process.
    f.Pid = -1;
    f.BaseDir.clear();
    return 0;
}

int MariaDbFixture::StopShared(const std::string& statePath, std::string& error)
{
    SharedState st;
    if (!ReadState(statePath, st))
    {
        unlink(statePath.c_str());
        error = "no shared server";
        return 0;
    }
    if (Alive(st.pid))
    {
        kill(st.pid, SIGTERM);
        for (int i = 0; i < 200 && Alive(st.pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (Alive(st.pid))
            kill(st.pid, SIGKILL);
    }
    if (st.baseDir.rfind("/tmp/sigstore-mariadb-", 0) == 0 || st.baseDir.rfind("/dev/shm/sigstore-mariadb-", 0) == 0)
        RunToEnd({"rm", "-rf", st.baseDir}, "/dev/null");
    unlink(statePath.c_str());
    return 0;
}

int MariaDbFixture::DropDatabase(const std::string& name)
{
    return RootExec("DROP DATABASE IF EXISTS " + name + ";");
}

MariaDbFixture::~MariaDbFixture()
{
    Stop();
}

int MariaDbFixture::Start(std::string& error, bool detached)
{
    // In memory where the system offers it: the tests create and drop
    // schemas all the time, and nothing of it needs to reach a disk.
    char shm[] = "/dev/shm/sigstore-mariadb-XXXXXX";
    char tmp[] = "/tmp/sigstore-mariadb-XXXXXX";
    const char* dir = mkdtemp(shm);
    if (dir == nullptr)
        dir = mkdtemp(tmp);
    if (dir == nullptr)
    {
        error = "mkdtemp failed";
        return -1;
    }
    BaseDir = dir;
    SocketPath = BaseDir + "/mysqld.sock";
    std::string installLog = BaseDir + "/install.log";
    // Each server works in its own temporary folder: servers bootstrapping
    // side by side in /tmp clash over the names of their temporary tables.
    RunToEnd({"mkdir", "-p", BaseDir + "/tmp"}, "/dev/null");
    int rc = RunToEnd({"mariadb-install-db", "--no-defaults", "--user=root", "--datadir=" + BaseDir + "/data",
                       "--auth-root-authentication-method=normal", "--skip-test-db",
                       "--tmpdir=" + BaseDir + "/tmp"},
                      installLog);
    if (rc != 0)
    {
        error = "mariadb-install-db failed: " + ReadTail(installLog);
        return -1;
    }
    // A port taken between our probe and the server's bind makes the server
    // exit; try again with another one.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (StartOnce(error, detached) == 0)
            return 0;
    }
    return -1;
}

int MariaDbFixture::StartOnce(std::string& error, bool detached)
{
    PortNo = FreeLoopbackPort();
    if (PortNo == 0)
    {
        error = "no free port";
        return -1;
    }
    std::string errLog = BaseDir + "/error.log";
    Pid = Spawn({"mariadbd", "--no-defaults", "--user=root", "--datadir=" + BaseDir + "/data",
                 "--socket=" + SocketPath, "--port=" + std::to_string(PortNo), "--bind-address=127.0.0.1",
                 "--pid-file=" + BaseDir + "/mysqld.pid", "--log-error=" + errLog, "--skip-name-resolve",
                 "--innodb-buffer-pool-size=16M", "--innodb-log-file-size=16M",
                 "--innodb-flush-log-at-trx-commit=0", "--skip-innodb-doublewrite",
                 "--innodb-flush-method=nosync", "--skip-sync-frm", "--max-connections=800",
                 "--innodb-lock-wait-timeout=10", "--tmpdir=" + BaseDir + "/tmp"},
                BaseDir + "/stdout.log", detached);
    if (Pid < 0)
    {
        error = "fork failed";
        return -1;
    }
    for (int i = 0; i < 600; ++i)
    {
        int status = 0;
        if (waitpid(Pid, &status, WNOHANG) == Pid)
        {
            Pid = -1;
            error = "mariadbd exited: " + ReadTail(errLog);
            return -1;
        }
        MYSQL* h = RootConnect(SocketPath);
        if (h != nullptr)
        {
            std::string sql = "CREATE USER '" + UserName + "'@'127.0.0.1' IDENTIFIED BY " + Quote(h, Pswd) + ";";
            int ok = mysql_query(h, sql.c_str());
            if (ok != 0)
                error = std::string("create user failed: ") + mysql_error(h);
            mysql_close(h);
            if (ok != 0)
            {
                Stop();
                return -1;
            }
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "mariadbd did not answer: " + ReadTail(errLog);
    Stop();
    return -1;
}

void MariaDbFixture::Stop()
{
    if (!Owned)
    {
        // The run's shared server: its clean-up test stops it.
        Pid = -1;
        BaseDir.clear();
        return;
    }
    if (Pid > 0)
    {
        kill(Pid, SIGTERM);
        int status = 0;
        bool gone = false;
        for (int i = 0; i < 200 && !gone; ++i)
        {
            if (waitpid(Pid, &status, WNOHANG) == Pid)
                gone = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!gone)
        {
            kill(Pid, SIGKILL);
            waitpid(Pid, &status, 0);
        }
        Pid = -1;
    }
    if (!BaseDir.empty())
    {
        RunToEnd({"rm", "-rf", BaseDir}, "/dev/null");
        BaseDir.clear();
    }
}

int MariaDbFixture::RootExec(const std::string& sql, std::string* error)
{
    MYSQL* h = RootConnect(SocketPath);
    if (h == nullptr)
    {
        if (error != nullptr)
            *error = "root connect failed";
        return -1;
    }
    int rc = mysql_query(h, sql.c_str());
    if (rc != 0 && error != nullptr)
        *error = mysql_error(h);
    // Drain every result of a multi-statement text.
    while (rc == 0)
    {
        MYSQL_RES* res = mysql_store_result(h);
        if (res != nullptr)
            mysql_free_result(res);
        int next = mysql_next_result(h);
        if (next > 0)
        {
            rc = -1;
            if (error != nullptr)
                *error = mysql_error(h);
        }
        if (next != 0)
            break;
    }
    mysql_close(h);
    return rc == 0 ? 0 : -1;
}

int MariaDbFixture::RootQueryValue(const std::string& sql, std::string& value)
{
    value.clear();
    MYSQL* h = RootConnect(SocketPath);
    if (h == nullptr)
        return -1;
    int rc = -1;
    if (mysql_query(h, sql.c_str()) == 0)
    {
        MYSQL_RES* res = mysql_store_result(h);
        if (res != nullptr)
        {
            MYSQL_ROW row = mysql_fetch_row(res);
            if (row != nullptr && mysql_num_fields(res) > 0)
            {
                unsigned long* len = mysql_fetch_lengths(res);
                if (row[0] != nullptr)
                    value.assign(row[0], len[0]);
                rc = 0;
            }
            mysql_free_result(res);
        }
    }
    mysql_close(h);
    return rc;
}

std::string MariaDbFixture::CreateDatabase()
{
    std::string name = "sigtest_" + std::to_string(getpid()) + "_" + std::to_string(++DbCounter);
    std::string sql = "CREATE DATABASE " + name + ";GRANT ALL PRIVILEGES ON " + name + ".* TO '" + UserName +
                      "'@'127.0.0.1';";
    if (RootExec(sql) != 0)
        return std::string();
    return name;
}
