#pragma once
// What the user module's command files share for their answers: the
// failure code and text a refused request gets, and the time stamps.
#include <cstdint>

#include "base/ZTime.h"

namespace sueanswer {

constexpr const char* kFailed = "Process Packet Failed!";
constexpr uint32_t kFailCode = 8;

// Marks an answer record as failed.
template <class Rsp>
void MarkFailed(Rsp& rsp)
{
    rsp.Code = kFailCode;
    rsp.EMsg = kFailed;
}

inline uint64_t NowMs()
{
    return static_cast<uint64_t>(GetTimeMs());
}

}  // namespace sueanswer
