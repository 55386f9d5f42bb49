#pragma once
// A private MariaDB server for tests: its own data directory under /tmp, a
// free loopback port, a user with a password, stopped by its own pid.
//
// One server per test process, started on first use. Each caller asks for
// a fresh database, so cases never see each other's rows.

#include <cstdint>
#include <string>
#include <sys/types.h>

class MariaDbFixture
{
public:
    // The process-wide server, started on the first call; null when it could
    // not be started (the reason is in LastError()).
    static MariaDbFixture* Get();
    static const std::string& LastError();

    ~MariaDbFixture();

    // Creates an empty database that User may use fully; returns its name.
    std::string CreateDatabase();
    // Runs statements as root over the server's socket; 0 on success.
    int RootExec(const std::string& sql, std::string* error = nullptr);
    // Runs a query as root and returns the first column of the first row.
    int RootQueryValue(const std::string& sql, std::string& value);

    const std::string Host = "127.0.0.1";
    uint16_t Port() const { return PortNo; }
    const std::string& User() const { return UserName; }
    const std::string& Password() const { return Pswd; }
    const std::string& Socket() const { return SocketPath; }

    void Stop();

private:
    MariaDbFixture() = default;
    int Start(std::string& error);
    int StartOnce(std::string& error);

    std::string BaseDir;
    std::string SocketPath;
    uint16_t PortNo = 0;
    pid_t Pid = -1;
    std::string UserName = "sigstore";
    std::string Pswd = "Pw-4x'q\"Z";
    unsigned DbCounter = 0;
};
