#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Local time of t (seconds since 1970; 0 = now) formatted with strftime
// ("%Y-%m-%d %H:%M:%S" for an empty format). 0, or -1 with an empty text
// when it does not fit 1024 bytes.
int GetTimeText(std::string& out, std::string format, int64_t t);
// Local calendar time of t (0 = now): 0, or an error number.
int GetLocalTm(tm* out, int64_t t);

int IsLeapYear(int year);
// 0-based day index in the year; month 1..12.
int DayOfYear(int year, int month, int day);
// Days between two dates, never negative.
int DaysBetween(int year1, int month1, int day1, int year2, int month2, int day2);
int AbsDiff(int a, int b);
