#!/usr/bin/env bash
# Download benchmark: `veskv2 projectdata download` against vesk-sandbox (the
# fake REST service of the tests on 127.0.0.1, handing out presigned URLs of
# the local S3 server, s3rver) next to a peer on the same server, same data,
# measured side by side in one run:
#   (a) one 1 GiB object through a presigned URL: ours / `curl -o` of the same URL
#   (b) a folder of 2,000 objects of 64 KiB: ours / `aws s3 cp --recursive`
# Prints the throughput ratio of (a) (ours / curl), the wall-time ratio of (b)
# (ours / awscli), the client CPU-seconds ratios (user+sys of the client
# process) and our peak RSS, medians over BENCH_ROUNDS (3) alternating
# rounds, with the load average before and after.
# Needs: node/npm (s3rver 3.7.1 is installed into bench/tools), awscli and
# curl from Debian, cmake and a C++ compiler. BENCH_VESKV2=PATH measures that
# binary (an older build, say) in place of the one built here.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
SRC="$(cd "$HERE/.." && pwd)"
BENCH_TARGETS="veskv2 vesk-sandbox"
# shellcheck source=bench/lib.sh
. "$HERE/lib.sh"

bench_tools
bench_build
VESKV2="$(realpath "${BENCH_VESKV2:-$VESKV2}")"
bench_data
DL="$OUT/dl"
cleanup() {
  bench_cleanup
  rm -rf "$DL"
}
trap cleanup EXIT
bench_servers
LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg)"

# The data goes in through our own upload command: the file as /big.bin, the
# folder as /small/ (its files become items when the upload completes).
"${VESKV2_SANDBOX[@]}" projectdata upload "$DATA/big.bin" / >"$OUT/upload-big.out" 2>&1 ||
  { cat "$OUT/upload-big.out" >&2; exit 1; }
"${VESKV2_SANDBOX[@]}" projectdata upload "$DATA/small/" / >"$OUT/upload-small.out" 2>&1 ||
  { cat "$OUT/upload-small.out" >&2; exit 1; }
[ "$(find "$STORE/bench/sandbox/$SANDBOX_PROJECT/small" -name '*._S3rver_object' | wc -l)" -eq "$SMALL_COUNT" ]

# The presigned URL of /big.bin, as the service hands it to our command.
URL="$(bench_presigned_url /big.bin)"

# Rounds alternate the two clients; each figure is the median over rounds.
for r in $(seq "$ROUNDS"); do
  rm -rf "$DL"
  mkdir -p "$DL"
  measure "ours-big-$r" "${VESKV2_SANDBOX[@]}" projectdata download /big.bin "$DL/ours-big.bin"
  cmp "$DL/ours-big.bin" "$DATA/big.bin"
  rm -f "$DL/ours-big.bin"
  measure "curl-big-$r" curl -sS -f -o "$DL/curl-big.bin" "$URL"
  cmp "$DL/curl-big.bin" "$DATA/big.bin"
  rm -f "$DL/curl-big.bin"
done
for r in $(seq "$ROUNDS"); do
  rm -rf "$DL"
  mkdir -p "$DL"
  measure "ours-small-$r" "${VESKV2_SANDBOX[@]}" projectdata download "/small/*" "$DL/ours/"
  diff -r "$DL/ours/small" "$DATA/small"
  measure "aws-small-$r" "$AWS" --endpoint-url "$AWS_ENDPOINT_URL_S3" s3 cp --no-progress --recursive \
    "s3://bench/sandbox/$SANDBOX_PROJECT/small/" "$DL/aws/small/"
  diff -r "$DL/aws/small" "$DATA/small"
done
LOAD_AFTER="$(cut -d' ' -f1-3 /proc/loadavg)"

echo "download benchmark: veskv2 projectdata download / curl ($(curl --version | head -1 | cut -d' ' -f1-2)) and awscli ($("$AWS" --version 2>&1 | cut -d' ' -f1)), s3rver 3.7.1 on 127.0.0.1, $(nproc) processors, median of $ROUNDS rounds"
echo "load average before: $LOAD_BEFORE, after: $LOAD_AFTER"
awk -v mib="$BIG_MIB" -v ow="$(median ours-big 1)" -v oc="$(median ours-big 2)" -v om="$(median ours-big 3)" \
  -v pw="$(median curl-big 1)" -v pc="$(median curl-big 2)" 'BEGIN {
    if (ow <= 0) ow = 0.01; if (pw <= 0) pw = 0.01; if (pc <= 0) pc = 0.01
    printf "%-22s %7.1f MiB/s vs %7.1f MiB/s  throughput ratio %.2f (goal >= 0.9)\n", "(a) 1 object of " mib " MiB", mib / ow, mib / pw, pw / ow
    printf "%-22s cpu %6.2fs vs %6.2fs  ratio %.2f\n", "", oc, pc, oc / pc
    printf "%-22s peak RSS %.1f MiB\n", "", om / 1024
  }'
awk -v l="($SMALL_COUNT x $SMALL_KIB KiB)" -v ow="$(median ours-small 1)" -v oc="$(median ours-small 2)" \
  -v om="$(median ours-small 3)" -v pw="$(median aws-small 1)" -v pc="$(median aws-small 2)" 'BEGIN {
    if (pw <= 0) pw = 0.01; if (pc <= 0) pc = 0.01
    printf "%-22s wall %6.2fs vs %6.2fs  ratio %.2f (goal <= 0.5)\n", "(b) " l, ow, pw, ow / pw
    printf "%-22s cpu  %6.2fs vs %6.2fs  ratio %.2f\n", "", oc, pc, oc / pc
    printf "%-22s peak RSS %.1f MiB\n", "", om / 1024
  }'
