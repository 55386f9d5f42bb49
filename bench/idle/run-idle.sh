#!/usr/bin/env bash
# Idle cost of the receiver on a room PC: Visorra as `bash scripts/run.sh`
# starts it (it starts its own Signalling, logs in, shows the home page and
# announces itself), with no sender, beside an idle nats-server measured the
# same way in the same window.
#
# Everything runs inside a network namespace made here (the announcement is
# a UDP broadcast on 21059): loopback and a veth pair 10.66.0.1/10.66.0.2,
# both ends inside. Xvfb and a PulseAudio null sink are started inside too,
# so the sound output is open as on a room PC. All started processes are
# ended by their pids and the namespace is deleted on the way out.
#
# Over the window the script reads from /proc, for each program: CPU time
# (utime + stime of all threads) and, per thread, the context switches
# (voluntary + involuntary: every time the thread went to sleep and ran
# again), as wake-ups per second. With STRACE=1 a 10 s `strace -f -c`
# of Visorra follows the window (it slows the traced program down; its
# counts are for finding the callers, not for the figures).
#   bash bench/idle/run-idle.sh [build-dir=build] [window-s=60]
# Environment: SETTLE=s before the window (20), STRACE=1, KEEP=1 (keep the temp folder).
set -u
DIR=$(cd "${1:-build}" && pwd) || exit 1
WIN=${2:-60}
SETTLE=${SETTLE:-20}
BIN="$DIR/bin"
for f in Visorra Signalling configure.xml config/setting.ini; do
  [ -e "$BIN/$f" ] || { echo "missing $BIN/$f" >&2; exit 1; }
done
for t in ip Xvfb pulseaudio pactl nats-server; do
  command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "needs root (network namespace)" >&2; exit 1; }

# The outer run makes the network namespace and runs this script again
# inside it, in a process namespace of its own as well: Visorra starts its
# own Signalling only when it sees none running, and the other programs of
# the machine must not count. Whatever is left when the inner run ends goes
# with its process namespace.
if [ -z "${RUN_IDLE_INNER:-}" ]; then
  NS=rvidle$$
  ip netns add "$NS" || exit 1
  trap 'ip netns del "$NS" 2>/dev/null' EXIT
  ipn() { ip -n "$NS" "$@"; }
  ipn link set lo up
  ipn link add vsA type veth peer name vsB
  ipn addr add 10.66.0.1/24 brd + dev vsA
  ipn addr add 10.66.0.2/24 brd + dev vsB
  ipn link set vsA up
  ipn link set vsB up
  ipn route replace default dev vsA
  RUN_IDLE_INNER=1 ip netns exec "$NS" unshare --pid --fork --mount-proc bash "$0" "$DIR" "$WIN"
  exit $?
fi

ROOT=$(mktemp -d /tmp/run-idle-XXXXXX)
PIDS=()
pids_of() {  # processes running the given binary
  for e in /proc/[0-9]*/exe; do
    [ "$(readlink "$e" 2>/dev/null)" = "$1" ] && { p=${e#/proc/}; echo "${p%/exe}"; }
  done
}
cleanup() {
  # Visorra first: it stops its Signalling on the way out.
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for _ in $(seq 50); do
    alive=0
    for p in "${PIDS[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done
  [ -n "${KEEP:-}" ] || rm -rf "$ROOT"
}
trap cleanup EXIT

mkdir -p "$ROOT/program/config" "$ROOT/home/run" "$ROOT/pulse"
chmod 700 "$ROOT/home/run" "$ROOT/pulse"
cp "$BIN/Visorra" "$BIN/Signalling" "$BIN/configure.xml" "$ROOT/program/"
cp "$BIN/config/setting.ini" "$ROOT/program/config/"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$ROOT/display" 2>"$ROOT/xvfb.log" &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$ROOT/display" ] && break; sleep 0.1; done
[ -s "$ROOT/display" ] || { echo "Xvfb did not start" >&2; cat "$ROOT/xvfb.log"; exit 1; }
DISPLAY_NO=":$(cat "$ROOT/display")"

PA="$ROOT/pulse"
env -u DISPLAY HOME="$PA" XDG_RUNTIME_DIR="$PA" PULSE_RUNTIME_PATH="$PA/pulse" \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=stderr --log-level=warning \
  -L "module-null-sink sink_name=roomsink rate=48000 sink_properties=device.description=roomsink" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$PA/native" 2>"$ROOT/pulse.log" &
PIDS+=($!)
export PULSE_SERVER=unix:$PA/native PULSE_COOKIE=$PA/cookie
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start" >&2; cat "$ROOT/pulse.log"; exit 1; }

H="$ROOT/home"
env HOME="$H" XDG_CONFIG_HOME="$H/.config" XDG_DATA_HOME="$H/.local/share" XDG_CACHE_HOME="$H/.cache" \
  XDG_RUNTIME_DIR="$H/run" QT_QPA_PLATFORM=xcb DISPLAY="$DISPLAY_NO" PULSE_SERVER="$PULSE_SERVER" \
  PULSE_COOKIE="$PULSE_COOKIE" "$ROOT/program/Visorra" >"$ROOT/visorra.out" 2>"$ROOT/visorra.err" &
PIDS+=($!)
for _ in $(seq 150); do grep -q "Connection code" "$ROOT/visorra.out" 2>/dev/null && break; sleep 0.2; done
grep -q "Connection code" "$ROOT/visorra.out" || { echo "Visorra did not come up" >&2; tail "$ROOT/visorra.err"; exit 1; }
# `ip netns exec` may run the program as its child: the pids by binary.
VPID=$(pids_of "$ROOT/program/Visorra" | head -1)
[ -n "$VPID" ] || { echo "Visorra is not running" >&2; exit 1; }
PIDS+=($VPID)

nats-server -a 127.0.0.1 -p 4222 >"$ROOT/nats.log" 2>&1 &
PIDS+=($!)

sleep "$SETTLE"
SPID=""
for _ in $(seq 50); do
  SPID=$(pids_of "$ROOT/program/Signalling" | head -1)
  [ -n "$SPID" ] && break
  sleep 0.2
done
[ -n "$SPID" ] || { echo "Visorra's Signalling is not running" >&2; exit 1; }
PIDS+=($SPID)
grep -q "joinRoomResult ========== true" "$ROOT/visorra.err" || echo "(note: Visorra has not joined its room yet)"
NPID=$(pids_of "$(readlink -f "$(command -v nats-server)")" | head -1)
[ -n "$NPID" ] || { echo "nats-server is not running" >&2; exit 1; }
PIDS+=($NPID)
kill -0 "$VPID" 2>/dev/null || { echo "Visorra ended" >&2; exit 1; }

TICK=$(getconf CLK_TCK)
echo "# $(date -u '+%F %T') UTC, $(nproc) cores, load: $(cut -d' ' -f1-3 /proc/loadavg)," \
  "binaries of $BIN, window ${WIN} s after ${SETTLE} s"
cpu() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }
# tid ticks switches name, one line per thread
threads() {
  for t in /proc/$1/task/*; do
    printf '%s %s %s %s\n' "${t##*/}" "$(awk '{print $14 + $15}' "$t/stat" 2>/dev/null)" \
      "$(awk '/ctxt_switches/ {s += $2} END {print s}' "$t/status" 2>/dev/null)" "$(tr ' ' '_' <"$t/comm")"
  done
}
for p in "$VPID" "$SPID" "$NPID"; do threads "$p" >"$ROOT/t0.$p"; echo "$(cpu "$p")" >"$ROOT/c0.$p"; done
t0=$(date +%s.%N)
sleep "$WIN"
t1=$(date +%s.%N)
for p in "$VPID" "$SPID" "$NPID"; do threads "$p" >"$ROOT/t1.$p"; echo "$(cpu "$p")" >"$ROOT/c1.$p"; done

report() {  # name pid
  local name=$1 p=$2
  awk -v c0="$(cat "$ROOT/c0.$p")" -v c1="$(cat "$ROOT/c1.$p")" -v t0="$t0" -v t1="$t1" -v hz="$TICK" -v n="$name" \
    'BEGIN { printf "%-11s CPU %6.2f %% of one core over %.1f s\n", n, 100 * (c1 - c0) / hz / (t1 - t0), t1 - t0 }'
  # Threads present at both ends of the window, by wake-ups per second.
  awk -v secs="$(echo "$t1 - $t0" | bc -l)" -v hz="$TICK" '
    NR == FNR { s[$1] = $3; c[$1] = $2; next }
    ($1 in s) { w = ($3 - s[$1]) / secs; tot += w; n++
                if (w > 10) over++
                printf "%9.1f %8.2f %s\n", w, 100 * ($2 - c[$1]) / hz / secs, $4 }
    END { printf "TOTAL %.1f wake-ups/s over %d threads, %d above 10/s\n", tot, n, over }' \
    "$ROOT/t0.$p" "$ROOT/t1.$p" >"$ROOT/w.$p"
  grep '^TOTAL' "$ROOT/w.$p" | sed 's/^TOTAL/            /'
  echo "            threads above 1 wake-up/s (wake-ups/s, % of a core, name):"
  grep -v '^TOTAL' "$ROOT/w.$p" | sort -rn | awk '$1 > 1 { printf "              %s\n", $0 }'
}
report Visorra "$VPID"
report Signalling "$SPID"
report nats-server "$NPID"

if [ -n "${STRACE:-}" ] && command -v strace >/dev/null; then
  echo "strace -f -c of Visorra over 10 s (top calls):"
  timeout -s INT 10 strace -f -c -p "$VPID" -o "$ROOT/strace.txt" >/dev/null 2>&1
  head -15 "$ROOT/strace.txt" | sed 's/^/  /'
fi
