#include "base/ZDate.h"

#include <cerrno>
#include <cstring>

namespace {
const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}

int GetLocalTm(tm* out, int64_t t) {
  if (out == nullptr) {
    return EINVAL;
  }
  time_t secs = t == 0 ? std::time(nullptr) : static_cast<time_t>(t);
  if (localtime_r(&secs, out) == nullptr) {
    return errno != 0 ? errno : EINVAL;
  }
  return 0;
}

int GetTimeText(std::string& out, std::string format, int64_t t) {
  out.clear();
  tm local{};
  if (GetLocalTm(&local, t) != 0) {
    return -1;
  }
  if (format.empty()) {
    format = "%Y-%m-%d %H:%M:%S";
  }
  char buf[1024];
  std::memset(buf, 0, sizeof(buf));
  const size_t n = std::strftime(buf, sizeof(buf), format.c_str(), &local);
  if (n == 0) {
    return -1;
  }
  out.assign(buf, n);
  return 0;
}

int IsLeapYear(int year) {
  return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0;
}

int DayOfYear(int year, int month, int day) {
  int days = 0;
  for (int m = 1; m < month && m <= 12; ++m) {
    days += kMonthDays[m - 1] + (m == 2 ? IsLeapYear(year) : 0);
  }
  return days + day - 1;
}

int DaysBetween(int year1, int month1, int day1, int year2, int month2, int day2) {
  if (year1 == year2) {
    return AbsDiff(DayOfYear(year1, month1, day1), DayOfYear(year2, month2, day2));
  }
  int ey = year1, em = month1, ed = day1, ly = year2, lm = month2, ld = day2;
  if (year1 > year2) {
    ey = year2; em = month2; ed = day2;
    ly = year1; lm = month1; ld = day1;
  }
  int days = DayOfYear(ey, 12, 31) + 1 - DayOfYear(ey, em, ed);
  for (int y = ey + 1; y < ly; ++y) {
    days += 365 + IsLeapYear(y);
  }
  return days + DayOfYear(ly, lm, ld);
}

int AbsDiff(int a, int b) { return a > b ? a - b : b - a; }
