#!/usr/bin/env bash
# Builds the protocol fuzz target with clang (libFuzzer + ASan + UBSan) in
# its own build directory and runs it for a bounded time. Fails on a crash,
# a hang (an input running longer than FUZZ_TIMEOUT seconds), a leak or an
# out-of-memory.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$top/build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"
per_input="${FUZZ_TIMEOUT:-10}"

cmake -S "$top/Frame/tests/fuzz" -B "$build" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

corpus="$build/corpus"
artifacts="$build/artifacts"
mkdir -p "$corpus" "$artifacts"
"$build/FrameFuzzSeeds" "$corpus"

echo "Fuzzing framing + header + body decode for ${seconds}s"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
  "$build/FrameStreamFuzz" "$corpus" \
    -max_total_time="$seconds" -timeout="$per_input" -rss_limit_mb=2048 \
    -max_len=20000 -print_final_stats=1 -artifact_prefix="$artifacts/" 2>"$build/fuzz.log" || {
  rc=$?
  tail -n 60 "$build/fuzz.log" >&2
  echo "Fuzzing found a fault (exit $rc); reproducer in $artifacts/" >&2
  exit 1
}
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done)' "$build/fuzz.log" || true
echo "Fuzzing passed"
