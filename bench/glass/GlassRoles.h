#pragma once
#include <string>

// The two sides of a cast, each run as a process of its own by
// glass_bench, so that the CPU of each side is that of one process.
struct RoleArgs {
    int width = 1920;
    int height = 1080;
    int fps = 30;
    int localBase = 0;  // this side's first UDP port
    int remoteBase = 0; // the other side's first UDP port
    std::string settingsFile; // sender: the screen capture's RyConfig.ini
    std::string outFile;      // receiver: where the delivered pictures are written
    int counterX = 0;
    int counterY = 0;
};

// Casts DISPLAY's screen with RyAirManager::startSender until SIGINT or SIGTERM.
int runSenderRole(const RoleArgs& args);
// Receives with RyAirManager::startServer, reads the counter of every
// picture handed over by yuvDataChanged, and on SIGINT or SIGTERM writes
// one line per picture to outFile: delivered µs, readable, sequence, drawn µs.
int runReceiverRole(const RoleArgs& args);
