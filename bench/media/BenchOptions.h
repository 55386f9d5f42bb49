#pragma once
#include <set>
#include <string>

// Command line of media_bench.
struct BenchOptions {
    int seconds = 10;    // measuring window of each live scenario
    int casts = 6;       // parallel casts of the multi-cast scenario
    int repeat = 5;      // runs of each decode-speed measurement (median reported)
    int width = 1920;
    int height = 1080;
    int fps = 30;
    std::string preset = "veryfast";
    std::string ffmpeg = "ffmpeg";
    std::string latencyCsv; // per-picture latencies go here when set
    std::string workDir; // empty: a temporary directory, removed at the end
    std::set<std::string> only; // empty: every scenario
    bool verbose = false;

    // Returns 0, 1 when help was asked for (printed), -1 on a bad argument (printed).
    int parse(int argc, char** argv);
    bool wants(const std::string& scenario) const { return only.empty() || only.count(scenario) > 0; }
    static void usage(const char* program);
};
