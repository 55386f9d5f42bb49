#!/usr/bin/env bash
# Server CPU with many idle connections: BenchSignalling logs N clients in
# (each in its group), holds them idle (keepalives only, every 5 s by
# default), and this script samples the started Signalling's CPU time
# (utime + stime of the whole process, all threads) over a window inside
# the hold. Loopback only; the server is BenchSignalling's child and goes
# with it.
#   bash bench/kcp/run-idle.sh [build-or-bin-dir] [transport=kcp] [clients=10000] [window-s=20]
set -u
DIR=${1:-build}
TR=${2:-kcp}
N=${3:-10000}
WIN=${4:-20}
if [ -x "$DIR/bin/BenchSignalling" ]; then BENCH="$DIR/bin/BenchSignalling"; else BENCH="$DIR/BenchSignalling"; fi
[ -x "$BENCH" ] || { echo "no BenchSignalling in $DIR" >&2; exit 1; }
SETTLE=${SETTLE:-25}
HOLD=$((SETTLE + WIN + 10))
TICK=$(getconf CLK_TCK)
echo "# $(date -u '+%F %T') $(nproc) cores, load: $(cut -d' ' -f1-3 /proc/loadavg); $TR, $N clients"
"$BENCH" --transport "$TR" --clients "$N" --group 100 --rate 100 --seconds 2 --hold "$HOLD" --threads 4 \
  --set KcpMaxConns=20000 > /tmp/run-idle-$$.log 2>&1 &
BPID=$!
# The generator prints its setup line only at the end: the window starts
# SETTLE seconds after the server is up, well after the logins (10,000 KCP
# logins take about 6 s here); the script checks that afterwards.
SPID=""
for _ in $(seq 1 100); do
  sleep 0.2
  SPID=$(sed -n 's/^server: pid \([0-9]*\).*/\1/p' /tmp/run-idle-$$.log | head -1)
  [ -n "$SPID" ] && break
done
[ -n "$SPID" ] || { echo "server not found" >&2; cat /tmp/run-idle-$$.log; kill "$BPID" 2>/dev/null; exit 1; }
sleep "$SETTLE"
cpu() { awk '{print $14 + $15}' "/proc/$SPID/stat"; }
threads() { for t in /proc/$SPID/task/*; do printf '%s %s\n' "$(awk '{print $14+$15}' $t/stat)" "$(cat $t/comm)"; done; }
threads > /tmp/run-idle-$$.t0
c0=$(cpu); t0=$(date +%s.%N)
sleep "$WIN"
c1=$(cpu); t1=$(date +%s.%N)
threads > /tmp/run-idle-$$.t1
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$TICK" \
  'BEGIN { printf "server CPU over %.1f s idle: %.1f %% of one core\n", t1 - t0, 100 * (c1 - c0) / hz / (t1 - t0) }'
echo "busiest threads (ticks over the window):"
paste /tmp/run-idle-$$.t0 /tmp/run-idle-$$.t1 | awk '{d = $3 - $1; if (d > 0) printf "  %5d %s\n", d, $2}' | sort -rn | head -5
wait "$BPID"
grep "^setup:\|^held:" /tmp/run-idle-$$.log
echo "(the window began ${SETTLE} s after the server started: the setup above must be shorter)"
cp /tmp/run-idle-$$.log /tmp/run-idle-last.log; rm -f /tmp/run-idle-$$.log /tmp/run-idle-$$.t0 /tmp/run-idle-$$.t1
