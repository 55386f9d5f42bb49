#!/usr/bin/env bash
# Overload and recovery of one Signalling: 2,000 clients in groups of 10 send
# far more than the server carries for 5 s, then leave; the server's CPU and
# RSS are read every second after they have gone. The server is started here
# (on the configuration BenchSignalling writes: free loopback ports, store
# and Redis off) and stopped by its pid.
#   bash bench/fanout/run-overload.sh [build-or-bin-dir] [transport=kcp] [rate=150000] [after-s=12]
set -u
DIR=${1:-build}
TR=${2:-kcp}
RATE=${3:-150000}
AFTER=${4:-12}
BIN=$DIR
[ -x "$BIN/BenchSignalling" ] || BIN=$DIR/bin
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

(cd "$WORK" && exec "$BIN/Signalling" -c configure.xml > "$WORK/server.txt" 2>&1) &
SPID=$!
sleep 1
kill -0 "$SPID" 2>/dev/null || { echo "Signalling did not start" >&2; cat "$WORK/server.txt" >&2; exit 1; }

echo "# $(date -u '+%F %T') $(nproc) cores, load: $(cut -d' ' -f1-3 /proc/loadavg); $TR, $RATE messages/s asked"
timeout 120 "$BIN/BenchSignalling" --host 127.0.0.1 --port "$PORT" --pid "$SPID" --transport "$TR" --clients 2000 \
  --group 10 --seconds 5 --warmup 1 --threads 8 --rate "$RATE" --content-bytes 64 2>&1 |
  grep -E '^(sent|delivered|latency|lost after)'
TCK=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$SPID/stat"; }
prev=$(ticks)
line="after the clients left, server CPU / RSS each second:"
for i in $(seq 1 "$AFTER"); do
  sleep 1
  cur=$(ticks)
  rss=$(awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$SPID/status")
  line="$line $i s: $(( (cur - prev) * 100 / TCK ))% ${rss}M;"
  prev=$cur
done
echo "$line"
