#pragma once

#include <cstdint>

// Wall clock (UTC since 1970-01-01), counted in 100 ns ticks and scaled.
// Use these for time stamps that travel or are stored: packet send times
// (GetTimeNs) and the times inside messages and records (GetTimeMs).
int64_t GetTimeNs();
int64_t GetTimeUs();
int64_t GetTimeMs();
int64_t GetTimeS();

// Steady clock (never jumps with the wall clock). Use these for every
// interval: time-outs, idle times, retry spacing, rates.
int64_t GetSteadyNs();
int64_t GetSteadyMs();

// Local calendar clock, millisecond resolution.
struct ZTimeVal {
  int32_t Sec = 0;   // seconds since 1970
  int32_t USec = 0;  // microseconds within the second
};
int GetTimeOfDay(ZTimeVal& tv);
int64_t GetLocalClockUs();
int64_t GetLocalClockMs();
int64_t GetLocalClockS();

// Sleep until a steady-clock deadline has passed (sleeping again when woken
// early).
void SleepNs(uint64_t ns);
void SleepUs(uint64_t us);
void SleepMs(uint64_t ms);
void SleepS(uint64_t s);
