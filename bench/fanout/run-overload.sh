#!/usr/bin/env bash
# Overload and recovery of one Signalling: 2,000 clients in groups of 10 send
# far more than the server carries for 5 s, then leave; the server's CPU and
# RSS are read every second after they have gone, against its RSS before the
# load (the goal: within 1.5 x of it 10 s after). The server is started here
# (on the configuration BenchSignalling writes: free loopback ports, store
# and Redis off) and stopped by its pid.
#   bash bench/fanout/run-overload.sh [build-or-bin-dir] [transport=kcp] [rate=150000] [after-s=12] [stay-s=0]
# stay-s > 0: after the burst every client stays connected that long, silent
# but for its keepalives (KEEPALIVE_MS, 5000 by default; 600000 for none),
# with the server's CPU and RSS read every second, before they leave.
# LOSE_DISCONNECT=1 (kcp): the clients go without their disconnect request,
# so that the server drops them only at its inactivity time-out (20 s):
# give an after-s past it.
# SIG_BIN=<program> runs another Signalling (for instance an older build) with the same generator.
set -u
DIR=${1:-build}
TR=${2:-kcp}
RATE=${3:-150000}
AFTER=${4:-12}
STAY=${5:-0}
EXTRA=()
[ -n "${KEEPALIVE_MS:-}" ] && EXTRA+=(--keepalive-ms "$KEEPALIVE_MS")
[ "${LOSE_DISCONNECT:-0}" = 1 ] && EXTRA+=(--lose-disconnect)
BIN=$DIR
[ -x "$BIN/BenchSignalling" ] || BIN=$DIR/bin
BIN=$(cd "$BIN" 2>/dev/null && pwd) || { echo "no folder $DIR" >&2; exit 1; }
for b in BenchSignalling Signalling; do
  [ -x "$BIN/$b" ] || { echo "no $BIN/$b: cmake --build <dir> --target BenchSignalling Signalling" >&2; exit 1; }
done
WORK=$(mktemp -d /tmp/overload-XXXXXX)
SPID=
cleanup() {
  [ -n "$SPID" ] && kill "$SPID" 2>/dev/null && wait "$SPID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# A short run that keeps its server's folder gives a configuration with free ports.
"$BIN/BenchSignalling" --clients 2 --group 2 --rate 10 --seconds 1 --warmup 0 --keep-server-dir \
  --set KcpMaxConns=4096 > "$WORK/probe.txt" 2>&1
CONF_DIR=$(sed -n 's/^server: pid [0-9]*, folder \([^,]*\),.*/\1/p' "$WORK/probe.txt")
[ -n "$CONF_DIR" ] && [ -f "$CONF_DIR/configure.xml" ] || { echo "no configuration from BenchSignalling" >&2; cat "$WORK/probe.txt" >&2; exit 1; }
cp "$CONF_DIR/configure.xml" "$WORK/"
rm -rf "$CONF_DIR"
port() { sed -n "s:.*<$1>\([0-9]*\)</$1>.*:\1:p" "$WORK/configure.xml"; }
case $TR in
  kcp) PORT=$(port SignalUdpPort) ;;
  tcp) PORT=$(port SignalTcpPort) ;;
  ws)  PORT=$(port SignalWSPort) ;;
  *) echo "transport: kcp, tcp or ws" >&2; exit 1 ;;
esac

(cd "$WORK" && exec "${SIG_BIN:-$BIN/Signalling}" -c configure.xml > "$WORK/server.txt" 2>&1) &
SPID=$!
sleep 1
kill -0 "$SPID" 2>/dev/null || { echo "Signalling did not start" >&2; cat "$WORK/server.txt" >&2; exit 1; }
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$SPID/status"; }
RSS_BEFORE=$(rss_kb)

echo "# $(date -u '+%F %T') $(nproc) cores, load: $(cut -d' ' -f1-3 /proc/loadavg); $TR, $RATE messages/s asked," \
  "stay ${STAY} s, keepalive ${KEEPALIVE_MS:-5000} ms${EXTRA[*]:+, ${EXTRA[*]}}"
timeout $(( 120 + ${STAY%.*} )) "$BIN/BenchSignalling" --host 127.0.0.1 --port "$PORT" --pid "$SPID" --transport "$TR" --clients 2000 \
  --group 10 --seconds 5 --warmup 1 --hold 1 --threads 8 --rate "$RATE" --content-bytes 64 --stay "$STAY" "${EXTRA[@]}" 2>&1 |
  grep -E '^(held|sent|delivered|latency|stayed|lost after)' | tee "$WORK/bench.txt"
# The server's RSS with every client logged in and joined, before the first message.
RSS_HELD=$(sed -n 's/^held: .*server RSS \([0-9]*\) kB.*/\1/p' "$WORK/bench.txt")
if [ "$STAY" != 0 ] && [ -n "$RSS_HELD" ]; then
  # While they stayed: the RSS 10 s into the stay, and the first second it was within 1.5 x.
  sed -n 's/^stayed: .*each second:\(.*\)/\1/p' "$WORK/bench.txt" | tr ';' '\n' |
    awk -v h="$RSS_HELD" '
      /s:/ { s = $1 + 0; m = $4; sub(/M$/, "", m); m += 0; if (s == 10) at10 = m
             if (first == "" && m * 1024 <= 1.5 * h) first = s; last = m; n = s }
      END { printf "RSS while the clients stayed: joined %.1f MB, 10 s into the stay %s, after %d s %.1f MB = %.2f x joined; within 1.5 x from %s (goal: by 10 s)\n",
              h / 1024, (at10 == "" ? "-" : sprintf("%.1f MB = %.2f x joined", at10, at10 * 1024 / h)), n, last,
              last * 1024 / h, (first == "" ? "never" : first " s") }'
fi
TCK=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$SPID/stat"; }
prev=$(ticks)
RSS_LEFT=$(rss_kb)
line="after the clients left, server CPU / RSS each second:"
[ "${LOSE_DISCONNECT:-0}" = 1 ] && line="after the clients vanished (no disconnect), server CPU / RSS each second:"
FIRST_OK=
RSS10=
for i in $(seq 1 "$AFTER"); do
  sleep 1
  cur=$(ticks)
  kb=$(rss_kb)
  rss=$(( kb / 1024 ))
  [ "$i" -eq 10 ] && RSS10=$kb
  [ -z "$FIRST_OK" ] && [ -n "$RSS_HELD" ] && [ $(( kb * 2 )) -le $(( RSS_HELD * 3 )) ] && FIRST_OK=$i
  line="$line $i s: $(( (cur - prev) * 100 / TCK ))% ${rss}M;"
  prev=$cur
done
echo "$line"
if [ -n "$RSS10" ]; then
  awk -v b="$RSS_BEFORE" -v h="${RSS_HELD:-0}" -v l="$RSS_LEFT" -v a="$RSS10" 'BEGIN {
    printf "RSS: started %.1f MB, clients joined %.1f MB, when they left %.1f MB, 10 s later %.1f MB = %.2f x started, %.2f x joined (goal <= 1.5)\n",
      b / 1024, h / 1024, l / 1024, a / 1024, a / b, (h > 0 ? a / h : 0) }'
fi
echo "within 1.5 x joined from: ${FIRST_OK:-never} s after the clients went"
