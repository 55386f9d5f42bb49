#include "base/ZCrt.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int CloseFd(int& fd) { return ::close(fd); }

int CloseFile(FILE*& file) {
  if (file == nullptr) {
    return 0;
  }
  const int r = std::fclose(file);
  file = nullptr;
  return r;
}

int OpenFile(FILE*& file, const char* name, const char* mode) {
  file = nullptr;
  if (name == nullptr || mode == nullptr) {
    return -1;
  }
  file = std::fopen(name, mode);
  return file != nullptr ? 0 : -1;
}

int OpenFd(int& fd, const char* name, int openFlags, int, int permission) {
  fd = -1;
  if (name == nullptr) {
    return -1;
  }
  fd = ::open(name, openFlags, permission);
  return fd == -1 ? -1 : 0;
}

int StatFd(int fd, struct stat64* st) { return st != nullptr ? ::fstat64(fd, st) : -1; }
int StatFd32(int fd, struct stat* st) { return st != nullptr ? ::fstat(fd, st) : -1; }
int StatPath(const char* path, struct stat64* st) {
  return (path != nullptr && st != nullptr) ? ::stat64(path, st) : -1;
}
int StatPath32(const char* path, struct stat* st) {
  return (path != nullptr && st != nullptr) ? ::stat(path, st) : -1;
}

int SafeSprintf(char* buf, size_t size, const char* format, ...) {
  if (buf == nullptr || size == 0 || format == nullptr) {
    return -1;
  }
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buf, size, format, ap);
  va_end(ap);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    buf[0] = '\0';
    return -1;
  }
  return n;
}

int SafeSscanf(const char* input, const char* format, ...) {
  if (input == nullptr || format == nullptr) {
    return -1;
  }
  va_list ap;
  va_start(ap, format);
  const int n = std::vsscanf(input, format, ap);
  va_end(ap);
  return n;
}

int SafeStrcpy(char* dst, size_t size, const char* src) {
  if (dst == nullptr || size == 0) {
    return EINVAL;
  }
  if (src == nullptr) {
    dst[0] = '\0';
    return EINVAL;
  }
  const size_t n = std::strlen(src);
  if (n >= size) {
    dst[0] = '\0';
    return ERANGE;
  }
  std::memcpy(dst, src, n + 1);
  return 0;
}

int SafeStrncpy(char* dst, size_t size, const char* src, size_t count) {
  if (dst == nullptr || size == 0) {
    return EINVAL;
  }
  if (src == nullptr) {
    dst[0] = '\0';
    return EINVAL;
  }
  const size_t n = strnlen(src, count);
  if (n >= size) {
    dst[0] = '\0';
    return ERANGE;
  }
  std::memcpy(dst, src, n);
  dst[n] = '\0';
  return 0;
}

int SafeStrncat(char* dst, size_t size, const char* src, size_t count) {
  if (dst == nullptr || size == 0) {
    return EINVAL;
  }
  const size_t have = strnlen(dst, size);
  if (have == size) {
    return EINVAL;  // dst is not a terminated text within its size
  }
  if (src == nullptr) {
    dst[0] = '\0';
    return EINVAL;
  }
  const size_t n = strnlen(src, count);
  if (have + n >= size) {
    dst[0] = '\0';
    return ERANGE;
  }
  std::memcpy(dst + have, src, n);
  dst[have + n] = '\0';
  return 0;
}

int SafeStrcat(char* dst, size_t size, const char* src) {
  return SafeStrncat(dst, size, src, src != nullptr ? std::strlen(src) : 0);
}

int SafeStrerror(char* buf, size_t size, int errnum) {
  if (buf == nullptr || size == 0) {
    return EINVAL;
  }
  char tmp[512];
  const char* text = strerror_r(errnum, tmp, sizeof(tmp));
  if (text == nullptr) {
    text = "";
  }
  const size_t n = std::strlen(text);
  const size_t keep = n < size ? n : size - 1;
  std::memcpy(buf, text, keep);
  buf[keep] = '\0';
  return keep < n ? ERANGE : 0;
}

char* SafeStrtok(char* text, const char* delimiters, char** context) {
  if (delimiters == nullptr || context == nullptr) {
    return nullptr;
  }
  return strtok_r(text, delimiters, context);
}

int MbsToWcs(size_t* converted, wchar_t* dst, size_t dstWords, const char* src, size_t maxCount) {
  if (converted != nullptr) {
    *converted = 0;
  }
  if (src == nullptr) {
    return -1;
  }
  const size_t need = std::mbstowcs(nullptr, src, 0);
  if (need == static_cast<size_t>(-1)) {
    if (dst != nullptr && dstWords > 0) {
      dst[0] = L'\0';
    }
    return -1;
  }
  const size_t count = need < maxCount ? need : maxCount;
  if (dst == nullptr) {
    if (converted != nullptr) {
      *converted = count + 1;
    }
    return 0;
  }
  if (count + 1 > dstWords) {
    if (dstWords > 0) {
      dst[0] = L'\0';
    }
    return -1;
  }
  const size_t r = std::mbstowcs(dst, src, count);
  if (r == static_cast<size_t>(-1)) {
    dst[0] = L'\0';
    return -1;
  }
  dst[r] = L'\0';
  if (converted != nullptr) {
    *converted = r + 1;
  }
  return 0;
}

int WcsToMbs(size_t* converted, char* dst, size_t dstBytes, const wchar_t* src, size_t maxBytes) {
  if (converted != nullptr) {
    *converted = 0;
  }
  if (src == nullptr) {
    return -1;
  }
  const size_t need = std::wcstombs(nullptr, src, 0);
  if (need == static_cast<size_t>(-1)) {
    if (dst != nullptr && dstBytes > 0) {
      dst[0] = '\0';
    }
    return -1;
  }
  const size_t want = need < maxBytes ? need : maxBytes;
  if (dst == nullptr) {
    if (converted != nullptr) {
      *converted = want + 1;
    }
    return 0;
  }
  if (want + 1 > dstBytes) {
    if (dstBytes > 0) {
      dst[0] = '\0';
    }
    return -1;
  }
  const size_t r = std::wcstombs(dst, src, want);  // whole characters only
  if (r == static_cast<size_t>(-1)) {
    dst[0] = '\0';
    return -1;
  }
  dst[r] = '\0';
  if (converted != nullptr) {
    *converted = r + 1;
  }
  return 0;
}

int MbToWc(int* length, wchar_t* out, const char* text, size_t max) {
  const int r = std::mbtowc(out, text, max);
  if (length != nullptr) {
    *length = r;
  }
  return r == -1 ? -1 : 0;
}

int WcToMb(int* length, char* out, size_t outBytes, wchar_t ch) {
  char tmp[MB_LEN_MAX];
  const int r = std::wctomb(tmp, ch);
  if (r < 0) {
    return -1;
  }
  if (out != nullptr) {
    if (static_cast<size_t>(r) > outBytes) {
      return -1;
    }
    std::memcpy(out, tmp, static_cast<size_t>(r));
  }
  if (length != nullptr) {
    *length = r;
  }
  return 0;
}
