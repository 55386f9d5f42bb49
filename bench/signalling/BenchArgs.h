#pragma once
// The command-line walk both load generators share: "--key value" pairs
// and flags without a value, numbers read whole and within their range.
#include <functional>
#include <string>
#include <vector>

// A decimal integer (or number) that is all of s and within [lo, hi].
bool BenchArgLong(const std::string& s, long lo, long hi, long& out);
bool BenchArgDouble(const std::string& s, double lo, double hi, double& out);

// What an option's handler says of it.
enum class EBenchArg { Taken, BadValue, Unknown };

// Walks argv: --help or -h gives err "help"; a key among flags comes to
// onFlag, any other to onValue with the next argument (err "<missing>" and
// the key when there is none). -1 with err filled at the first problem.
int BenchWalkArgs(int argc, char** argv, const std::vector<std::string>& flags, const std::string& missing,
                  const std::function<void(const std::string& key)>& onFlag,
                  const std::function<EBenchArg(const std::string& key, const std::string& value, std::string& err)>&
                      onValue,
                  std::string& err);
