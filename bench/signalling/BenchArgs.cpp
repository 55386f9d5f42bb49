#include "BenchArgs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

bool BenchArgLong(const std::string& s, long lo, long hi, long& out)
{
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str() || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool BenchArgDouble(const std::string& s, double lo, double hi, double& out)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || end == s.c_str() || *end != '\0' || !(v >= lo && v <= hi))
        return false;
    out = v;
    return true;
}

int BenchWalkArgs(int argc, char** argv, const std::vector<std::string>& flags, const std::string& missing,
                  const std::function<void(const std::string& key)>& onFlag,
                  const std::function<EBenchArg(const std::string& key, const std::string& value, std::string& err)>&
                      onValue,
                  std::string& err)
{
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--help" || k == "-h") {
            err = "help";
            return -1;
        }
        if (std::find(flags.begin(), flags.end(), k) != flags.end()) {
            onFlag(k);
            continue;
        }
        if (i + 1 >= argc) {
            err = missing + " " + k;
            return -1;
        }
        const std::string v = argv[++i];
        switch (onValue(k, v, err)) {
        case EBenchArg::Taken:
            break;
        case EBenchArg::BadValue:
            if (err.empty())
                err = "bad value for " + k + ": " + v;
            return -1;
        case EBenchArg::Unknown:
            err = "unknown option " + k;
            return -1;
        }
    }
    return 0;
}
