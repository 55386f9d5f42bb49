#pragma once
#include <functional>

// Where decoded sound goes: (channel id, PCM bytes, length in bytes,
// channels, sample rate, samples per channel). The bytes are valid only
// during the call.
using RyPcmCallback = std::function<void(int, unsigned char*, unsigned int, int, int, int)>;
