#!/usr/bin/env bash
# Fan-out comparison on this machine, one workload for every target: TCP
# (and Signalling's KCP and WebSocket), 2,000 clients in groups of 10,
# 64-byte payloads, the publish rate stepped up. A step passes with nothing
# missing, no connection lost, nothing skipped by the generator and p99
# below 10 ms (see run_all for the rest). Each step starts its own server
# or broker on free loopback ports and stops it by pid.
#   bash bench/fanout/run-fanout.sh [build-dir] [targets...]
#     targets: sig-tcp sig-kcp sig-ws mosquitto nats (default: all), and
#     sig-tcp-before: sig-tcp against the Signalling program in SIG_BEFORE
#     (another build, to compare in the same run)
#   bash bench/fanout/run-fanout.sh [build-dir] profile [rate]
#     perf profile of a saturated Signalling (TCP, or PROFILE_TRANSPORT),
#     rate in messages/s
# Environment: SECONDS_PER_STEP (5), STEPS (messages/s, space separated),
#   THREADS (generator threads, 8), PERF_SECONDS (5), PROFILE_TRANSPORT
#   (tcp, ws or kcp; tcp), OVERLOAD (1.5 2: the overload steps after the
#   stepped run, as factors of sig-tcp's highest passing rate; empty for
#   none), PROBES (login probes per overloaded Signalling step, 3).
# The overload steps run every target still named at 1.5 x and 2 x the
# highest rate at which sig-tcp passed and report p50 and p99 side by side;
# during each Signalling step a separate client logs in PROBES times (user
# and group names of its own) and its login round trip is reported.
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
THREADS=${THREADS:-8}
STEPS=${STEPS:-"1000 2000 3000 4000 6000 8000 10000 15000 20000 30000 40000 50000 60000 70000 80000 100000 120000 150000 180000"}
COMMON="--clients 2000 --group 10 --seconds $SECS --warmup 1 --threads $THREADS"
OUT=$(mktemp -d /tmp/fanout-run-XXXXXX)
trap 'rm -rf "$OUT"' EXIT

echo "# $(date -u '+%F %T') $(nproc) cores, load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# $(mosquitto -h 2>/dev/null | head -1), $(nats-server --version 2>/dev/null)"

# The host's steal time between two readings of /proc/stat's cpu line, in
# cores: what the machine's other tenants took from this one meanwhile.
steal_cores() {
  echo "$1 $2" | awk '{ t = 0; for (i = 13; i <= 22; i++) t += $i; for (i = 2; i <= 11; i++) t -= $i
    if (t > 0) printf "%.1f", ($20 - $9) * '"$(nproc)"' / t; else printf "-" }'
}

# One step of one target: prints "rate delivered/s missing% p99 verdict";
# the host's steal during the step goes to $OUT/<target>-<rate>.steal.
run_step() {
  local target=$1 rate=$2 log="$OUT/$1-$2.txt" s1
  s1=$(head -1 /proc/stat)
  case $target in
    sig-tcp) timeout 120 "$SIG" --transport tcp $COMMON --rate "$rate" --content-bytes 64 >"$log" 2>&1 ;;
    # the KCP engine takes 1,024 connections unless told otherwise
    sig-kcp) timeout 120 "$SIG" --transport kcp $COMMON --rate "$rate" --content-bytes 64 --set KcpMaxConns=4096 \
               >"$log" 2>&1 ;;
    sig-ws)  timeout 120 "$SIG" --transport ws  $COMMON --rate "$rate" --content-bytes 64 >"$log" 2>&1 ;;
    sig-tcp-before) timeout 120 "$SIG" --server-bin "${SIG_BEFORE:?SIG_BEFORE names the other Signalling}" \
               --transport tcp $COMMON --rate "$rate" --content-bytes 64 >"$log" 2>&1 ;;
    mosquitto) timeout 120 "$FAN" --proto mqtt $COMMON --rate "$rate" --payload-bytes 64 >"$log" 2>&1 ;;
    nats)    timeout 120 "$FAN" --proto nats $COMMON --rate "$rate" --payload-bytes 64 >"$log" 2>&1 ;;
  esac
  local rc=$?
  steal_cores "$s1" "$(head -1 /proc/stat)" >"$OUT/$target-$rate.steal"
  awk -v rate="$rate" -v rc="$rc" '
    /^setup:/ { up = $2; want = $4 }
    /^sent:/ { for (i = 2; i <= NF; i++) if ($i == "skipped") skipped = $(i - 1) }
    /^delivered:/ { dps = $2; for (i = 2; i <= NF; i++) if ($i ~ /^missing/) { miss = $(i - 1); gsub(/[(%]/, "", miss) } }
    /^latency ms:/ { p99 = $6 }
    /^lost after setup:/ { lost = $4; sub(/,/, "", lost) }
    END {
      clean = (rc == 0 && up == want && skipped == 0 && lost == 0 && miss + 0 == 0 && p99 + 0 < 200)
      printf "%s %s %s %s %s\n", rate, dps, miss, p99, !clean ? "FAIL" : (p99 + 0 < 10 ? "pass" : "slow")
    }' "$log"
}

# Steps every target that is still in, rate by rate, so that all of them
# meet the same machine load. A step's verdict: pass (the goal's terms),
# slow (nothing lost, but p99 of 10 ms or more), FAIL (anything missing or
# lost, generator behind, or p99 of 200 ms or more). A step that does not
# pass runs once more; a target leaves at a FAIL or at its third slow step.
run_all() {
  local active="$*" rate t line verdict
  declare -A best lossless slow bestrate
  for t in $active; do best[$t]=0; lossless[$t]=0; slow[$t]=0; bestrate[$t]=0; done
  echo "| messages/s | target | deliveries/s | missing % | p99 ms | verdict | host steal, cores |"
  echo "|---|---|---|---|---|---|---|"
  for rate in $STEPS; do
    [ -z "$active" ] && break
    local still=""
    for t in $active; do
      line=$(run_step "$t" "$rate")
      verdict=${line##* }
      if [ "$verdict" != pass ]; then
        line=$(run_step "$t" "$rate")
        verdict=${line##* }
        line="$line (2nd try)"
      fi
      echo "$line" | awk -v t="$t" -v st="$(cat "$OUT/$t-$rate.steal")" '{v = $5; for (i = 6; i <= NF; i++) v = v " " $i
        printf "| %s | %s | %s | %s | %s | %s | %s |\n", $1, t, $2, $3, $4, v, st}'
      local dps
      dps=$(echo "$line" | awk '{print $2}')
      case $verdict in
        pass) best[$t]=$dps; lossless[$t]=$dps; bestrate[$t]=$rate; still="$still $t" ;;
        slow) lossless[$t]=$dps; slow[$t]=$((slow[$t] + 1))
              [ "${slow[$t]}" -lt 3 ] && still="$still $t" ;;
        *) grep -E "^(sent|delivered|latency|lost|cpu)" "$OUT/$t-$rate.txt" | sed "s/^/    $t: /" ;;
      esac
    done
    active=$still
  done
  echo
  echo "## summary: highest deliveries/s with 0 % missing and p99 < 10 ms (and with 0 % missing at any p99)"
  for t in "$@"; do
    echo "BEST $t ${best[$t]} ${lossless[$t]}"
    echo "$t ${best[$t]} ${bestrate[$t]}" >>"$OUT/best"
  done
}

# The login round trips of PROBES new clients, one after the other, against
# the server that the Signalling step logging to $1 started: "a b c" in ms
# ("-" for a probe that did not log in).
login_probes() {
  local log=$1 tr=$2 port="" i out t res=""
  for _ in $(seq 600); do
    grep -q "^transport" "$log" && break
    sleep 0.1
  done
  port=$(sed -n "s/^server: pid [0-9]*, folder .*, tcp \([0-9]*\) kcp \([0-9]*\) ws \([0-9]*\).*/\1 \2 \3/p" "$log")
  case $tr in
    tcp) port=$(echo "$port" | awk '{print $1}') ;;
    kcp) port=$(echo "$port" | awk '{print $2}') ;;
    ws)  port=$(echo "$port" | awk '{print $3}') ;;
  esac
  [ -n "$port" ] || { echo "(no server port)"; return; }
  sleep 2   # after the warm-up, inside the measured window
  for i in $(seq "${PROBES:-3}"); do
    out=$(timeout 20 "$SIG" --host 127.0.0.1 --port "$port" --transport "$tr" --clients 1 --group 1 --rate 0 \
      --seconds 0.1 --warmup 0 --threads 1 --names "probe$i" 2>&1)
    t=$(echo "$out" | sed -n 's/^setup: 1 of 1 logged in in \([0-9.]*\) s.*/\1/p')
    if [ -n "$t" ]; then res="$res $(awk -v t="$t" 'BEGIN { printf "%.0f", t * 1000 }')"; else res="$res -"; fi
    sleep 0.3
  done
  echo "${res# }"
}

# The overload steps: the Signalling targets of the run and nats-server at
# OVERLOAD x sig-tcp's highest passing rate, one try each.
overload() {
  local base factor rate t line p50 logins
  base=$(awk '$1 == "sig-tcp" {print $3}' "$OUT/best")
  if [ -z "${OVERLOAD-1.5 2}" ] || [ -z "$base" ] || [ "$base" = 0 ]; then return; fi
  echo
  echo "## overload: ${OVERLOAD-1.5 2} x the highest passing sig-tcp rate ($base messages/s)"
  echo "| x | messages/s | target | deliveries/s | missing % | p50 ms | p99 ms | new logins meanwhile, ms | host steal, cores |"
  echo "|---|---|---|---|---|---|---|---|---|"
  for factor in ${OVERLOAD-1.5 2}; do
    rate=$(awk -v b="$base" -v f="$factor" 'BEGIN { printf "%d", b * f }')
    for t in "$@"; do
      case $t in sig-*|nats) ;; *) continue ;; esac
      logins="-"
      case $t in
        sig-tcp|sig-kcp|sig-ws|sig-tcp-before)
          local tr=${t#sig-}
          tr=${tr%-before}
          rm -f "$OUT/$t-$rate.txt"
          run_step "$t" "$rate" >"$OUT/line" &
          local step=$!
          for _ in $(seq 100); do [ -f "$OUT/$t-$rate.txt" ] && break; sleep 0.05; done
          logins=$(login_probes "$OUT/$t-$rate.txt" "$tr")
          wait "$step"
          line=$(cat "$OUT/line") ;;
        *) line=$(run_step "$t" "$rate") ;;
      esac
      p50=$(sed -n 's/^latency ms: p50 \([0-9.]*\).*/\1/p' "$OUT/$t-$rate.txt")
      echo "$line" | awk -v f="$factor" -v t="$t" -v p50="${p50:--}" -v l="$logins" -v st="$(cat "$OUT/$t-$rate.steal")" \
        '{ printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", f, $1, t, $2, $3, p50, $4, l, st }'
      echo "$factor $t ${p50:--} $(echo "$line" | awk '{print $4}')" >>"$OUT/overload"
    done
  done
  awk '{ p50[$1 " " $2] = $3; p99[$1 " " $2] = $4; f[$1] = 1; if ($2 ~ /^sig-/) sig[$2] = 1 }
    END {
      for (x in f) {
        n = x " nats"
        if (!(n in p50)) continue
        for (s in sig) {
          k = x " " s
          if (!(k in p50)) continue
          printf "at %s x: %s p50 %s ms / nats-server %s ms (%s), p99 %s ms / %s ms (%s)\n", x, s, p50[k], p50[n],
            (p50[k] + 0 <= p50[n] + 0 ? "at most" : "ABOVE"), p99[k], p99[n], (p99[k] + 0 <= p99[n] + 0 ? "at most" : "ABOVE")
        }
      }
    }' "$OUT/overload"
}

profile() {
  local rate=${1:-8000} secs=${PERF_SECONDS:-5}
  local log="$OUT/profile.txt"
  command -v perf >/dev/null || { echo "perf is missing (Debian package linux-perf)" >&2; exit 1; }
  local tr=${PROFILE_TRANSPORT:-tcp} more=""
  [ "$tr" = kcp ] && more="--set KcpMaxConns=4096"
  "$SIG" --transport "$tr" --clients 2000 --group 10 --rate "$rate" --seconds $((secs + 3 + 6)) --warmup 1 \
    --threads "$THREADS" --content-bytes 64 $more >"$log" 2>&1 &
  local bench=$!
  local pid=""
  for _ in $(seq 100); do
    pid=$(sed -n 's/^server: pid \([0-9]*\).*/\1/p' "$log")
    [ -n "$pid" ] && break
    sleep 0.1
  done
  [ -n "$pid" ] || { echo "no server pid"; cat "$log"; kill "$bench"; exit 1; }
  # the send phase starts right after setup; skip the warm-up and a little more
  for _ in $(seq 300); do grep -q "^transport" "$log" && break; sleep 0.1; done
  sleep 4
  declare -A t0
  local t
  for t in /proc/"$pid"/task/*; do
    t0[$t]=$(awk '{print $14 + $15}' "$t/stat" 2>/dev/null)
  done
  # flat profile (self time; kernel call chains), then user call chains
  perf record -F 999 -g -o "$OUT/perf.data" -p "$pid" -- sleep "$secs" >/dev/null 2>&1
  local hz hot second
  hz=$(getconf CLK_TCK)
  echo "## per-thread CPU of Signalling (pid $pid) over $secs s at $rate messages/s sent"
  for t in /proc/"$pid"/task/*; do
    local now
    now=$(awk '{print $14 + $15}' "$t/stat" 2>/dev/null) || continue
    awk -v a="${t0[$t]:-0}" -v b="$now" -v hz="$hz" -v s="$secs" -v tid="${t##*/}" \
      'BEGIN { c = 100 * (b - a) / hz / s; if (c >= 1) printf "  tid %-8s %5.0f%%\n", tid, c }'
  done | sort -k3 -nr | tee "$OUT/threads"
  hot=$(sed -n 1p "$OUT/threads" | awk '{print $2}')
  second=$(sed -n 2p "$OUT/threads" | awk '{print $2}')
  # call chains of the two busiest threads, 3 s each (stopped with SIGINT, as Ctrl-C would)
  timeout -s INT 3 perf record -F 499 --call-graph dwarf,16384 -o "$OUT/perf-dwarf.data" -t "$hot" >/dev/null 2>&1
  timeout -s INT 3 perf record -F 499 --call-graph dwarf,16384 -o "$OUT/perf-dwarf2.data" -t "$second" \
    >/dev/null 2>&1
  wait "$bench"
  grep -E "^(sent|delivered|latency|cpu)" "$log" | sed 's/^/  /'
  echo "## hottest functions, self time, all threads"
  perf report -i "$OUT/perf.data" --no-children --sort dso,sym --stdio -g none --percent-limit 0.5 2>/dev/null |
    grep -E '^ +[0-9]' | head -40
  echo "## hottest functions, self time, the busiest thread (tid $hot)"
  perf report -i "$OUT/perf.data" --tid "$hot" --percentage relative --no-children --sort dso,sym --stdio -g none \
    --percent-limit 0.7 2>/dev/null | grep -E '^ +[0-9]' | head -40
  local f
  for f in "perf-dwarf.data:the busiest thread (tid $hot)" "perf-dwarf2.data:the next busiest thread (tid $second)"; do
    echo "## functions of ${f#*:} with what they call (inclusive), from dwarf call chains"
    perf report -i "$OUT/${f%%:*}" --children --sort sym --stdio -g none --percent-limit 2 2>/dev/null |
      grep -E '^ +[0-9]' | grep -v '(inlined)' | head -45
  done
}

if [ "${1:-}" = profile ]; then
  shift
  profile "$@"
  exit 0
fi

TARGETS=${*:-"sig-tcp sig-kcp sig-ws mosquitto nats"}
run_all $TARGETS
overload $TARGETS
awk '{b[$1] = $2} END {
  if (b["nats"] > 0 && b["sig-tcp"] != "") printf "Signalling tcp / nats-server: %.2f\n", b["sig-tcp"] / b["nats"]
  if (b["mosquitto"] > 0 && b["sig-tcp"] != "") printf "Signalling tcp / mosquitto: %.2f\n", b["sig-tcp"] / b["mosquitto"]
  if (b["sig-tcp"] > 0 && b["sig-kcp"] != "") printf "Signalling kcp / tcp: %.2f\n", b["sig-kcp"] / b["sig-tcp"]
  if (b["sig-tcp"] > 0 && b["sig-ws"] != "") printf "Signalling ws / tcp: %.2f\n", b["sig-ws"] / b["sig-tcp"]
  if (b["sig-tcp-before"] > 0 && b["sig-tcp"] != "") printf "Signalling tcp / the other build: %.2f\n", b["sig-tcp"] / b["sig-tcp-before"]
}' "$OUT/best"
