#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <map>
#include <string>
#include <unistd.h>

#include "base/ZCrt.h"
#include "base/ZDate.h"
#include "base/ZNumber.h"
#include "base/ZText.h"

namespace {
std::list<std::string> L(std::initializer_list<const char*> items) {
  std::list<std::string> out;
  for (const char* i : items) out.emplace_back(i);
  return out;
}
}  // namespace

TEST(BaseCrt, SafeSprintfFailsOnTruncation) {
  struct Case {
    size_t size;
    int rc;
    const char* text;
  };
  const Case cases[] = {{16, 9, "value=042"}, {10, 9, "value=042"}, {9, -1, ""}, {1, -1, ""}};
  for (const auto& c : cases) {
    char buf[16];
    std::memset(buf, 'Z', sizeof(buf));
    EXPECT_EQ(SafeSprintf(buf, c.size, "value=%03d", 42), c.rc) << c.size;
    EXPECT_STREQ(buf, c.text) << "never a silently shortened text";
  }
  char buf[4];
  EXPECT_EQ(SafeSprintf(nullptr, 4, "x"), -1);
  EXPECT_EQ(SafeSprintf(buf, 0, "x"), -1);
}

TEST(BaseCrt, SafeSscanfCountsAssignedFields) {
  int a = 0, b = 0;
  char word[8] = {0};
  EXPECT_EQ(SafeSscanf("12 34", "%d %d", &a, &b), 2);
  EXPECT_EQ(a + b, 46);
  EXPECT_EQ(SafeSscanf("12 x", "%d %d", &a, &b), 1);
  EXPECT_EQ(SafeSscanf("abcdefghijkl", "%7s", word), 1);
  EXPECT_STREQ(word, "abcdefg");
  EXPECT_EQ(SafeSscanf(nullptr, "%d", &a), -1);
}

TEST(BaseCrt, BoundedStringOperations) {
  char buf[8];
  EXPECT_EQ(SafeStrcpy(buf, sizeof(buf), "1234567"), 0);
  EXPECT_STREQ(buf, "1234567");
  EXPECT_EQ(SafeStrcpy(buf, sizeof(buf), "12345678"), ERANGE);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(SafeStrcpy(nullptr, 8, "x"), EINVAL);
  EXPECT_EQ(SafeStrcpy(buf, sizeof(buf), nullptr), EINVAL);

  SafeStrcpy(buf, sizeof(buf), "abc");
  EXPECT_EQ(SafeStrcat(buf, sizeof(buf), "defg"), 0);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(SafeStrcat(buf, sizeof(buf), "h"), ERANGE);
  EXPECT_STREQ(buf, "");

  EXPECT_EQ(SafeStrncpy(buf, sizeof(buf), "abcdefghij", 3), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(SafeStrncat(buf, sizeof(buf), "xyz123", 2), 0);
  EXPECT_STREQ(buf, "abcxy");
  EXPECT_EQ(SafeStrncat(buf, sizeof(buf), "123", 3), ERANGE);

  char small[6];
  EXPECT_EQ(SafeStrerror(small, sizeof(small), ENOENT), ERANGE);
  EXPECT_EQ(std::strlen(small), 5u);
  char big[256];
  EXPECT_EQ(SafeStrerror(big, sizeof(big), ENOENT), 0);
  EXPECT_GT(std::strlen(big), 5u);

  char text[] = "a,b,,c";
  char* ctx = nullptr;
  std::list<std::string> toks;
  for (char* t = SafeStrtok(text, ",", &ctx); t != nullptr; t = SafeStrtok(nullptr, ",", &ctx)) {
    toks.emplace_back(t);
  }
  EXPECT_EQ(toks, L({"a", "b", "c"}));
}

TEST(BaseCrt, FilesAndDescriptors) {
  char path[] = "/tmp/basecrtXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "hello", 5), 5);
  struct stat64 st64 {};
  struct stat st {};
  EXPECT_EQ(StatFd(fd, &st64), 0);
  EXPECT_EQ(st64.st_size, 5);
  EXPECT_EQ(StatFd32(fd, &st), 0);
  EXPECT_EQ(StatPath(path, &st64), 0);
  EXPECT_EQ(StatPath32(path, &st), 0);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(CloseFd(fd), 0);
  EXPECT_EQ(fd, fd) << "left as it was";

  int fd2 = -1;
  EXPECT_EQ(OpenFd(fd2, path, O_RDONLY, 0, 0), 0);
  EXPECT_GE(fd2, 0);
  CloseFd(fd2);
  EXPECT_EQ(OpenFd(fd2, "/nonexistent/dir/file", O_RDONLY, 0, 0), -1);

  FILE* f = nullptr;
  EXPECT_EQ(OpenFile(f, path, "rb"), 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(CloseFile(f), 0);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(CloseFile(f), 0);
  EXPECT_EQ(OpenFile(f, "/nonexistent/dir/file", "rb"), -1);
  unlink(path);
}

TEST(BaseCrt, WideConversions) {
  std::setlocale(LC_ALL, "C.UTF-8");
  const std::wstring w = ToWide("gr\xC3\xBC\xC3\x9F" "e");  // "grüße"
  EXPECT_EQ(w, L"gr\u00FC\u00DFe");
  EXPECT_EQ(ToNarrow(w.c_str()), "gr\xC3\xBC\xC3\x9F" "e");
  // Characters of three bytes fit too.
  EXPECT_EQ(ToNarrow(L"\u4E2D\u6587"), "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(ToWide(nullptr), L"");
  EXPECT_EQ(ToNarrow(nullptr), "");
  EXPECT_EQ(ToWide("\xFF\xFE bad"), L"") << "an invalid sequence fails whole";

  wchar_t small[3];
  size_t n = 0;
  EXPECT_EQ(MbsToWcs(&n, small, 3, "abcd", 10), -1);
  EXPECT_EQ(MbsToWcs(&n, small, 3, "abcd", 2), 0);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::wstring(small), L"ab");
  char out[4];
  EXPECT_EQ(WcsToMbs(&n, out, sizeof(out), L"\u00FC\u00FC", 10), -1) << "4 bytes + NUL do not fit";
  EXPECT_EQ(WcsToMbs(&n, out, sizeof(out), L"\u00FCa", 10), 0);
  EXPECT_EQ(n, 4u);

  int len = 0;
  wchar_t wc = 0;
  EXPECT_EQ(MbToWc(&len, &wc, "\xC3\xBC", 2), 0);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(wc, L'\u00FC');
  char mb[8];
  EXPECT_EQ(WcToMb(&len, mb, sizeof(mb), L'\u00FC'), 0);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(WcToMb(&len, mb, 1, L'\u00FC'), -1);
  std::setlocale(LC_ALL, "C");
}

TEST(BaseDate, TimeText) {
  std::string s;
  EXPECT_EQ(GetTimeText(s, "", 0), 0);
  ASSERT_EQ(s.size(), 19u);
  EXPECT_EQ(s[4], '-');
  EXPECT_EQ(s[10], ' ');
  EXPECT_EQ(s[13], ':');
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(GetTimeText(s, "%Y%m%d%H%M%S", 86400 + 3661), 0);
  EXPECT_EQ(s, "19700102010101");
  tm t{};
  EXPECT_EQ(GetLocalTm(&t, 86400), 0);
  EXPECT_EQ(t.tm_mday, 2);
  EXPECT_NE(GetLocalTm(nullptr, 0), 0);
  // A text too long for the buffer gives an empty text.
  EXPECT_EQ(GetTimeText(s, std::string(600, 'x') + "%Y" + std::string(600, 'y'), 1), -1);
  EXPECT_TRUE(s.empty());
}

TEST(BaseDate, DayArithmeticTable) {
  EXPECT_EQ(DayOfYear(2020, 3, 1), 60);
  EXPECT_EQ(DayOfYear(2021, 3, 1), 59);
  EXPECT_EQ(DayOfYear(2021, 1, 1), 0);
  EXPECT_EQ(DayOfYear(2020, 12, 31), 365);
  struct Case {
    int y1, m1, d1, y2, m2, d2, days;
  };
  const Case cases[] = {
      {2020, 12, 31, 2021, 1, 1, 1}, {2021, 1, 1, 2020, 12, 31, 1}, {2021, 3, 1, 2021, 1, 1, 59},
      {2019, 1, 1, 2021, 1, 1, 731}, {2000, 2, 28, 2000, 3, 1, 2},  {1900, 2, 28, 1900, 3, 1, 1},
      {2024, 5, 5, 2024, 5, 5, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DaysBetween(c.y1, c.m1, c.d1, c.y2, c.m2, c.d2), c.days)
        << c.y1 << "-" << c.m1 << "-" << c.d1 << " .. " << c.y2 << "-" << c.m2 << "-" << c.d2;
  }
  EXPECT_EQ(IsLeapYear(2000), 1);
  EXPECT_EQ(IsLeapYear(1900), 0);
  EXPECT_EQ(IsLeapYear(2024), 1);
  EXPECT_EQ(IsLeapYear(2023), 0);
  EXPECT_EQ(AbsDiff(3, 10), 7);
  EXPECT_EQ(AbsDiff(10, 3), 7);
}

TEST(BaseNumber, ToStringTable) {
  EXPECT_EQ(IntToString(-42), "-42");
  EXPECT_EQ(LongToString(-9000000000L), "-9000000000");
  EXPECT_EQ(UIntToString(4294967295u), "4294967295");
  EXPECT_EQ(ULongToString(18446744073709551615UL), "18446744073709551615");
  EXPECT_EQ(UInt64ToString(18446744073709551615ULL), "18446744073709551615");
}

TEST(BaseNumber, HexTable) {
  struct Case {
    const char* in;
    int rc;
    int value;
    const char* after;
  };
  const Case cases[] = {
      {"0x1aF", 0, 431, "0x1AF"}, {"0X10", 0, 16, "0X10"}, {"ff", 0, 255, "FF"},
      {"0xG1", -1, -7, "0xG1"},   {"", 0, 0, ""},          {"0x", 0, 0, "0x"},
      {"7fffffff", 0, 2147483647, "7FFFFFFF"}, {"12 ", -1, -7, "12 "},
  };
  for (const auto& c : cases) {
    char text[32];
    std::strcpy(text, c.in);
    int v = -7;
    EXPECT_EQ(HexToInt(text, &v), c.rc) << c.in;
    EXPECT_EQ(v, c.value) << c.in;
    EXPECT_STREQ(text, c.after) << c.in;
  }
  int v = 0;
  EXPECT_EQ(HexToInt(nullptr, &v), -1);
  EXPECT_EQ(HexDigitValue('b'), 11);
  EXPECT_EQ(HexDigitValue('G'), 0);
}

TEST(BaseText, CaseFunctions) {
  EXPECT_EQ(AsciiToLower('Q'), 'q');
  EXPECT_EQ(AsciiToLower('['), '[');
  EXPECT_EQ(AsciiToUpper('q'), 'Q');
  EXPECT_EQ(CharToLower('A'), 'a');
  EXPECT_EQ(CharToUpper('z'), 'Z');
  EXPECT_EQ(CharToUpper(-200), -200) << "outside the character range: unchanged";
  char s[] = "MiXeD 1";
  EXPECT_EQ(AsciiLowerInPlace(s), s);
  EXPECT_STREQ(s, "mixed 1");
  char* end = ToUpperInPlace(s);
  EXPECT_STREQ(s, "MIXED 1");
  EXPECT_EQ(end, s + 7);
  EXPECT_EQ(ToLowerInPlace(nullptr), nullptr);
  char dst[8] = "#######";
  EXPECT_EQ(ToLowerCopy("ABC", 3, dst, 8), 0);
  EXPECT_STREQ(dst, "abc####") << "no terminator added";
  EXPECT_EQ(ToUpperCopy("abcdefgh", 8, dst, 8), 0);
  EXPECT_STREQ(dst, "abc####") << "n must be below the size";
  std::string str = "Hello";
  ToUpperString(str);
  EXPECT_EQ(str, "HELLO");
  ToLowerString(str);
  EXPECT_EQ(str, "hello");
}

TEST(BaseText, ValidationTable) {
  const std::string md5 = "0123456789abcdefABCDEF0123456789";
  EXPECT_EQ(IsMd5Hex(md5.c_str()), 0);
  EXPECT_EQ(IsMd5Hex(md5.substr(1).c_str()), -1);
  EXPECT_EQ(IsMd5Hex((md5 + "a").c_str()), -1);
  EXPECT_EQ(IsMd5Hex(("g" + md5.substr(1)).c_str()), -1);
  EXPECT_EQ(IsMd5Hex(nullptr), -1);
  EXPECT_EQ(IsSha1Hex((md5 + "01234567").c_str()), 0);
  EXPECT_EQ(IsSha1Hex(md5.c_str()), -1);

  struct Case {
    const char* text;
    int rc;
  };
  const Case cases[] = {{"192.168.0.1", 0}, {"01.2.3.4", 0},   {"256.1.1.1", -1}, {"1.2.3", -1},
                        {" 1.2.3.4", -1},   {"1.2.3.4.5", 0},  {"1.2.3.x", -1},   {"", -1},
                        {"99999999999.1.1.1", -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsIPv4Text(c.text), c.rc) << c.text;
  }
  EXPECT_EQ(IsIPv4Text(nullptr), -1);
}

TEST(BaseText, TrimStrings) {
  std::string s = "\t a b \r\n";
  TrimString(s, "\t \r\n");
  EXPECT_EQ(s, "a b");
  s = "   ";
  TrimString(s, "\t \r\n");
  EXPECT_EQ(s, "");
  s = "xxaxx";
  TrimLeft(s, "x");
  EXPECT_EQ(s, "axx");
  TrimRight(s, "x");
  EXPECT_EQ(s, "a");
  s = " a ";
  TrimString(s, "");
  EXPECT_EQ(s, " a ") << "an empty set removes nothing";
}

TEST(BaseText, TrimCopies) {
  char out[8];
  int size = 2;
  EXPECT_EQ(TrimLeftCopy("  ab", " ", out, &size), -3);
  EXPECT_EQ(size, 3);
  size = 3;
  EXPECT_EQ(TrimLeftCopy("  ab", " ", out, &size), 0);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(size, 2);
  size = 8;
  EXPECT_EQ(TrimLeftCopy("ab", " ", nullptr, &size), -3);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(TrimLeftCopy(nullptr, " ", out, &size), -1);
  EXPECT_EQ(TrimLeftCopy("ab", nullptr, out, &size), -1);

  size = 3;
  EXPECT_EQ(TrimRightCopy("ab  ", " ", out, &size), 0);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(size, 2);
  size = 2;
  EXPECT_EQ(TrimRightCopy("ab  ", " ", out, &size), -3);
  EXPECT_EQ(size, 3);

  size = 8;
  EXPECT_EQ(TrimCopy(" \tab c\t ", " \t", out, &size), 0);
  EXPECT_STREQ(out, "ab c");
  EXPECT_EQ(size, 4);
  size = 4;
  EXPECT_EQ(TrimCopy(" \tab c\t ", " \t", out, &size), -3);
  EXPECT_EQ(size, 5);
  size = 8;
  EXPECT_EQ(TrimCopy("   ", " ", out, &size), 0);
  EXPECT_STREQ(out, "");

  EXPECT_STREQ(SkipLeadingChar("xxab", 'x'), "ab");
  char t[] = "--a-b--";
  EXPECT_STREQ(StripTrailingChar(t, '-'), "--a-b");
  char u[] = "--a-b--";
  EXPECT_STREQ(StripChar(u, '-'), "a-b");
  EXPECT_EQ(StripChar(nullptr, '-'), nullptr);
}

TEST(BaseText, CopyAndDup) {
  char buf[4] = "zzz";
  EXPECT_EQ(CopyString("abcdef", buf, 4), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(CopyString("abc", buf, 0), -1);
  EXPECT_EQ(CopyBytes("ab\0d", 4, buf, 4), 0);
  EXPECT_EQ(std::memcmp(buf, "ab\0\0", 4), 0);
  EXPECT_EQ(CopyBytes("ab", 0, buf, 4), -1);

  char* p = nullptr;
  EXPECT_EQ(DupString("hi", &p), 0);
  EXPECT_STREQ(p, "hi");
  FreeDup(reinterpret_cast<void**>(&p));
  EXPECT_EQ(p, nullptr);
  FreeDup(reinterpret_cast<void**>(&p));
  EXPECT_EQ(DupString("", &p), -1);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(DupBytes("a\0b", 3, &p), 0);
  EXPECT_EQ(std::memcmp(p, "a\0b\0", 4), 0);
  FreeDup(reinterpret_cast<void**>(&p));
  EXPECT_EQ(DupBytes("a", 0, &p), -1);
}

TEST(BaseText, ReplaceTable) {
  struct Case {
    const char* s;
    const char* pat;
    const char* with;
    int size;
    int rc;
    const char* out;
  };
  const Case cases[] = {
      {"aaaa", "a", "XX", 6, 0, "XXXXX"},
      {"abcabc", "bc", "", 16, 0, "aa"},
      {"abc", "", "X", 16, 0, "abc"},
      {"abc", nullptr, "X", 16, 0, "abc"},
      {"abc", "b", nullptr, 16, 0, "ac"},
      {"aaa", "aa", "b", 16, 0, "ba"},
      {"", "a", "b", 16, -1, "########"},
  };
  for (const auto& c : cases) {
    char buf[16];
    std::memset(buf, '#', sizeof(buf));
    buf[8] = '\0';
    EXPECT_EQ(ReplaceAllCopy(c.s, c.pat, c.with, buf, c.size), c.rc) << c.s;
    EXPECT_STREQ(buf, c.out) << c.s;
  }
  char* p = nullptr;
  EXPECT_EQ(ReplaceAllDup("a-b-c", "-", "+-+", &p), 0);
  EXPECT_STREQ(p, "a+-+b+-+c");
  EXPECT_EQ(std::strlen(p), 9u);
  FreeDup(reinterpret_cast<void**>(&p));
  EXPECT_EQ(ReplaceAllDup(nullptr, "-", "+", &p), -1);
  EXPECT_EQ(p, nullptr);

  std::string s = "a.b,c";
  ReplaceChars(s, ".,", '_');
  EXPECT_EQ(s, "a_b_c");
}

TEST(BaseText, EscapeTable) {
  std::string out = ">";
  EscapeText(out, std::string("a'\0", 3));
  EXPECT_EQ(out, ">a\\'\\0") << "appends, the out text is not cleared";
  out.clear();
  EscapeText(out, std::string("\t\n\r\x1A\"\\\bz"));
  EXPECT_EQ(out, "\\t\\n\\r\\Z\\\"\\\\\\010z");
}

TEST(BaseText, SplitTable) {
  std::list<std::string> out;
  SplitString(out, "a,,b,", ",");
  EXPECT_EQ(out, L({"a", "", "b"}));
  out.clear();
  SplitStringSkipEmpty(out, ",a,,b,", ",");
  EXPECT_EQ(out, L({"a", "b"}));
  out.clear();
  SplitString(out, "", ",");
  SplitStringSkipEmpty(out, "", ",");
  EXPECT_TRUE(out.empty());
  SplitString(out, "a;b c", "; ");
  EXPECT_EQ(out, L({"a", "b", "c"}));

  std::list<std::string> items = L({"a", " \t", "", "\r\n", " b "});
  RemoveBlankItems(items);
  EXPECT_EQ(items, L({"a", " b "}));
}

TEST(BaseText, ParseKeyValues) {
  std::map<std::string, std::string> out = {{"z", "keep"}};
  ParseKeyValues(out, "a=1; b = '2' ;a=3;=4;c", ";", "=");
  const std::map<std::string, std::string> expected = {
      {"a", "1"}, {"b", "2"}, {"c", ""}, {"z", "keep"}};
  EXPECT_EQ(out, expected);
  out.clear();
  ParseKeyValues(out, "k:=v:=w&&x:=\"y\"", "&&", ":=");
  EXPECT_EQ(out["k"], "v:=w");
  EXPECT_EQ(out["x"], "y");
  out.clear();
  ParseKeyValues(out, "a=1;b=2", "", "=");  // no item separator: one item
  EXPECT_EQ(out.size(), 1u);
}

TEST(BaseText, FindNStr) {
  const char* text = "ab";
  testing::internal::CaptureStdout();
  EXPECT_EQ(FindNStr(text, "b", 1), text + 1);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "sc:a,len=1\nsc:b,len=0\n");
  testing::internal::CaptureStdout();
  const char* hay = "xxabcabd";
  EXPECT_EQ(FindNStr(hay, "abd", 3), hay + 5);
  EXPECT_EQ(FindNStr(hay, "abz", 3), nullptr);
  EXPECT_EQ(FindNStr(hay, "", 3), hay);
  EXPECT_EQ(FindNStr("xa", "ab", 2), nullptr) << "too few characters follow";
  EXPECT_EQ(FindNStr("abcdef", "ab", 6), nullptr) << "a pattern shorter than n is not read past";
  testing::internal::GetCapturedStdout();
}
