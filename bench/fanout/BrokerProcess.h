#pragma once
// The peer broker a fan-out run starts for itself (mosquitto or
// nats-server from the system's packages): a folder under /tmp with its
// configuration and log, a free port on 127.0.0.1, stopped by its pid.
#include <sys/types.h>

#include <cstdint>
#include <string>

enum class EBrokerKind { Mosquitto, Nats };

class BrokerProcess {
public:
    BrokerProcess() = default;
    ~BrokerProcess();
    BrokerProcess(const BrokerProcess&) = delete;
    BrokerProcess& operator=(const BrokerProcess&) = delete;

    // Starts bin (empty: the packaged /usr/sbin program) and waits until
    // its port accepts; retries with another port a few times. 0, or -1
    // with err filled.
    int Start(EBrokerKind kind, const std::string& bin, std::string& err);
    // SIGTERM, then SIGKILL after timeoutMs; its exit status text.
    std::string Stop(int timeoutMs = 10000);
    bool Running();

    pid_t Pid() const { return m_pid; }
    uint16_t Port() const { return m_port; }
    const std::string& Dir() const { return m_dir; }
    std::string LogTail() const;

private:
    void KillNow();

    EBrokerKind m_kind = EBrokerKind::Nats;
    std::string m_dir;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
};
