#!/usr/bin/env bash
# What an idle Signalling costs: the room PC's configuration (KCP and TCP,
# WebSocket, messages stored in SQLite, no Redis) on free loopback ports,
# no client. Over a window of WINDOW seconds (60): CPU from /proc, and per
# thread the times it went to sleep (voluntary context switches: each one
# is a wake-up after it), beside an idle nats-server measured in the same
# window. Then the system calls of a 10 s strace, and the round trip of the
# first messages after clients have been idle for HOLD seconds (60),
# against the same with no idle time. Every process is started here and
# stopped by its pid.
#   bash bench/sigidle/run-idle.sh <build-or-bin-dir> [other-Signalling [label]]
# With a second Signalling program (for instance a build of an older
# commit), both run side by side in the same window. IDLE_CLIENT=tcp|kcp|ws
# keeps one logged-in client on each Signalling through the window (its
# keepalives every 5 s are then the only traffic).
set -u
DIR=${1:-build}
OTHER=${2:-}
OTHER_LABEL=${3:-other}
WINDOW=${WINDOW:-60}
HOLD=${HOLD:-60}
BIN=$DIR
[ -x "$BIN/Signalling" ] || BIN=$DIR/bin
BIN=$(cd "$BIN" 2>/dev/null && pwd) || { echo "no folder $DIR" >&2; exit 1; }
for b in Signalling BenchSignalling; do
  [ -x "$BIN/$b" ] || { echo "no $BIN/$b: cmake --build <dir> --target Signalling BenchSignalling" >&2; exit 1; }
done
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
CONF=$TOP/server/core/main/configure.xml
command -v nats-server >/dev/null || { echo "nats-server missing (Debian package nats-server)" >&2; exit 1; }
command -v strace >/dev/null || { echo "strace missing (Debian package strace)" >&2; exit 1; }
WORK=$(mktemp -d /tmp/sigidle-XXXXXX)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
TCK=$(getconf CLK_TCK)

# Free loopback ports, each free for TCP and UDP.
free_port() {
  python3 - <<'PY'
import socket
while True:
    t = socket.socket(); t.bind(("127.0.0.1", 0)); p = t.getsockname()[1]
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        u.bind(("127.0.0.1", p)); print(p); break
    except OSError:
        pass
    finally:
        u.close(); t.close()
PY
}

# start_sig <name> <program>: sets SIG_PID_<name>, SIG_TCP_<name>, SIG_KCP_<name>
start_sig() {
  local name=$1 prog=$2 d=$WORK/$1 tcp ws wss http
  mkdir -p "$d"
  tcp=$(free_port); ws=$(free_port); wss=$(free_port); http=$(free_port)
  sed -e "s:<SignalUdpPort>[0-9]*<:<SignalUdpPort>$tcp<:" -e "s:<SignalTcpPort>[0-9]*<:<SignalTcpPort>$tcp<:" \
      -e "s:<SignalWSPort>[0-9]*<:<SignalWSPort>$ws<:" -e "s:<SignalWSSPort>[0-9]*<:<SignalWSSPort>$wss<:" \
      -e "s:<HttpPort>[0-9]*<:<HttpPort>$http<:" -e "s:<InnerIPv4></InnerIPv4>:<InnerIPv4>127.0.0.1</InnerIPv4>:" \
      -e "s:<IFName>[^<]*<:<IFName>lo<:" "$CONF" > "$d/configure.xml"
  (cd "$d" && exec "$prog" -c configure.xml > "$d/out.txt" 2>&1) &
  local pid=$!
  PIDS+=("$pid")
  eval "SIG_PID_$name=$pid SIG_TCP_$name=$tcp"
}

start_sig new "$BIN/Signalling"
NAMES=(new)
LABELS=("this build")
if [ -n "$OTHER" ]; then
  start_sig old "$OTHER"
  NAMES+=(old)
  LABELS+=("$OTHER_LABEL")
fi
NATS_PORT=$(free_port)
nats-server -a 127.0.0.1 -p "$NATS_PORT" > "$WORK/nats.txt" 2>&1 &
NATS_PID=$!
PIDS+=("$NATS_PID")
sleep 5
for n in "${NAMES[@]}"; do
  pid_var=SIG_PID_$n
  kill -0 "${!pid_var}" 2>/dev/null || { echo "Signalling ($n) did not start:" >&2; cat "$WORK/$n/out.txt" >&2; exit 1; }
done

IDLE_PIDS=()
if [ -n "${IDLE_CLIENT:-}" ]; then
  for n in "${NAMES[@]}"; do
    port_var=SIG_TCP_$n
    "$BIN/BenchSignalling" --host 127.0.0.1 --port "${!port_var}" --transport "$IDLE_CLIENT" --clients 1 --group 1 \
      --hold $((WINDOW + 15)) --rate 0 --seconds 0.1 --warmup 0 --threads 1 --names idle > "$WORK/$n.idle" 2>&1 &
    IDLE_PIDS+=($!)
  done
  sleep 5
fi

# snapshot <pid> <file>: "tid ticks voluntary nonvoluntary" per thread, "all ticks" for the process.
snapshot() {
  local pid=$1 out=$2 t
  : > "$out"
  for t in /proc/"$pid"/task/*; do
    local tid=${t##*/}
    local ticks vol nvol
    ticks=$(awk '{print $14 + $15}' "$t/stat" 2>/dev/null) || continue
    vol=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null)
    nvol=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null)
    echo "$tid $ticks $vol $nvol" >> "$out"
  done
  echo "all $(awk '{print $14 + $15}' "/proc/$pid/stat")" >> "$out"
}

# Which part of the program a thread is, from its whole stack (gdb, read
# once, after the window).
roles() {
  local pid=$1
  timeout 60 gdb -p "$pid" -batch -ex "thread apply all bt 40" 2>/dev/null | awk '
    /^Thread [0-9]+ \(Thread .*\(LWP [0-9]+\)/ { match($0, /LWP [0-9]+/); lwp = substr($0, RSTART + 4, RLENGTH - 4); st[lwp] = ""; next }
    lwp != "" && /^#/ { st[lwp] = st[lwp] " " $0 }
    END {
      for (l in st) {
        s = st[l]; r = "other"
        if (s ~ /CSDBEMod::ThreadProc/) r = "store worker"
        else if (s ~ /CSWMod::Run/) r = "work module"
        else if (s ~ /CDLogOpt::WriterLoop/) r = "log writer"
        else if (s ~ /CKcp/) r = "KCP loop"
        else if (s ~ /CNp/) r = "ws loop"
        else if (s ~ /CTcp/) r = "TCP loop"
        else if (s ~ /CEngineLoop/) r = "network loop"
        else if (s ~ / main \(/) r = "main"
        print l, r
      }
    }'
}

report() {
  local label=$1 pid=$2 before=$3 after=$4 rolefile=${5:-}
  awk -v label="$label" -v secs="$WINDOW" -v tck="$TCK" -v rolefile="$rolefile" '
    BEGIN { if (rolefile != "") while ((getline l < rolefile) > 0) { split(l, a, " "); r = l; sub(/^[0-9]+ /, "", r); role[a[1]] = r } }
    FNR == NR { if ($1 == "all") a0 = $2; else { t0[$1] = $2; v0[$1] = $3; n0[$1] = $4 } next }
    $1 == "all" { a1 = $2; next }
    { t1[$1] = $2; v1[$1] = $3; n1[$1] = $4 }
    END {
      printf "%s: %.2f %% of a core over %d s; %d threads\n", label, (a1 - a0) * 100 / tck / secs, secs, length(t1)
      max = 0; sum = 0
      n = 0
      for (t in t1) ids[++n] = t + 0
      for (i = 2; i <= n; i++) { x = ids[i]; for (j = i - 1; j >= 1 && ids[j] > x; j--) ids[j + 1] = ids[j]; ids[j + 1] = x }
      for (i = 1; i <= n; i++) {
        t = ids[i] ""
        if (!(t in v0)) continue
        w = (v1[t] - v0[t] + n1[t] - n0[t]) / secs; sum += w
        if (w > max) max = w
        printf "  thread %-8s %-14s %8.2f wake-ups/s  cpu %.2f %%\n", t, (t in role ? role[t] : ""), w, (t1[t] - t0[t]) * 100 / tck / secs
      }
      printf "  all threads %.1f wake-ups/s, busiest thread %.2f/s\n", sum, max
    }' "$before" "$after"
}

echo "# $(date -u '+%F %T') $(nproc) cores, load: $(cut -d' ' -f1-3 /proc/loadavg); window $WINDOW s; idle client: ${IDLE_CLIENT:-none}"
for n in "${NAMES[@]}"; do pid_var=SIG_PID_$n; snapshot "${!pid_var}" "$WORK/$n.0"; done
snapshot "$NATS_PID" "$WORK/nats.0"
sleep "$WINDOW"
for n in "${NAMES[@]}"; do pid_var=SIG_PID_$n; snapshot "${!pid_var}" "$WORK/$n.1"; done
snapshot "$NATS_PID" "$WORK/nats.1"
echo "# load at the end of the window: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in "${!NAMES[@]}"; do
  n=${NAMES[$i]}; pid_var=SIG_PID_$n
  roles "${!pid_var}" > "$WORK/$n.roles"
  report "Signalling (${LABELS[$i]})" "${!pid_var}" "$WORK/$n.0" "$WORK/$n.1" "$WORK/$n.roles"
done
report "nats-server" "$NATS_PID" "$WORK/nats.0" "$WORK/nats.1"

[ ${#IDLE_PIDS[@]} -gt 0 ] && wait "${IDLE_PIDS[@]}"

# System calls over 10 s, all threads.
for i in "${!NAMES[@]}"; do
  n=${NAMES[$i]}; pid_var=SIG_PID_$n
  timeout -s INT 10 strace -f -c -p "${!pid_var}" -o "$WORK/$n.strace" > /dev/null 2>&1
  echo "system calls of Signalling (${LABELS[$i]}) in 10 s:"
  calls=$(awk '$1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" { printf "  %-16s %8d\n", $NF, $4 }' "$WORK/$n.strace" | sort -k2 -n -r | head -6)
  echo "${calls:-  none}"
done

# The first messages after an idle time: two clients in one group, logged
# in, idle for HOLD s (keepalives only), then 20 messages in one second;
# the same without the idle time.
if [ "$HOLD" -gt 0 ]; then
  for tr in tcp kcp; do
    for hold in "$HOLD" 0; do
      BPIDS=()
      for i in "${!NAMES[@]}"; do
        n=${NAMES[$i]}; pid_var=SIG_PID_$n; port_var=SIG_TCP_$n
        "$BIN/BenchSignalling" --host 127.0.0.1 --port "${!port_var}" --transport "$tr" --clients 2 --group 2 \
          --hold "$hold" --rate 20 --seconds 1 --warmup 0 --threads 1 > "$WORK/$n.first.$tr.$hold" 2>&1 &
        BPIDS+=($!)
      done
      wait "${BPIDS[@]}"
      for i in "${!NAMES[@]}"; do
        n=${NAMES[$i]}
        echo "first messages over $tr after $hold s idle, Signalling (${LABELS[$i]}): $(grep '^latency' "$WORK/$n.first.$tr.$hold")"
      done
    done
  done
fi
