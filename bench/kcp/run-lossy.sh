#!/usr/bin/env bash
# Runs KcpTcpBench with the same random loss on KCP's UDP datagrams and on
# TCP's segments: both transports run in a private network namespace whose
# loopback drops a random share of the packets with nftables (works on
# kernels without netem). Needs root. The namespace is always deleted.
#
#   run-lossy.sh [--loss-percent 10] [--seconds 10] [--bulk-mb 4] [--mtu 1500]
#                [--classic-tcp] [--bench path/to/KcpTcpBench]
#
# --mtu gives the namespace's loopback an Ethernet-sized MTU and turns off its
# segmentation offload, so a TCP segment on the wire is about as large as one
# of KCP's 1400-byte datagrams and the per-packet loss hits both alike
# (native loopback sends TCP in 64 KiB packets). --mtu 0 leaves loopback as it is.
#
# --classic-tcp turns off SACK, RACK and tail loss probes in the namespace, so
# TCP recovers by three duplicate acks or its retransmission timeout only
# (as older stacks do); the host's settings are not touched.
#
# The bench path defaults to $KCPTCPBENCH, else build/bin/KcpTcpBench of the tree.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${KCPTCPBENCH:-$here/../../build/bin/KcpTcpBench}
lossPercent=10
seconds=10
bulkMb=4
mtu=1500
classicTcp=0

while [ $# -gt 0 ]; do
  case "$1" in
    --loss-percent) lossPercent=${2:?--loss-percent needs a value}; shift 2 ;;
    --seconds) seconds=${2:?--seconds needs a value}; shift 2 ;;
    --bulk-mb) bulkMb=${2:?--bulk-mb needs a value}; shift 2 ;;
    --classic-tcp) classicTcp=1; shift ;;
    --mtu) mtu=${2:?--mtu needs a value}; shift 2 ;;
    --bench) bench=${2:?--bench needs a value}; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

case "$lossPercent" in ''|*[!0-9]*) echo "--loss-percent must be a whole number 0..99" >&2; exit 2 ;; esac
if [ "$lossPercent" -gt 99 ]; then echo "--loss-percent must be a whole number 0..99" >&2; exit 2; fi
case "$mtu" in ''|*[!0-9]*) echo "--mtu must be a whole number (0 = leave loopback as it is)" >&2; exit 2 ;; esac
if [ "$(id -u)" -ne 0 ]; then echo "run-lossy.sh needs root (network namespace and nftables)" >&2; exit 1; fi
if [ ! -x "$bench" ]; then echo "no KcpTcpBench at $bench (use --bench or KCPTCPBENCH)" >&2; exit 1; fi
command -v nft >/dev/null || { echo "nft not found (install nftables)" >&2; exit 1; }

ns=kcpbench-$$
benchPid=
cleanup() {
  if [ -n "$benchPid" ]; then kill "$benchPid" 2>/dev/null || true; wait "$benchPid" 2>/dev/null || true; fi
  ip netns del "$ns" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ip netns add "$ns"
in_ns() { ip netns exec "$ns" "$@"; }
if [ "$mtu" -gt 0 ]; then
  in_ns ip link set lo mtu "$mtu" gso_max_size "$mtu" gso_max_segs 1
fi
in_ns ip link set lo up
if [ "$classicTcp" -eq 1 ]; then
  in_ns sysctl -q -w net.ipv4.tcp_sack=0 net.ipv4.tcp_recovery=0 net.ipv4.tcp_early_retrans=0
fi
in_ns nft add table inet kcpbench
in_ns nft add chain inet kcpbench in '{ type filter hook input priority 0; }'
# The packets are dropped on the receiving side (input hook), after they
# left the sender: a drop in the output hook would be reported back to the
# sending socket (EPERM), and TCP would simply send the segment again with its
# next write instead of having to detect a loss. Every packet on loopback
# passes the input hook once, so each direction loses the share on its own.
# Drops and passes are counted per protocol.
for proto in tcp udp; do
  if [ "$lossPercent" -gt 0 ]; then
    in_ns nft add rule inet kcpbench in iifname lo meta l4proto "$proto" \
      numgen random mod 100 '<' "$lossPercent" counter drop comment "\"$proto dropped\""
  fi
  in_ns nft add rule inet kcpbench in iifname lo meta l4proto "$proto" counter comment "\"$proto passed\""
done

echo "namespace $ns: nftables drops ${lossPercent} % of TCP and UDP packets on loopback (mtu $(in_ns cat /sys/class/net/lo/mtu))"
[ "$classicTcp" -eq 1 ] && echo "TCP without SACK, RACK and tail loss probes"
loss=$(awk -v p="$lossPercent" 'BEGIN { printf "%.2f", p / 100 }')
# In the background so that a signal to this script runs the cleanup at once.
ip netns exec "$ns" "$bench" --direct --seconds "$seconds" --bulk-mb "$bulkMb" --loss "$loss" &
benchPid=$!
wait "$benchPid"
benchPid=

# What the filter actually did.
in_ns nft list chain inet kcpbench in |
  awk '/comment/ {
         for (i = 1; i <= NF; ++i) if ($i == "packets") n = $(i + 1)
         c = $0; sub(/.*comment "/, "", c); sub(/".*/, "", c)
         split(c, w, " "); cnt[w[1], w[2]] = n; protos[w[1]] = 1
       }
       END {
         for (p in protos) {
           d = cnt[p, "dropped"] + 0; s = cnt[p, "passed"] + 0
           printf "%s packets: %d passed, %d dropped (%.1f %%)\n", p, s, d, (s + d) ? 100 * d / (s + d) : 0
         }
       }'
