#include "BenchOptions.h"

#include "ArgNumber.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

void BenchOptions::usage(const char* program)
{
    std::printf(
        "usage: %s [options]\n"
        "  --seconds N     measuring window of each live scenario (default 10)\n"
        "  --casts N       parallel casts in the multi-cast scenario (default 6)\n"
        "  --repeat N      runs of each decode-speed measurement, median shown (default 5)\n"
        "  --size WxH      picture size (default 1920x1080)\n"
        "  --fps N         frame rate (default 30)\n"
        "  --preset NAME   x264 preset of the test stream (default veryfast)\n"
        "  --ffmpeg PATH   ffmpeg program (default: ffmpeg on PATH)\n"
        "  --work-dir DIR  keep the test stream and logs in DIR\n"
        "  --latency-csv F write cast,casts,frame,key,latency_ms of each picture in the window to F\n"
        "  --only LIST     comma list of: speed, live, ffmpeg-live, duel, multi\n"
        "  --verbose       show the library's debug output\n",
        program);
}

int BenchOptions::parse(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (a == "--help" || a == "-h") {
            usage(argv[0]);
            return 1;
        } else if (a == "--verbose") {
            verbose = true;
            continue;
        } else if (!value) {
            ok = false;
        } else if (a == "--seconds") {
            ok = parseArgNumber(value, 1, 3600, seconds);
        } else if (a == "--casts") {
            ok = parseArgNumber(value, 1, 64, casts);
        } else if (a == "--repeat") {
            ok = parseArgNumber(value, 1, 100, repeat);
        } else if (a == "--fps") {
            ok = parseArgNumber(value, 1, 120, fps);
        } else if (a == "--size") {
            int w = 0, h = 0;
            char x = 0;
            std::istringstream in(value);
            ok = (in >> w >> x >> h) && x == 'x' && in.peek() == EOF && w >= 16 && h >= 16 && w % 2 == 0
                && h % 2 == 0 && w <= 7680 && h <= 4320;
            if (ok) {
                width = w;
                height = h;
            }
        } else if (a == "--preset") {
            preset = value;
        } else if (a == "--ffmpeg") {
            ffmpeg = value;
        } else if (a == "--latency-csv") {
            latencyCsv = value;
        } else if (a == "--work-dir") {
            workDir = value;
        } else if (a == "--only") {
            std::istringstream in(value);
            std::string item;
            while (std::getline(in, item, ',')) {
                if (item != "speed" && item != "live" && item != "ffmpeg-live" && item != "duel" && item != "multi") {
                    ok = false;
                    break;
                }
                only.insert(item);
            }
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "bad argument: %s%s%s\n", a.c_str(), value ? " " : "", value ? value : "");
            usage(argv[0]);
            return -1;
        }
        ++i;
    }
    return 0;
}
