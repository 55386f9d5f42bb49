#pragma once
// A private redis-server for one test: loopback only, a password, no
// persistence, its own temporary folder. The password is written into a
// configuration file (never onto the command line). Stopped by its pid.
#include <sys/types.h>

#include <cstdint>
#include <string>

class RedisTestServer {
public:
    // port 0: a free loopback port is chosen.
    explicit RedisTestServer(const std::string& password = "t3st-Pa55word-x9", uint16_t port = 0);
    ~RedisTestServer();
    RedisTestServer(const RedisTestServer&) = delete;
    RedisTestServer& operator=(const RedisTestServer&) = delete;

    // Starts the server and waits until it answers; true when it runs.
    bool Start();
    // SIGKILL (hard) or SIGTERM, then waits for the process.
    void Stop(bool hard = false);
    bool Running() const { return m_pid > 0; }

    uint16_t Port() const { return m_port; }
    const std::string& Password() const { return m_password; }

    // A blocking command on a fresh authenticated connection: the reply's
    // integer (for PUBLISH / PUBSUB NUMSUB), or -1.
    long long Publish(const std::string& channel, const std::string& payload) const;
    long long NumSub(const std::string& channel) const;

    // A loopback port that was free a moment ago.
    static uint16_t FreePort();

private:
    bool Ping() const;

    std::string m_password;
    uint16_t m_port;
    std::string m_dir;
    pid_t m_pid = -1;
};
