#pragma once
// Which of count modules a routing key goes to: every byte of the key taken
// as a signed 8-bit value, summed into an unsigned 32-bit number that wraps,
// modulo count (unsigned). -1 for an empty key or a count of 0.
#include <cstdint>
#include <string>

int SWKeyIndex(const std::string& key, uint32_t count, uint32_t& index);

// The byte sum alone.
uint32_t SWKeySum(const std::string& key);
