#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + ASan + UBSan) in their own
# build directory and runs each for a bounded time (FUZZ_SECONDS): the
# protocol framing and decoding, KCP segment input, the WebSocket handshake
# and frame reader, and the server's configuration reader; then the
# receiver's inputs from outside (receiver/tests/fuzz, built in
# $FUZZ_BUILD_DIR/receiver, RECEIVER_FUZZ_SECONDS each): the sender command
# protocol, the LAN announcement, the whiteboard batches, the upload
# server's multipart requests and a cast's RTP (the H.264 depacketizer with
# the decoder behind it, the Opus depacketizer with its decoder). Fails on
# a crash, a hang (an input running longer than FUZZ_TIMEOUT seconds), a
# leak or an out-of-memory.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$top/build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"
per_input="${FUZZ_TIMEOUT:-10}"

cmake -S "$top/Frame/tests/fuzz" -B "$build" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

corpus="$build/corpus"
artifacts="$build/artifacts"
mkdir -p "$corpus" "$artifacts"
"$build/FrameFuzzSeeds" "$corpus"

# fuzz BINARY CORPUS SECONDS [NAME=value ...]: runs one target for a bounded
# time with the sanitizers' options (and the extra environment given); a
# crash, hang, leak or out-of-memory ends the script with its reproducer.
fuzz() {
  local binary="$1" dir="$2" time="$3"
  shift 3
  local name log rc
  name="$(basename "$binary")"
  log="$(dirname "$binary")/$name.log"
  echo "Fuzzing $name for ${time}s"
  env "$@" \
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
    "$binary" "$dir" \
      -max_total_time="$time" -timeout="$per_input" -rss_limit_mb=2048 \
      -max_len=20000 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" 2>"$log" || {
    rc=$?
    tail -n 60 "$log" >&2
    echo "Fuzzing $name found a fault (exit $rc); reproducer in $artifacts/" >&2
    exit 1
  }
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done)' "$log" || true
}

# Framing + header + body decode.
fuzz "$build/FrameStreamFuzz" "$corpus" "$seconds"

# Seeds of the other targets: a KCP datagram under the session's conv, an
# upgrade request followed by a masked frame and a close, a configuration.
mkdir -p "$build/corpus-kcp" "$build/corpus-ws" "$build/corpus-config"
printf '\x01\x1c\x00\x10\x27\x00\x00\x51\x00\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00abcd' \
  > "$build/corpus-kcp/seed1"
printf 'GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n\x82\x85\x01\x02\x03\x04abcde\x88\x80\x00\x00\x00\x00' \
  > "$build/corpus-ws/seed1"
printf '<XMLCONFIG><EnableIPv4>1</EnableIPv4><SignalTcpPort>1979</SignalTcpPort><SQLiteDBFile>a.db</SQLiteDBFile></XMLCONFIG><LOGCONFIG><BAsync>1</BAsync></LOGCONFIG>' \
  > "$build/corpus-config/seed1"
fuzz "$build/KcpSessionFuzz" "$build/corpus-kcp" "$seconds"
fuzz "$build/WsServerFuzz" "$build/corpus-ws" "$seconds"
fuzz "$build/ServerConfigFuzz" "$build/corpus-config" "$seconds"

# The receiver's targets need Qt; the whiteboard runs on the offscreen
# platform.
rbuild="$build/receiver"
rseconds="${RECEIVER_FUZZ_SECONDS:-25}"
cmake -S "$top/receiver/tests/fuzz" -B "$rbuild" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$rbuild" -j"$(nproc)"
rcorpus="$rbuild/corpus"
"$rbuild/ReceiverFuzzSeeds" "$rcorpus"
for spec in SessionCommandFuzz:sessions AnnouncementFuzz:announce BoardPayloadFuzz:board UploadMultipartFuzz:upload \
            H264RtpFuzz:rtp-h264 OpusRtpFuzz:rtp-opus; do
  fuzz "$rbuild/${spec%%:*}" "$rcorpus/${spec#*:}" "$rseconds" QT_QPA_PLATFORM=offscreen \
    LSAN_OPTIONS="suppressions=$top/receiver/tests/fuzz/ReceiverFuzz.lsan:${LSAN_OPTIONS:-}"
done
echo "Fuzzing passed"
