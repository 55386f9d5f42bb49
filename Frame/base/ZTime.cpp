#include "base/ZTime.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace {

int64_t WallTicks() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}

void SleepUntilSteadyNs(int64_t deadline) {
  for (;;) {
    const int64_t now = GetSteadyNs();
    if (now >= deadline) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(deadline - now));
  }
}

void SleepForNs(uint64_t ns) {
  const uint64_t cap = static_cast<uint64_t>(INT64_MAX / 2);
  SleepUntilSteadyNs(GetSteadyNs() + static_cast<int64_t>(ns > cap ? cap : ns));
}

uint64_t Scaled(uint64_t v, uint64_t factor) {
  const uint64_t cap = static_cast<uint64_t>(INT64_MAX / 2);
  return v > cap / factor ? cap : v * factor;
}

}  // namespace

int64_t GetTimeNs() { return WallTicks() * 100; }
int64_t GetTimeUs() { return WallTicks() / 10; }
int64_t GetTimeMs() { return WallTicks() / 10000; }
int64_t GetTimeS() { return WallTicks() / 10000000; }

int64_t GetSteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t GetSteadyMs() { return GetSteadyNs() / 1000000; }

int GetTimeOfDay(ZTimeVal& tv) {
  const int64_t ms = GetTimeMs();
  time_t secs = static_cast<time_t>(ms / 1000);
  tm local{};
  localtime_r(&secs, &local);
  tv.Sec = static_cast<int32_t>(mktime(&local));
  tv.USec = static_cast<int32_t>((ms % 1000) * 1000);
  return 0;
}

int64_t GetLocalClockUs() {
  ZTimeVal tv;
  GetTimeOfDay(tv);
  return static_cast<int64_t>(tv.Sec) * 1000000 + tv.USec;
}

int64_t GetLocalClockMs() { return GetLocalClockUs() / 1000; }
int64_t GetLocalClockS() { return GetLocalClockUs() / 1000000; }

void SleepNs(uint64_t ns) { SleepForNs(ns); }
void SleepUs(uint64_t us) { SleepForNs(Scaled(us, 1000)); }
void SleepMs(uint64_t ms) { SleepForNs(Scaled(ms, 1000000)); }
void SleepS(uint64_t s) { SleepForNs(Scaled(s, 1000000000)); }
