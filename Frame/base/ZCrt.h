#pragma once

// Thin wrappers of the C runtime with one result convention each.

#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <sys/stat.h>

int CloseFd(int& fd);                                   // close(); fd unchanged
int CloseFile(FILE*& file);                             // 0 for null; file becomes null
int OpenFile(FILE*& file, const char* name, const char* mode);  // 0 / -1
// shareFlags are accepted for callers written against share modes; POSIX has none.
int OpenFd(int& fd, const char* name, int openFlags, int shareFlags, int permission);  // 0 / -1
int StatFd(int fd, struct stat64* st);
int StatFd32(int fd, struct stat* st);
int StatPath(const char* path, struct stat64* st);
int StatPath32(const char* path, struct stat* st);

// Bounded formatted print: the number of characters written, or -1 when the
// arguments are unusable, formatting fails or the text does not fit (then
// buf holds an empty text; nothing is cut silently).
int SafeSprintf(char* buf, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Formatted scan: the number of fields assigned (-1 for null arguments).
// String conversions (%s, %c, %[) must carry a field width that fits the
// destination, e.g. "%15s" for a 16-byte buffer.
int SafeSscanf(const char* input, const char* format, ...) __attribute__((format(scanf, 2, 3)));

// Bounded string operations: 0, EINVAL for unusable arguments, ERANGE when
// the result does not fit (then dst holds an empty text).
int SafeStrcpy(char* dst, size_t size, const char* src);
int SafeStrcat(char* dst, size_t size, const char* src);
int SafeStrncpy(char* dst, size_t size, const char* src, size_t count);
int SafeStrncat(char* dst, size_t size, const char* src, size_t count);
// The message of errnum; ERANGE when it had to be shortened to fit.
int SafeStrerror(char* buf, size_t size, int errnum);
char* SafeStrtok(char* text, const char* delimiters, char** context);

// Multibyte <-> wide conversions in the current locale. converted counts
// the terminator. 0 / -1 (-1 also when dst is too small; dst is then empty).
int MbsToWcs(size_t* converted, wchar_t* dst, size_t dstWords, const char* src, size_t maxCount);
int WcsToMbs(size_t* converted, char* dst, size_t dstBytes, const wchar_t* src, size_t maxBytes);
int MbToWc(int* length, wchar_t* out, const char* text, size_t max);
int WcToMb(int* length, char* out, size_t outBytes, wchar_t ch);
