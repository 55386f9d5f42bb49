// Cost of one 10 ms mix with ten channels, and the spacing of the ticks.
//
// Run: build/bin/mixer_bench
//   core_pct  share of one core that ten live channels need (input + tick per 10 ms)
//   p50_ms / p99_ms / max_ms  deviation of the tick spacing from 10 ms over 10 s
#include "CTimeTaskScheduler.h"
#include "RyAudioProcess.h"
#include "RyAudioProcessPrivate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class CountingCallback : public RyAudioProcessCallback {
public:
    void onPcmData(const unsigned char* data, int length, int, int, int) override
    {
        benchmark::DoNotOptimize(data);
        bytes += length;
        std::lock_guard<std::mutex> lock(mutex);
        if (record)
            times.push_back(std::chrono::steady_clock::now());
    }
    long bytes = 0;
    bool record = false;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> times;
};

struct Chunks {
    std::vector<uint8_t> at441;   // 10 ms of 44.1 kHz stereo
    std::vector<uint8_t> at48;    // 10 ms of 48 kHz stereo
};

Chunks makeChunks()
{
    Chunks c;
    c.at441.resize(441 * 4);
    c.at48.resize(480 * 4);
    auto fill = [](std::vector<uint8_t>& buf, int rate) {
        for (size_t i = 0; i < buf.size() / 4; ++i) {
            const auto v = int16_t(8000 * std::sin(2 * M_PI * 440.0 * double(i) / rate));
            std::memcpy(&buf[i * 4], &v, 2);
            std::memcpy(&buf[i * 4 + 2], &v, 2);
        }
    };
    fill(c.at441, 44100);
    fill(c.at48, 48000);
    return c;
}

// Ten channels, half of them converted from 44.1 kHz: 10 ms of input.
void feedTen(RyAudioProcessPrivate& mixer, const Chunks& c)
{
    for (int id = 0; id < 10; ++id) {
        if (id % 2 == 0)
            mixer.insertPcmData(id, c.at441.data(), c.at441.size(), 44100, 2, 441);
        else
            mixer.insertPcmData(id, c.at48.data(), c.at48.size(), 48000, 2, 480);
    }
}

void BM_TenChannelsPer10ms(benchmark::State& state)
{
    CTimeTaskScheduler scheduler;
    RyAudioProcessPrivate mixer(&scheduler);
    CountingCallback callback;
    mixer.setCallback(&callback);
    const Chunks c = makeChunks();
    for (int i = 0; i < 20; ++i)
        feedTen(mixer, c);
    for (auto _ : state) {
        feedTen(mixer, c);
        mixer.mixTick();
    }
    // Busy seconds per 10 ms of sound, as a percentage of one core (printed
    // with an "s" suffix by the library).
    state.counters["core_pct"] = benchmark::Counter(double(state.iterations()) / 10000.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TenChannelsPer10ms);

void BM_MixTickOnly(benchmark::State& state)
{
    CTimeTaskScheduler scheduler;
    RyAudioProcessPrivate mixer(&scheduler);
    CountingCallback callback;
    mixer.setCallback(&callback);
    const Chunks c = makeChunks();
    for (auto _ : state) {
        state.PauseTiming();
        feedTen(mixer, c);
        state.ResumeTiming();
        mixer.mixTick();
    }
}
BENCHMARK(BM_MixTickOnly);

void BM_TickSpacing(benchmark::State& state)
{
    for (auto _ : state) {
        CTimeTaskScheduler scheduler;
        RyAudioProcessPrivate mixer(&scheduler);
        CountingCallback callback;
        callback.record = true;
        mixer.setCallback(&callback);
        mixer.createAudioPcm(1, 48000, 2, 2, 480);
        mixer.start();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        mixer.stop();

        std::vector<double> deviation;
        for (size_t i = 1; i < callback.times.size(); ++i) {
            const double gap = std::chrono::duration<double, std::milli>(callback.times[i] - callback.times[i - 1]).count();
            deviation.push_back(std::fabs(gap - 10.0));
        }
        std::sort(deviation.begin(), deviation.end());
        if (deviation.empty())
            continue;
        state.counters["ticks"] = double(callback.times.size());
        state.counters["p50_ms"] = deviation[deviation.size() / 2];
        state.counters["p99_ms"] = deviation[deviation.size() * 99 / 100];
        state.counters["max_ms"] = deviation.back();
    }
}
BENCHMARK(BM_TickSpacing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
