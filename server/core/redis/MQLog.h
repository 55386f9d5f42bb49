#pragma once
// Debug record of one Redis queue step: tag, text and channel.
#include <cstdint>
#include <string>

int LogMQ(uint32_t tag, const char* text, const std::string& channel);
