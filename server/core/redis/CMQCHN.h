#pragma once
// One channel request for the subscriber.
#include <cstdint>
#include <memory>
#include <string>

struct CMQCHN {
    uint8_t BSubscribe = 1;  // 1 subscribe, 0 unsubscribe
    std::string Channel;
};

using CMQCHNPtr = std::shared_ptr<CMQCHN>;
