#pragma once

#include <cstdint>
#include <string>

std::string IntToString(int v);
std::string LongToString(long v);
std::string UIntToString(unsigned v);
std::string ULongToString(unsigned long v);
std::string UInt64ToString(uint64_t v);

// '0'-'9', 'A'-'F', 'a'-'f' to 0..15; anything else 0.
int HexDigitValue(char c);
// Hex text (optional 0x/0X) to int: 0, or -1 (value untouched) for a null
// text or a character that is not a hex digit. The digits are upper-cased
// in place.
int HexToInt(char* text, int* value);
