#include "WsClientFrame.h"

#include <cstdint>

namespace sigtest {

std::string WsClientFrame(const std::string& payload, const unsigned char key[4])
{
    std::string f;
    f.push_back(static_cast<char>(0x82));  // FIN, binary
    const size_t n = payload.size();
    if (n < 126) {
        f.push_back(static_cast<char>(0x80 | n));
    } else if (n < 65536) {
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xff));
    } else {
        f.push_back(static_cast<char>(0x80 | 127));
        for (int i = 7; i >= 0; --i)
            f.push_back(static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xff));
    }
    f.append(reinterpret_cast<const char*>(key), 4);
    for (size_t i = 0; i < n; ++i)
        f.push_back(static_cast<char>(payload[i] ^ key[i % 4]));
    return f;
}

}  // namespace sigtest
