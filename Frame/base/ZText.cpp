#include "base/ZText.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/ZCrt.h"

namespace {

bool InSet(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

int HexRun(const char* s, size_t want) {
  if (s == nullptr || std::strlen(s) != want) {
    return -1;
  }
  for (size_t i = 0; i < want; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) {
      return -1;
    }
  }
  return 0;
}

std::string ReplaceAll(const char* s, const char* pattern, const char* with) {
  const std::string text(s);
  const std::string pat = pattern != nullptr ? pattern : "";
  const std::string rep = with != nullptr ? with : "";
  if (pat.empty()) {
    return text;
  }
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t hit = text.find(pat, pos);
    if (hit == std::string::npos) {
      out.append(text, pos, std::string::npos);
      return out;
    }
    out.append(text, pos, hit - pos);
    out += rep;
    pos = hit + pat.size();
  }
}

void Split(std::list<std::string>& out, const std::string& text, const std::string& delims,
           bool skipEmpty) {
  std::string piece;
  for (char c : text) {
    if (delims.find(c) != std::string::npos) {
      if (!skipEmpty || !piece.empty()) {
        out.push_back(piece);
      }
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) {
    out.push_back(piece);
  }
}

int CaseCopy(const char* src, int n, char* dst, int dstSize, int (*fn)(int)) {
  if (src != nullptr && dst != nullptr && n >= 0 && n < dstSize) {
    for (int i = 0; i < n; ++i) {
      dst[i] = static_cast<char>(fn(static_cast<unsigned char>(src[i])));
    }
  }
  return 0;
}

}  // namespace

int AsciiToLower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
int AsciiToUpper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
int CharToLower(int c) { return (c >= 0 && c <= UCHAR_MAX && std::isupper(c)) ? c + 32 : c; }
int CharToUpper(int c) { return (c >= 0 && c <= UCHAR_MAX && std::islower(c)) ? c - 32 : c; }

char* AsciiLowerInPlace(char* s) {
  if (s == nullptr) return nullptr;
  for (char* p = s; *p != '\0'; ++p) *p = static_cast<char>(AsciiToLower(*p));
  return s;
}

char* AsciiUpperInPlace(char* s) {
  if (s == nullptr) return nullptr;
  for (char* p = s; *p != '\0'; ++p) *p = static_cast<char>(AsciiToUpper(*p));
  return s;
}

char* ToLowerInPlace(char* s) {
  if (s == nullptr) return nullptr;
  char* p = s;
  for (; *p != '\0'; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return p;
}

char* ToUpperInPlace(char* s) {
  if (s == nullptr) return nullptr;
  char* p = s;
  for (; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return p;
}

int ToLowerCopy(const char* src, int n, char* dst, int dstSize) {
  return CaseCopy(src, n, dst, dstSize, [](int c) { return std::tolower(c); });
}

int ToUpperCopy(const char* src, int n, char* dst, int dstSize) {
  return CaseCopy(src, n, dst, dstSize, [](int c) { return std::toupper(c); });
}

void ToLowerString(std::string& s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void ToUpperString(std::string& s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

int IsMd5Hex(const char* s) { return HexRun(s, 32); }
int IsSha1Hex(const char* s) { return HexRun(s, 40); }

int IsIPv4Text(const char* s) {
  if (s == nullptr) {
    return -1;
  }
  for (const char* p = s; *p != '\0'; ++p) {
    if (!(*p == '.' || (*p >= '0' && *p <= '9'))) {
      return -1;
    }
  }
  int a = -1, b = -1, c = -1, d = -1;
  if (SafeSscanf(s, "%d.%d.%d.%d", &a, &b, &c, &d) != 4) {
    return -1;
  }
  for (int v : {a, b, c, d}) {
    if (v < 0 || v > 255) {
      return -1;
    }
  }
  return 0;
}

int TrimLeftCopy(const char* s, const char* set, char* out, int* size) {
  if (s == nullptr || set == nullptr || size == nullptr) {
    return -1;
  }
  while (InSet(*s, set)) {
    ++s;
  }
  const int rest = static_cast<int>(std::strlen(s));
  if (out == nullptr || rest >= *size) {
    *size = rest + 1;
    return -3;
  }
  std::memcpy(out, s, static_cast<size_t>(rest) + 1);
  *size = rest;
  return 0;
}

int TrimRightCopy(const char* s, const char* set, char* out, int* size) {
  if (s == nullptr || set == nullptr || size == nullptr) {
    return -1;
  }
  int keep = static_cast<int>(std::strlen(s));
  while (keep > 0 && InSet(s[keep - 1], set)) {
    --keep;
  }
  if (out != nullptr && keep < *size) {
    std::memmove(out, s, static_cast<size_t>(keep));
    out[keep] = '\0';
    *size = keep;
    return 0;
  }
  *size = keep + 1;
  return -3;
}

int TrimCopy(const char* s, const char* set, char* out, int* size) {
  if (s == nullptr || set == nullptr || size == nullptr) {
    return -1;
  }
  const size_t len = std::strlen(s);
  std::vector<char> tmp(len + 1);
  int tmpSize = static_cast<int>(len + 1);
  const int r = TrimLeftCopy(s, set, tmp.data(), &tmpSize);
  if (r != 0) {
    return r;
  }
  return TrimRightCopy(tmp.data(), set, out, size);
}

const char* SkipLeadingChar(const char* s, char c) {
  if (s == nullptr) return nullptr;
  while (*s != '\0' && *s == c) ++s;
  return s;
}

char* StripTrailingChar(char* s, char c) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s);
  while (n > 0 && s[n - 1] == c) s[--n] = '\0';
  return s;
}

char* StripChar(char* s, char c) {
  if (s == nullptr) return nullptr;
  StripTrailingChar(s, c);
  return const_cast<char*>(SkipLeadingChar(s, c));
}

void TrimLeft(std::string& s, std::string set) {
  const size_t first = s.find_first_not_of(set);
  s.erase(0, first == std::string::npos ? s.size() : first);
}

void TrimRight(std::string& s, std::string set) {
  const size_t last = s.find_last_not_of(set);
  s.erase(last == std::string::npos ? 0 : last + 1);
}

void TrimString(std::string& s, std::string set) {
  TrimRight(s, set);
  TrimLeft(s, set);
}

int CopyString(const char* s, char* buf, int size) {
  if (s == nullptr || buf == nullptr || size <= 0) {
    return -1;
  }
  size_t n = std::strlen(s);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memmove(buf, s, n);
  buf[n] = '\0';
  return 0;
}

int CopyBytes(const char* data, int n, char* buf, int size) {
  if (data == nullptr || buf == nullptr || n < 1 || size <= 0) {
    return -1;
  }
  const int k = n < size - 1 ? n : size - 1;
  std::memmove(buf, data, static_cast<size_t>(k));
  buf[k] = '\0';
  return 0;
}

int DupString(const char* s, char** out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  if (s == nullptr || *s == '\0') return -1;
  const size_t n = std::strlen(s);
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (p == nullptr) return -1;
  std::memcpy(p, s, n + 1);
  *out = p;
  return 0;
}

int DupBytes(const char* data, int n, char** out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  if (data == nullptr || n <= 0) return -1;
  char* p = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (p == nullptr) return -1;
  std::memcpy(p, data, static_cast<size_t>(n));
  p[n] = '\0';
  *out = p;
  return 0;
}

void FreeDup(void** p) {
  if (p != nullptr && *p != nullptr) {
    std::free(*p);
    *p = nullptr;
  }
}

int ReplaceAllCopy(const char* s, const char* pattern, const char* with, char* buf, int size) {
  if (s == nullptr || *s == '\0' || buf == nullptr || size <= 0) {
    return -1;
  }
  const std::string result = ReplaceAll(s, pattern, with);
  const size_t n = result.size() < static_cast<size_t>(size - 1) ? result.size()
                                                                   : static_cast<size_t>(size - 1);
  std::memcpy(buf, result.data(), n);
  buf[n] = '\0';
  return 0;
}

int ReplaceAllDup(const char* s, const char* pattern, const char* with, char** out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  if (s == nullptr || *s == '\0') return -1;
  const std::string result = ReplaceAll(s, pattern, with);
  char* p = static_cast<char*>(std::malloc(result.size() + 1));
  if (p == nullptr) return -1;
  std::memcpy(p, result.c_str(), result.size() + 1);
  *out = p;
  return 0;
}

void ReplaceChars(std::string& s, std::string set, char with) {
  for (char& c : s) {
    if (set.find(c) != std::string::npos) c = with;
  }
}

void EscapeText(std::string& out, const std::string& in) {
  for (char c : in) {
    switch (c) {
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\x1A': out += "\\Z"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\010"; break;
      default: out += c; break;
    }
  }
}

void SplitString(std::list<std::string>& out, std::string text, std::string delimiters) {
  Split(out, text, delimiters, false);
}

void SplitStringSkipEmpty(std::list<std::string>& out, std::string text, std::string delimiters) {
  Split(out, text, delimiters, true);
}

void RemoveBlankItems(std::list<std::string>& items) {
  for (auto it = items.begin(); it != items.end();) {
    std::string t = *it;
    TrimString(t, " \t\r\n");
    it = t.empty() ? items.erase(it) : std::next(it);
  }
}

void ParseKeyValues(std::map<std::string, std::string>& out, std::string text,
                    std::string itemSeparator, std::string keyValueSeparator) {
  size_t pos = 0;
  for (;;) {
    const size_t sep = itemSeparator.empty() ? std::string::npos : text.find(itemSeparator, pos);
    const bool last = sep == std::string::npos;
    std::string item = text.substr(pos, last ? std::string::npos : sep - pos);
    TrimString(item, " \t\r\n");
    std::string key = item;
    std::string value;
    const size_t kv = keyValueSeparator.empty() ? std::string::npos : item.find(keyValueSeparator);
    if (kv != std::string::npos) {
      key = item.substr(0, kv);
      value = item.substr(kv + keyValueSeparator.size());
    }
    TrimString(key, "\t \r\n\"'");
    TrimString(value, "\t \r\n\"'");
    if (!key.empty()) {
      out.emplace(key, value);  // the first occurrence of a key wins
    }
    if (last) {
      return;
    }
    pos = sep + itemSeparator.size();
  }
}

const char* FindNStr(const char* text, const char* pattern, unsigned n) {
  if (text == nullptr || pattern == nullptr) {
    return nullptr;
  }
  if (*pattern == '\0') {
    return text;
  }
  const size_t tail = n > 0 ? n - 1 : 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const size_t following = std::strlen(p + 1);
    std::printf("sc:%c,len=%ld\n", *p, static_cast<long>(following));
    if (*p == pattern[0]) {
      if (following < tail) {
        return nullptr;
      }
      // strncmp stops at a pattern shorter than n, never reading past it.
      if (std::strncmp(p + 1, pattern + 1, tail) == 0) {
        return p;
      }
    }
  }
  return nullptr;
}

std::wstring ToWide(const char* s) {
  if (s == nullptr) {
    return std::wstring();
  }
  const size_t words = std::strlen(s) + 1;
  std::vector<wchar_t> buf(words);
  size_t converted = 0;
  if (MbsToWcs(&converted, buf.data(), words, s, words - 1) != 0) {
    return std::wstring();
  }
  return std::wstring(buf.data());
}

std::string ToNarrow(const wchar_t* s) {
  if (s == nullptr) {
    return std::string();
  }
  // Room for the widest character of the current locale, for every one.
  const size_t perChar = MB_CUR_MAX > 2 ? MB_CUR_MAX : 2;
  const size_t bytes = std::wcslen(s) * perChar + 1;
  std::vector<char> buf(bytes);
  size_t converted = 0;
  if (WcsToMbs(&converted, buf.data(), bytes, s, bytes - 1) != 0) {
    return std::string();
  }
  return std::string(buf.data());
}
