#include "log/CDLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>

CDLog::CDLog()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const time_t sec = static_cast<time_t>(ms / 1000);
    const int milli = static_cast<int>(ms % 1000);
    struct tm lt;
    localtime_r(&sec, &lt);
    char buf[64];
    snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d:%03d", lt.tm_year + 1900, lt.tm_mon + 1,
             lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, milli);
    TimeText = buf;
    TimeMs = static_cast<uint64_t>(sec) * 1000 + static_cast<uint64_t>(milli);
}
