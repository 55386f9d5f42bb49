#pragma once
// One log record. Its times are taken when it is made, not when it is written.
#include <cstdint>
#include <string>

class CDLog {
public:
    CDLog();
    virtual ~CDLog() = default;

    uint32_t Tag = 0;
    uint32_t Level = 0;
    int32_t Code = 0;
    std::string Text = "NULL";
    std::string TimeText;   // "YYYY-MM-DD hh:mm:ss:mmm", local time
    uint64_t TimeMs = 0;    // ms since 1970
};
