#pragma once
// One real Signalling process for a test: its own folder with a generated
// configure.xml on free loopback ports, standard output kept in a file, the
// JSON log read back. Stopped with SIGTERM (clean stop) or SIGKILL, by pid.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class SignallingProcess {
public:
    SignallingProcess();
    ~SignallingProcess();
    SignallingProcess(const SignallingProcess&) = delete;
    SignallingProcess& operator=(const SignallingProcess&) = delete;

    // Keys of XMLCONFIG that replace or add to the defaults of the test
    // configuration (IPv4 on, free ports, store and Redis off).
    std::map<std::string, std::string> keys;
    // Extra LOGCONFIG children (the default switches DLTAG_SYSTEM and
    // DLTAG_SERVER on at every level).
    std::string logTags;

    // Sets the keys that have the server publish to and subscribe on the
    // Redis at 127.0.0.1:port with that password.
    void UseRedis(uint16_t port, const std::string& password)
    {
        keys["EnableRedisSub"] = "1";
        keys["EnableRedisPub"] = "1";
        keys["RedisHost"] = "127.0.0.1";
        keys["RedisPort"] = std::to_string(port);
        keys["RedisPswd"] = password;
    }

    // Writes the configuration and starts the program with "-c
    // configure.xml"; waits until its TCP and WebSocket ports accept. Picks
    // new ports and retries when the ports were taken meanwhile.
    bool Start();
    // Starts with exactly these arguments and no waiting.
    bool Launch(const std::vector<std::string>& args, bool writeConfig = true);
    // Waits for the process to end; its exit status (0..255, or 128 + the
    // signal), also when Running already saw it end; -1 on time-out (the
    // process is left running) or when none was started.
    int Wait(int timeoutMs);
    // SIGTERM and wait (SIGKILL after the time-out); the exit status.
    int Stop(int timeoutMs = 10000);
    void Kill();
    bool Running();

    uint16_t TcpPort() const { return m_tcp; }
    uint16_t UdpPort() const { return m_udp; }
    uint16_t WsPort() const { return m_ws; }
    uint16_t PortFor(int transport) const;  // 0 Tcp, 1 Kcp, 2 Ws
    const std::string& Dir() const { return m_dir; }
    pid_t Pid() const { return m_pid; }

    std::string Stdout() const;
    // Every line of every log file, in file order.
    std::vector<std::string> LogLines() const;
    // The ELog text of every log line, in order.
    std::vector<std::string> LogTexts() const;
    // Everything the process wrote: standard output and log files.
    std::string AllOutput() const;

    // The program: VISORRA_SIGNALLING_BIN when set, else this build's.
    static std::string Binary();

private:
    void PickPorts();
    std::string ConfigText() const;

    std::string m_dir;
    pid_t m_pid = -1;
    int m_ended = -1;  // exit status of the process that ended, -1 before
    uint16_t m_tcp = 0, m_udp = 0, m_ws = 0, m_wss = 0;
};

// Where in texts the given sequence appears in order (indices); empty when
// it does not.
std::vector<size_t> FindInOrder(const std::vector<std::string>& texts, const std::vector<std::string>& want);
