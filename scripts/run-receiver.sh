#!/usr/bin/env bash
# Runs the built receiver ($BUILD_DIR/bin/Visorra, by default build/bin) from
# a terminal, as run.sh does once it has built it. Visorra starts its own
# Signalling (KCP and TCP on 1979, SQLite beside the program). Without a
# display a virtual X display (Xvfb) is started for it. Ctrl-C (or SIGTERM)
# ends Visorra, which stops its Signalling on the way out.
#
# The terminal shows the receiver's connection code and upload address and
# when it ended; everything else the receiver writes (its diagnostic lines
# on standard error, and what the programs it starts print) goes to the log
# file named at the start: $VISORRA_LOG, by default Visorra.log in the build
# folder. The receiver begins it anew once it knows that it is the one that
# runs: a second start while a receiver runs (same program, same user)
# leaves that receiver's log as it is, brings its window forward and says
# so in one line.
#
# The receiver announces itself by UDP broadcast (port 21059) on every
# network it is on: on a shared machine run this inside a network
# namespace of your own (see the README).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
log="${VISORRA_LOG:-$build/Visorra.log}"
case "$log" in /*) ;; *) log="$PWD/$log" ;; esac

xvfb_pid=""
visorra_pid=""
output_pid=""
run_dir="$(mktemp -d)"
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  [ -z "${display_dir:-}" ] || rm -rf "$display_dir"
  rm -rf "$run_dir"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display_dir="$(mktemp -d)"
  # Its own session, so that Ctrl-C reaches Visorra only and the display
  # stays until Visorra has ended in order.
  setsid Xvfb -displayfd 3 -screen 0 "${VISORRA_SCREEN:-1920x1080x24}" -nolisten tcp -noreset \
    3>"$display_dir/display" 2>"$display_dir/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$display_dir/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$display_dir/display" ]; then
    echo "No display, and the virtual X display (Xvfb) did not start:" >&2
    cat "$display_dir/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(cat "$display_dir/display")"
  echo "No display found: started a virtual X display (Xvfb) on $DISPLAY for Visorra."
fi

# Standard output of the receiver: its connection code and upload address
# come to the terminal; all of it goes to the log too (which the receiver
# has begun by then), except what a second start says: that goes to the
# terminal only, the running receiver's log stays as it is. Ctrl-C does not
# end this reader: it reads on until the receiver and what it started are
# gone.
show_addresses() {
  trap '' INT TERM
  while IFS= read -r line; do
    case "$line" in
      "Visorra already runs "*)
        printf '%s\n' "$line"
        : >"$run_dir/already-runs"
        continue
        ;;
    esac
    printf '%s\n' "$line" >>"$log"
    case "$line" in
      "Connection code: "* | "Upload address: "*) printf '%s\n' "$line" ;;
    esac
  done
}

stop_visorra() {
  [ -z "$visorra_pid" ] || kill -TERM "$visorra_pid" 2>/dev/null || true
}
trap stop_visorra INT TERM

mkdir -p "$(dirname "$log")"
echo "Starting $build/bin/Visorra (Ctrl-C ends it); its messages go to $log"
exec 3> >(show_addresses)
output_pid=$!
# The receiver writes its standard error into the log itself, once it is
# the one that runs; what it says before it could (it did not start at
# all) comes here.
VISORRA_LOG="$log" "$build/bin/Visorra" "$@" >&3 3>&- &
visorra_pid=$!
exec 3>&-
# wait returns early when a signal arrives; wait again until Visorra ended.
while :; do
  status=0
  wait "$visorra_pid" || status=$?
  kill -0 "$visorra_pid" 2>/dev/null || break
done
# The last lines reach the terminal before the end is told, unless a program
# the receiver left running still holds its output.
for _ in $(seq 20); do
  kill -0 "$output_pid" 2>/dev/null || break
  sleep 0.1
done
kill "$output_pid" 2>/dev/null || true
# A second start has said all there is to say: the receiver runs on.
[ -e "$run_dir/already-runs" ] || echo "Visorra ended (exit code $status)."
exit "$status"
