#pragma once
// A private MariaDB server for tests: its own data directory under /tmp, a
// free loopback port, a user with a password, stopped by its own pid.
//
// Under CTest one server serves the whole run: a set-up test starts it and
// leaves its address in a state file, every test process uses it, and a
// clean-up test stops it. A process that finds no such server (a test run
// by hand) starts one of its own on first use. Each case asks for a fresh
// database, dropped again at its end, so cases never see each other's rows.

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

    // The shared server of a test run, described in the file at statePath:
    // started detached from the calling process, or stopped and its folder
    // removed. 0 on success.
    static int StartShared(const std::string& statePath, std::string& error);
    static int StopShared(const std::string& statePath, std::string& error);
    // Drops a database made by CreateDatabase.
    int DropDatabase(const std::string& name);

private:
    MariaDbFixture() = default;
    int Start(std::string& error, bool detached);
    int StartOnce(std::string& error, bool detached);
    // Uses the shared server described at statePath when it answers.
    bool Attach(const std::string& statePath);
    int WriteState(const std::string& statePath, std::string& error) const;

    std::string BaseDir;
    std::string SocketPath;
    uint16_t PortNo = 0;
    pid_t Pid = -1;
    std::string UserName = "sigstore";
    std::string Pswd = "Pw-4x'q\"Z";
    unsigned DbCounter = 0;
    bool Owned = true;  // this process started the server and stops it
};
