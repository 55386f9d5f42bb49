#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main job.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
BUILD_DIR="$build" bash "$top/scripts/build.sh"
echo "Built into $build/bin:"
ls "$build/bin" 2>/dev/null || true
