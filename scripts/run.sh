#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main job: the
# receiver's own signalling server on its sample configuration (KCP and TCP
# on 1979, WebSocket on 1980, messages in SQLite beside the program).
# Ctrl-C (or SIGTERM) stops it in order.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
BUILD_DIR="$build" bash "$top/scripts/build.sh"
cd "$build/bin"
echo "Starting Signalling -c configure.xml in $build/bin (log in $build/bin/log/)"
exec ./Signalling -c configure.xml
