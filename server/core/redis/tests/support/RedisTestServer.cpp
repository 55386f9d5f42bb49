#include "support/RedisTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <hiredis/hiredis.h>

namespace {
redisContext* ConnectAuth(uint16_t port, const std::string& password)
{
    timeval tv{1, 0};
    redisContext* c = redisConnectWithTimeout("127.0.0.1", port, tv);
    if (!c || c->err) {
        if (c)
            redisFree(c);
        return nullptr;
    }
    if (!password.empty()) {
        auto* r = static_cast<redisReply*>(redisCommand(c, "AUTH %b", password.data(), password.size()));
        const bool ok = r && r->type == REDIS_REPLY_STATUS;
        if (r)
            freeReplyObject(r);
        if (!ok) {
            redisFree(c);
            return nullptr;
        }
    }
    return c;
}
}  // namespace

RedisTestServer::RedisTestServer(const std::string& password, uint16_t port)
    : m_password(password), m_port(port ? port : FreePort())
{
    char tmpl[] = "/tmp/redis-test-XXXXXX";
    const char* d = mkdtemp(tmpl);
    m_dir = d ? d : "/tmp";
}

RedisTestServer::~RedisTestServer()
{
    Stop(true);
    if (m_dir != "/tmp") {
        std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
    }
}

uint16_t RedisTestServer::FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof(a);
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

bool RedisTestServer::Start()
{
    if (m_pid > 0)
        return true;
    const std::string conf = m_dir + "/redis.conf";
    {
        std::ofstream f(conf);
        f << "bind 127.0.0.1\n"
          << "port " << m_port << "\n"
          << "protected-mode yes\n"
          << "daemonize no\n"
          << "save \"\"\n"
          << "appendonly no\n"
          << "dir " << m_dir << "\n"
          << "logfile " << m_dir << "/redis.log\n";
        if (!m_password.empty())
            f << "requirepass " << m_password << "\n";
    }
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The server must not outlive a test process that dies.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execlp("redis-server", "redis-server", conf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    m_pid = pid;
    for (int i = 0; i < 200; ++i) {
        if (Ping())
            return true;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    Stop(true);
    return false;
}

void RedisTestServer::Stop(bool hard)
{
    if (m_pid <= 0)
        return;
    kill(m_pid, hard ? SIGKILL : SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

bool RedisTestServer::Ping() const
{
    redisContext* c = ConnectAuth(m_port, m_password);
    if (!c)
        return false;
    auto* r = static_cast<redisReply*>(redisCommand(c, "PING"));
    const bool ok = r && r->type == REDIS_REPLY_STATUS;
    if (r)
        freeReplyObject(r);
    redisFree(c);
    return ok;
}

long long RedisTestServer::Publish(const std::string& channel, const std::string& payload) const
{
    redisContext* c = ConnectAuth(m_port, m_password);
    if (!c)
        return -1;
    auto* r = static_cast<redisReply*>(
        redisCommand(c, "PUBLISH %b %b", channel.data(), channel.size(), payload.data(), payload.size()));
    long long n = r && r->type == REDIS_REPLY_INTEGER ? r->integer : -1;
    if (r)
        freeReplyObject(r);
    redisFree(c);
    return n;
}

long long RedisTestServer::NumSub(const std::string& channel) const
{
    redisContext* c = ConnectAuth(m_port, m_password);
    if (!c)
        return -1;
    auto* r = static_cast<redisReply*>(redisCommand(c, "PUBSUB NUMSUB %b", channel.data(), channel.size()));
    long long n = -1;
    if (r && r->type == REDIS_REPLY_ARRAY && r->elements == 2 && r->element[1]->type == REDIS_REPLY_INTEGER)
        n = r->element[1]->integer;
    if (r)
        freeReplyObject(r);
    redisFree(c);
    return n;
}
