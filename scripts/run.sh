#!/usr/bin/env bash
# Installs what is missing, builds the receiver and runs it: Visorra starts
# its own Signalling (KCP and TCP on 1979, SQLite beside the program) and
# prints its connection code and upload address here. Without a display a
# virtual X display (Xvfb) is started for it. Ctrl-C (or SIGTERM) ends
# Visorra, which stops its Signalling on the way out.
#
# The receiver announces itself by UDP broadcast (port 21059) on every
# network it is on: on a shared machine run this inside a network
# namespace of your own (see the README).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"

bash "$top/scripts/deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >&2
cmake --build "$build" --target Visorra Signalling -j"$(nproc)" >&2

xvfb_pid=""
visorra_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  [ -z "${display_dir:-}" ] || rm -rf "$display_dir"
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

stop_visorra() {
  [ -z "$visorra_pid" ] || kill -TERM "$visorra_pid" 2>/dev/null || true
}
trap stop_visorra INT TERM

echo "Starting $build/bin/Visorra (Ctrl-C ends it)"
"$build/bin/Visorra" "$@" &
visorra_pid=$!
# wait returns early when a signal arrives; wait again until Visorra ended.
while :; do
  status=0
  wait "$visorra_pid" || status=$?
  kill -0 "$visorra_pid" 2>/dev/null || break
done
echo "Visorra ended (exit code $status)."
exit "$status"
