#include "FrameHash.h"

uint64_t frameHash(const unsigned char* luma, size_t lumaBytes)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < lumaBytes; i += 61) {
        h ^= luma[i];
        h *= 1099511628211ull;
    }
    h ^= uint64_t(lumaBytes);
    h *= 1099511628211ull;
    return h;
}
