#pragma once
// What a receiver test main sets up around its tests, and small helpers
// for it: tests that need a part of it fail when it is not ready.
#include <cstdlib>
#include <string>

namespace rytest {

struct Surroundings {
    bool networkReady = false;  // loopback and the test's veth pair
    bool xvfbReady = false;
    bool pulseReady = false;
};

// Whether a program of that name is on PATH.
inline bool haveProgram(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command without its output; true when it succeeded.
inline bool runQuiet(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace rytest
