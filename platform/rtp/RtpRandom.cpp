#include "RtpRandom.h"

#include <mutex>
#include <random>

uint32_t rtpRandom32()
{
    static std::mutex mutex;
    static std::mt19937 engine{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    return uint32_t(engine());
}
