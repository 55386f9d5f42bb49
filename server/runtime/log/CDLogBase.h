#pragma once
// Identity of the logging program and the logger's file settings.
#include <cstdint>
#include <string>

class CDLogBase {
public:
    std::string AppName = "log";
    std::string AppVersion = "0.0.0.0";
    std::string Addr4Inner = "0.0.0.0";
    std::string Addr4Outer = "0.0.0.0";
    std::string Addr6Inner = "::";
    std::string Addr6Outer = "::";
    uint16_t PortWs = 0;
    uint16_t PortUdp = 0;
    uint16_t PortTcp = 0;
    uint16_t PortHttp = 0;
    std::string ConfigPath;
    std::string LogPath = "./log/";
    uint32_t MaxFileMB = 100;
};
