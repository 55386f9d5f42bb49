#!/usr/bin/env bash
# Installs what is missing, builds the receiver and runs it: Visorra starts
# its own Signalling (KCP and TCP on 1979, SQLite beside the program) and
# its connection code and upload address are shown here; its other
# messages go to the log file named at the start (run-receiver.sh). Without
# a display a virtual X display (Xvfb) is started for it. Ctrl-C (or
# SIGTERM) ends Visorra, which stops its Signalling on the way out.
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

BUILD_DIR="$build" exec bash "$top/scripts/run-receiver.sh" "$@"
