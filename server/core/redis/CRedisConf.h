#pragma once
// Connection options of one Redis component.
#include <cstdint>
#include <string>

struct CRedisConf {
    uint16_t Port = 6379;
    std::string Host = "127.0.0.1";
    // Empty: no AUTH. Never written to a log line or to standard output.
    std::string Password;
    uint8_t BOwnThread = 0;
    uint8_t BQueueMsg = 0;
    uint8_t BQueueSub = 0;
};
