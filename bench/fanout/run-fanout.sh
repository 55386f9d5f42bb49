#!/usr/bin/env bash
# Fan-out comparison on this machine, one workload for every target: TCP
# (and Signalling's KCP and WebSocket), 2,000 clients in groups of 10,
# 64-byte payloads, the publish rate stepped up. A step passes with nothing
# missing, no connection lost, nothing skipped by the generator and p99
# below 10 ms; a failing step is run once more, and a target stops at its
# second failure of one step. Each step starts its own server or broker on
# free loopback ports and stops it by pid.
#   bash bench/fanout/run-fanout.sh [build-dir] [targets...]
#     targets: sig-tcp sig-kcp sig-ws mosquitto nats (default: all)
#   bash bench/fanout/run-fanout.sh [build-dir] profile [rate]
#     perf profile of a saturated Signalling (TCP), rate in messages/s
# Environment: SECONDS_PER_STEP (5), STEPS (messages/s, space separated),
#   THREADS (generator threads, 4), PERF_SECONDS (5).
set -u
BUILD=${1:-build}
shift || true
SIG="$BUILD/bin/BenchSignalling"
FAN="$BUILD/bin/BenchFanout"
for b in "$SIG" "$FAN"; do
  if [ ! -x "$b" ]; then
    echo "no $b: cmake --build $BUILD --target BenchSignalling BenchFanout Signalling" >&2
    exit 1
  fi
done
SECS=${SECONDS_PER_STEP:-5}
THREADS=${THREADS:-4}
STEPS=${STEPS:-"1000 2000 3000 4000 6000 8000 10000 15000 20000 30000 40000 50000 60000"}
COMMON="--clients 2000 --group 10 --seconds $SECS --warmup 1 --threads $THREADS"
OUT=$(mktemp -d /tmp/fanout-run-XXXXXX)
trap 'rm -rf "$OUT"' EXIT

echo "# $(date -u '+%F %T') $(nproc) cores, load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# $(mosquitto -h 2>/dev/null | head -1), $(nats-server --version 2>/dev/null)"

# One step of one target: prints "rate delivered/s missing% p99 verdict".
run_step() {
  local target=$1 rate=$2 log="$OUT/$1-$2.txt"
  case $target in
    sig-tcp) timeout 120 "$SIG" --transport tcp $COMMON --rate "$rate" --content-bytes 64 >"$log" 2>&1 ;;
    sig-kcp) timeout 120 "$SIG" --transport kcp $COMMON --rate "$rate" --content-bytes 64 >"$log" 2>&1 ;;
    sig-ws)  timeout 120 "$SIG" --transport ws  $COMMON --rate "$rate" --content-bytes 64 >"$log" 2>&1 ;;
    mosquitto) timeout 120 "$FAN" --proto mqtt $COMMON --rate "$rate" --payload-bytes 64 >"$log" 2>&1 ;;
    nats)    timeout 120 "$FAN" --proto nats $COMMON --rate "$rate" --payload-bytes 64 >"$log" 2>&1 ;;
  esac
  local rc=$?
  awk -v rate="$rate" -v rc="$rc" '
    /^setup:/ { up = $2; want = $4 }
    /^sent:/ { for (i = 2; i <= NF; i++) if ($i == "skipped") skipped = $(i - 1) }
    /^delivered:/ { dps = $2; for (i = 2; i <= NF; i++) if ($i ~ /^missing/) { miss = $(i - 1); gsub(/[(%]/, "", miss) } }
    /^latency ms:/ { p99 = $6 }
    /^lost after setup:/ { lost = $4; sub(/,/, "", lost) }
    END {
      ok = (rc == 0 && up == want && skipped == 0 && lost == 0 && miss + 0 == 0 && p99 + 0 < 10)
      printf "%s %s %s %s %s\n", rate, dps, miss, p99, ok ? "pass" : "FAIL"
    }' "$log"
}

run_target() {
  local target=$1 best=0 best_rate=0
  echo "## $target"
  echo "| messages/s | deliveries/s | missing % | p99 ms | |"
  echo "|---|---|---|---|---|"
  for rate in $STEPS; do
    local line verdict
    line=$(run_step "$target" "$rate")
    verdict=${line##* }
    echo "$line" | awk '{printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5}'
    if [ "$verdict" != pass ]; then
      line=$(run_step "$target" "$rate")
      verdict=${line##* }
      echo "$line" | awk '{printf "| %s | %s | %s | %s | %s (again) |\n", $1, $2, $3, $4, $5}'
    fi
    if [ "$verdict" = pass ]; then
      best=$(echo "$line" | awk '{print $2}')
      best_rate=$rate
    else
      grep -E "^(latency|delivered|lost|cpu)" "$OUT/$target-$rate.txt" | sed 's/^/    /'
      break
    fi
  done
  echo "BEST $target $best_rate $best"
  echo "$target $best" >>"$OUT/best"
}

profile() {
  local rate=${1:-30000} secs=${PERF_SECONDS:-5}
  local log="$OUT/profile.txt"
  command -v perf >/dev/null || { echo "perf is missing (Debian package linux-perf)" >&2; exit 1; }
  "$SIG" --transport tcp --clients 2000 --group 10 --rate "$rate" --seconds $((secs + 6)) --warmup 1 \
    --threads "$THREADS" --content-bytes 64 >"$log" 2>&1 &
  local bench=$!
  local pid=""
  for _ in $(seq 100); do
    pid=$(sed -n 's/^server: pid \([0-9]*\).*/\1/p' "$log")
    [ -n "$pid" ] && break
    sleep 0.1
  done
  [ -n "$pid" ] || { echo "no server pid"; cat "$log"; kill "$bench"; exit 1; }
  # wait for the send phase (the setup line), then the warm-up
  for _ in $(seq 300); do grep -q "^transport" "$log" && break; sleep 0.1; done
  sleep 4
  echo "## per-thread CPU of Signalling (pid $pid) over $secs s at $rate messages/s"
  declare -A t0
  for t in /proc/"$pid"/task/*; do
    t0[$t]=$(awk '{print $14 + $15}' "$t/stat" 2>/dev/null)
  done
  perf record -F 999 -g -o "$OUT/perf.data" -p "$pid" -- sleep "$secs" >/dev/null 2>&1
  local hz
  hz=$(getconf CLK_TCK)
  for t in /proc/"$pid"/task/*; do
    local now name
    now=$(awk '{print $14 + $15}' "$t/stat" 2>/dev/null) || continue
    name=$(cat "$t/comm" 2>/dev/null)
    awk -v a="${t0[$t]:-0}" -v b="$now" -v hz="$hz" -v s="$secs" -v n="$name" -v tid="${t##*/}" \
      'BEGIN { c = 100 * (b - a) / hz / s; if (c >= 1) printf "  %-16s tid %-8s %5.0f%%\n", n, tid, c }'
  done | sort -k4 -nr
  wait "$bench"
  grep -E "^(delivered|latency|cpu)" "$log" | sed 's/^/  /'
  echo "## hottest functions, self time, all threads (perf report --no-children --sort sym)"
  perf report -i "$OUT/perf.data" --no-children --sort sym --stdio -g none --percent-limit 0.7 2>/dev/null |
    grep -E '^ +[0-9]' | head -40
  echo "## by thread and shared object"
  perf report -i "$OUT/perf.data" --no-children --sort comm,dso --stdio -g none --percent-limit 2 2>/dev/null |
    grep -E '^ +[0-9]' | head -20
  echo "## callers of the allocator and of send (caller graph, top entries)"
  perf report -i "$OUT/perf.data" --no-children --sort sym --stdio -g caller,0.5,callee,function,percent \
    --symbol-filter=malloc --percent-limit 1 2>/dev/null | grep -v '^$' | head -40
}

if [ "${1:-}" = profile ]; then
  shift
  profile "$@"
  exit 0
fi

TARGETS=${*:-"sig-tcp sig-kcp sig-ws mosquitto nats"}
for t in $TARGETS; do
  run_target "$t"
done
echo "## summary: highest sustained deliveries/s (0 % missing, p99 < 10 ms)"
cat "$OUT/best"
awk '{b[$1] = $2} END {
  if (b["nats"] > 0 && b["sig-tcp"] != "") printf "Signalling tcp / nats-server: %.2f\n", b["sig-tcp"] / b["nats"]
  if (b["mosquitto"] > 0 && b["sig-tcp"] != "") printf "Signalling tcp / mosquitto: %.2f\n", b["sig-tcp"] / b["mosquitto"]
  if (b["sig-tcp"] > 0 && b["sig-kcp"] != "") printf "Signalling kcp / tcp: %.2f\n", b["sig-kcp"] / b["sig-tcp"]
  if (b["sig-tcp"] > 0 && b["sig-ws"] != "") printf "Signalling ws / tcp: %.2f\n", b["sig-ws"] / b["sig-tcp"]
}' "$OUT/best"
