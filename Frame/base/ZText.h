#pragma once

// Text functions of the base library. Buffer-filling functions return 0,
// -1 for a null or unusable argument and -3 for a buffer that is too small
// (the size needed, terminator included, is written back).

#include <list>
#include <map>
#include <string>

// Character case.
int AsciiToLower(int c);
int AsciiToUpper(int c);
int CharToLower(int c);
int CharToUpper(int c);
char* AsciiLowerInPlace(char* s);
char* AsciiUpperInPlace(char* s);
char* ToLowerInPlace(char* s);  // returns the terminating NUL's position
char* ToUpperInPlace(char* s);
int ToLowerCopy(const char* src, int n, char* dst, int dstSize);  // no terminator added
int ToUpperCopy(const char* src, int n, char* dst, int dstSize);
void ToLowerString(std::string& s);
void ToUpperString(std::string& s);

// Validation: 0 valid, -1 not.
int IsMd5Hex(const char* s);
int IsSha1Hex(const char* s);
int IsIPv4Text(const char* s);

// Trimming.
int TrimLeftCopy(const char* s, const char* set, char* out, int* size);
int TrimRightCopy(const char* s, const char* set, char* out, int* size);
int TrimCopy(const char* s, const char* set, char* out, int* size);
const char* SkipLeadingChar(const char* s, char c);
char* StripTrailingChar(char* s, char c);
char* StripChar(char* s, char c);
void TrimLeft(std::string& s, std::string set);
void TrimRight(std::string& s, std::string set);
void TrimString(std::string& s, std::string set);

// Copying and allocating (malloc; release with FreeDup).
int CopyString(const char* s, char* buf, int size);
int CopyBytes(const char* data, int n, char* buf, int size);
int DupString(const char* s, char** out);
int DupBytes(const char* data, int n, char** out);
void FreeDup(void** p);

// Replacing and escaping.
int ReplaceAllCopy(const char* s, const char* pattern, const char* with, char* buf, int size);
int ReplaceAllDup(const char* s, const char* pattern, const char* with, char** out);
void ReplaceChars(std::string& s, std::string set, char with);
void EscapeText(std::string& out, const std::string& in);

// Splitting and parsing.
void SplitString(std::list<std::string>& out, std::string text, std::string delimiters);
void SplitStringSkipEmpty(std::list<std::string>& out, std::string text, std::string delimiters);
void RemoveBlankItems(std::list<std::string>& items);
void ParseKeyValues(std::map<std::string, std::string>& out, std::string text,
                    std::string itemSeparator, std::string keyValueSeparator);
const char* FindNStr(const char* text, const char* pattern, unsigned n);

// Wide and narrow text in the current locale; empty on failure.
std::wstring ToWide(const char* s);
std::string ToNarrow(const wchar_t* s);
