#include "base/ZNumber.h"

#include <cstring>

#include "base/ZCrt.h"

namespace {

template <typename T>
std::string Format(const char* fmt, T v) {
  char buf[256];
  std::memset(buf, 0, sizeof(buf));
  if (SafeSprintf(buf, sizeof(buf), fmt, v) < 0) {
    return std::string();
  }
  return std::string(buf);
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string IntToString(int v) { return Format("%d", v); }
std::string LongToString(long v) { return Format("%ld", v); }
std::string UIntToString(unsigned v) { return Format("%u", v); }
std::string ULongToString(unsigned long v) { return Format("%lu", v); }
std::string UInt64ToString(uint64_t v) { return Format("%llu", static_cast<unsigned long long>(v)); }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

int HexToInt(char* text, int* value) {
  if (text == nullptr) {
    return -1;
  }
  char* digits = text;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits += 2;
  }
  for (const char* p = digits; *p != '\0'; ++p) {
    if (!IsHex(*p)) {
      return -1;
    }
  }
  // Accumulated modulo 2^32: above 0x7FFFFFFF the int range is exceeded.
  uint32_t v = 0;
  for (char* p = digits; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'f') {
      *p = static_cast<char>(*p - 32);
    }
    v = v * 16u + static_cast<uint32_t>(HexDigitValue(*p));
  }
  if (value != nullptr) {
    *value = static_cast<int>(v);
  }
  return 0;
}
