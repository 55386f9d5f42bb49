#!/usr/bin/env bash
# Runs the scenarios of RESULTS.md with the BenchSignalling of a build
# folder (default: build). Each run starts its own Signalling on free
# loopback ports and stops it afterwards.
#   bash bench/signalling/run-scenarios.sh [build-dir]
set -u
BUILD=${1:-build}
BENCH="$BUILD/bin/BenchSignalling"
if [ ! -x "$BENCH" ]; then
  echo "no $BENCH: cmake --build $BUILD --target BenchSignalling Signalling" >&2
  exit 1
fi
echo "# $(date -u '+%F %T') $(nproc) cores, load: $(cut -d' ' -f1-3 /proc/loadavg)"
# The KCP engine takes 1,024 connections unless configured otherwise.
extra() { [ "$1" = kcp ] && echo "--set KcpMaxConns=20000"; }
for tr in tcp ws kcp; do
  echo "## fan-out, 1,000 connections, $tr"
  timeout 300 "$BENCH" --transport "$tr" --clients 1000 --group 100 --rate 2100 --seconds 10 --threads 4 $(extra "$tr") | grep -v '^  setup'
done
for tr in tcp ws kcp; do
  echo "## 10,000 connections held 30 s, then fan-out, $tr"
  timeout 600 "$BENCH" --transport "$tr" --clients 10000 --group 100 --rate 2000 --seconds 10 --hold 30 --threads 4 $(extra "$tr") | grep -v '^  setup'
done
