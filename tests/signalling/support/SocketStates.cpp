#include "SocketStates.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace sigtest {

namespace {

constexpr int kCloseWait = 0x08;

// -1 when the file is missing.
int CountIn(const char* path, uint16_t port)
{
    std::ifstream in(path);
    if (!in)
        return -1;
    std::string line;
    std::getline(in, line);  // the heading
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state;
        if (!(f >> slot >> local >> remote >> state))
            continue;
        const size_t colon = local.rfind(':');
        if (colon == std::string::npos)
            continue;
        const unsigned long p = std::stoul(local.substr(colon + 1), nullptr, 16);
        const unsigned long st = std::stoul(state, nullptr, 16);
        if (p == port && static_cast<int>(st) == kCloseWait)
            ++n;
    }
    return n;
}

}  // namespace

int CloseWaitCount(uint16_t localPort)
{
    const int v4 = CountIn("/proc/net/tcp", localPort);
    const int v6 = CountIn("/proc/net/tcp6", localPort);
    if (v4 < 0 && v6 < 0)
        return -1;
    return (v4 < 0 ? 0 : v4) + (v6 < 0 ? 0 : v6);
}

int CloseWaitAfter(uint16_t localPort, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int n = CloseWaitCount(localPort);
    while (n != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        n = CloseWaitCount(localPort);
    }
    return n;
}

}  // namespace sigtest
