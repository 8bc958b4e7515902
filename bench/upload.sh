#!/usr/bin/env bash
# Upload benchmark: our upload engine against `aws s3 cp` on the same local S3
# server (s3rver), same data, same credentials, measured side by side.
#   (a) one 1 GiB file   (b) a folder of 2,000 files of 64 KiB
#   (c) the same folder through `veskv2 projectdata upload` against vesk-sandbox
#       (the fake REST service of the tests on 127.0.0.1, handing out s3rver's
#       credentials), next to the same `aws s3 cp --recursive` runs as (b)
# Prints per case: wall-time ratio (ours / awscli), client CPU-seconds ratio
# (user+sys of the client process) and our peak RSS, medians over
# BENCH_ROUNDS (3) alternating rounds.
# Needs: node/npm (s3rver 3.7.1 is installed into bench/tools), awscli from
# Debian (/usr/bin/aws), cmake and a C++ compiler.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
SRC="$(cd "$HERE/.." && pwd)"
BENCH_TARGETS="upload_bench veskv2 vesk-sandbox"
# shellcheck source=bench/lib.sh
. "$HERE/lib.sh"

bench_tools
bench_build
DRIVER="$BUILD/upload_bench"
bench_data
trap bench_cleanup EXIT
bench_servers

# Warm the page cache so both clients read from memory.
cat "$DATA/big.bin" >/dev/null
cat "$DATA"/small/* >/dev/null

# Rounds alternate the two clients; each figure is the median over rounds.
for r in $(seq "$ROUNDS"); do
  measure "ours-big-$r" "$DRIVER" "$DATA/big.bin" ours/big.bin
  measure "aws-big-$r" "$AWS" --endpoint-url "$AWS_ENDPOINT_URL_S3" s3 cp --no-progress "$DATA/big.bin" s3://bench/aws/big.bin
  # Both clients stored the same bytes.
  cmp "$STORE/bench/ours/big.bin._S3rver_object" "$DATA/big.bin"
  cmp "$STORE/bench/aws/big.bin._S3rver_object" "$DATA/big.bin"
  rm -rf "$STORE/bench/ours" "$STORE/bench/aws"
done
for r in $(seq "$ROUNDS"); do
  measure "ours-small-$r" "$DRIVER" "$DATA/small/" ours/small/
  measure "aws-small-$r" "$AWS" --endpoint-url "$AWS_ENDPOINT_URL_S3" s3 cp --no-progress --recursive "$DATA/small/" s3://bench/aws/small/
  # A new platform folder per round, so no overwrite question is asked.
  measure "cli-small-$r" "${VESKV2_SANDBOX[@]}" projectdata upload "$DATA/small/" "/round$r/"
  [ "$(find "$STORE/bench/ours/small" -name '*._S3rver_object' | wc -l)" -eq "$SMALL_COUNT" ]
  [ "$(find "$STORE/bench/aws/small" -name '*._S3rver_object' | wc -l)" -eq "$SMALL_COUNT" ]
  [ "$(find "$STORE/bench/sandbox/$SANDBOX_PROJECT/round$r/small" -name '*._S3rver_object' | wc -l)" -eq "$SMALL_COUNT" ]
  cmp "$STORE/bench/sandbox/$SANDBOX_PROJECT/round$r/small/f00000.bin._S3rver_object" "$DATA/small/f00000.bin"
  grep -q "Session status: COMPLETED." "$OUT/cli-small-$r.out"
  rm -rf "$STORE/bench/ours" "$STORE/bench/aws" "$STORE/bench/sandbox"
done

# report LABEL OURS PEER INFLIGHT_MIB [WALL_TARGET [CPU_TARGET]]
report() {
  local label="$1" ours="$2" peer="$3" inflight="$4" wallTarget="${5:-0.80}" cpuTarget="${6:-0.30}"
  awk -v l="$label" -v ow="$(median "$ours" 1)" -v oc="$(median "$ours" 2)" -v om="$(median "$ours" 3)" \
    -v pw="$(median "$peer" 1)" -v pc="$(median "$peer" 2)" -v inflight="$inflight" \
    -v wt="$wallTarget" -v ct="$cpuTarget" 'BEGIN {
      if (pc <= 0) pc = 0.01; if (pw <= 0) pw = 0.01
      limit = 64 + inflight
      printf "%-22s wall %6.2fs vs %6.2fs  ratio %.2f (target <= %s)\n", l, ow, pw, ow / pw, wt
      if (ct == "-") printf "%-22s cpu  %6.2fs vs %6.2fs  ratio %.2f\n", "", oc, pc, oc / pc
      else printf "%-22s cpu  %6.2fs vs %6.2fs  ratio %.2f (target <= %s)\n", "", oc, pc, oc / pc, ct
      printf "%-22s peak RSS %.1f MiB (target <= %d MiB)\n", "", om / 1024, limit
    }'
}

echo "upload benchmark: ours (upload engine) / awscli ($("$AWS" --version 2>&1 | cut -d' ' -f1)), s3rver 3.7.1 on 127.0.0.1, $(nproc) processors, median of $ROUNDS rounds"
# One file uses one worker with 4 parts of 5 MiB in flight; the folder uses
# the default worker count, each small file one PUT.
report "(a) 1 file of ${BIG_MIB} MiB" ours-big aws-big 20
WORKERS="$(grep -o 'Using: [0-9]* workers' "$OUT/ours-small-1.out" | awk '{print $2}')"
report "(b) ${SMALL_COUNT} x ${SMALL_KIB} KiB" ours-small aws-small $((WORKERS * 20))
# The command adds the REST calls (folder test, session, completion) to the engine's work.
CLI_WORKERS="$(grep -o 'Using: [0-9]* workers' "$OUT/cli-small-1.out" | awk '{print $2}')"
report "(c) veskv2 upload" cli-small aws-small $((CLI_WORKERS * 20)) 0.50 -
