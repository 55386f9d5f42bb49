#include "node/SWKeyRoute.h"

uint32_t SWKeySum(const std::string& key)
{
    uint32_t sum = 0;
    for (unsigned char c : key)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    return sum;
}

int SWKeyIndex(const std::string& key, uint32_t count, uint32_t& index)
{
    if (key.empty() || count == 0)
        return -1;
    index = SWKeySum(key) % count;
    return 0;
}
