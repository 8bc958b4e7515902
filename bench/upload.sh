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
TOOLS="$HERE/tools"
OUT="$HERE/out"
BUILD="$OUT/build"
BIG_MIB="${BENCH_BIG_MIB:-1024}"
SMALL_COUNT="${BENCH_SMALL_COUNT:-2000}"
SMALL_KIB="${BENCH_SMALL_KIB:-64}"
AWS=/usr/bin/aws
TIME=/usr/bin/time

if [ ! -x "$AWS" ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends awscli >/dev/null
fi
if [ ! -x "$TOOLS/node_modules/.bin/s3rver" ]; then
  mkdir -p "$TOOLS"
  (cd "$TOOLS" && npm install --no-audit --no-fund --loglevel=error s3rver@3.7.1 >/dev/null)
fi

# The tests' fixtures are configured for vesk-sandbox; only the three targets are built.
cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=ON -DVESK_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j3 --target upload_bench veskv2 vesk-sandbox >/dev/null
DRIVER="$BUILD/upload_bench"
VESKV2="$BUILD/veskv2"
SANDBOX="$BUILD/tests/vesk-sandbox"

DATA="$OUT/data"
STORE="$OUT/store"
rm -rf "$STORE"
mkdir -p "$DATA" "$STORE"
if [ ! -f "$DATA/big.bin" ] || [ "$(stat -c %s "$DATA/big.bin")" -ne $((BIG_MIB * 1048576)) ]; then
  head -c $((BIG_MIB * 1048576)) /dev/urandom >"$DATA/big.bin"
fi
if [ "$(find "$DATA/small" -type f 2>/dev/null | wc -l)" -ne "$SMALL_COUNT" ]; then
  rm -rf "$DATA/small"
  mkdir -p "$DATA/small"
  python3 - "$DATA/small" "$SMALL_COUNT" "$SMALL_KIB" <<'PY'
import os, sys
d, n, kib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(n):
    with open(os.path.join(d, "f%05d.bin" % i), "wb") as f:
        f.write(os.urandom(kib * 1024))
PY
fi

PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
"$TOOLS/node_modules/.bin/s3rver" -d "$STORE" -a 127.0.0.1 -p "$PORT" --silent --configure-bucket bench \
  >"$OUT/s3rver.log" 2>&1 &
S3RVER_PID=$!
SANDBOX_PID=""
SANDBOX_HOME="$OUT/sandbox-home"
cleanup() {
  if [ -n "$SANDBOX_PID" ]; then
    kill "$SANDBOX_PID" 2>/dev/null || true
    wait "$SANDBOX_PID" 2>/dev/null || true
  fi
  kill "$S3RVER_PID" 2>/dev/null || true
  wait "$S3RVER_PID" 2>/dev/null || true
  rm -rf "$STORE" "$SANDBOX_HOME"
}
trap cleanup EXIT
for _ in $(seq 100); do
  if (echo >"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then break; fi
  sleep 0.1
done

export AWS_ENDPOINT_URL_S3="http://127.0.0.1:$PORT"
export BENCH_ACCESS_KEY=S3RVER BENCH_SECRET_KEY=S3RVER BENCH_BUCKET=bench BENCH_REGION=us-east-1
export AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER AWS_DEFAULT_REGION=us-east-1
unset AWS_SESSION_TOKEN AWS_PROFILE

# The fake REST service for veskv2, handing out s3rver's credentials; ready once its config.yaml is written.
rm -rf "$SANDBOX_HOME"
"$SANDBOX" --home "$SANDBOX_HOME" --s3-endpoint "$AWS_ENDPOINT_URL_S3" --s3-bucket bench \
  --s3-access-key S3RVER --s3-secret-key S3RVER --s3-region us-east-1 >"$OUT/sandbox.log" 2>&1 &
SANDBOX_PID=$!
for _ in $(seq 100); do
  if [ -f "$SANDBOX_HOME/.veskv2/config.yaml" ]; then break; fi
  sleep 0.1
done
[ -f "$SANDBOX_HOME/.veskv2/config.yaml" ] || { echo "vesk-sandbox did not start:" >&2; cat "$OUT/sandbox.log" >&2; exit 1; }
SANDBOX_PROJECT="$(sed -n 's/^project-id: //p' "$SANDBOX_HOME/.veskv2/.session.127.yaml")"

# measure NAME CMD...: wall seconds, CPU seconds (user+sys) and peak RSS (KiB) of CMD.
measure() {
  local name="$1"
  shift
  sync
  if ! "$TIME" -f "%e %U %S %M" -o "$OUT/$name.time" "$@" >"$OUT/$name.out" 2>"$OUT/$name.err"; then
    echo "$name failed:" >&2
    tail -5 "$OUT/$name.err" >&2
    exit 1
  fi
}

# Warm the page cache so both clients read from memory.
cat "$DATA/big.bin" >/dev/null
cat "$DATA"/small/* >/dev/null

# Rounds alternate the two clients; each figure is the median over rounds.
ROUNDS="${BENCH_ROUNDS:-3}"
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
  measure "cli-small-$r" env VESK_CLI_HOME="$SANDBOX_HOME" VESK_USE_HTTP=1 "$VESKV2" projectdata upload \
    "$DATA/small/" "/round$r/"
  [ "$(find "$STORE/bench/ours/small" -name '*._S3rver_object' | wc -l)" -eq "$SMALL_COUNT" ]
  [ "$(find "$STORE/bench/aws/small" -name '*._S3rver_object' | wc -l)" -eq "$SMALL_COUNT" ]
  [ "$(find "$STORE/bench/sandbox/$SANDBOX_PROJECT/round$r/small" -name '*._S3rver_object' | wc -l)" -eq "$SMALL_COUNT" ]
  cmp "$STORE/bench/sandbox/$SANDBOX_PROJECT/round$r/small/f00000.bin._S3rver_object" "$DATA/small/f00000.bin"
  grep -q "Session status: COMPLETED." "$OUT/cli-small-$r.out"
  rm -rf "$STORE/bench/ours" "$STORE/bench/aws" "$STORE/bench/sandbox"
done

# median NAME FIELD: the median over rounds of wall (1), cpu (2) or RSS (3).
median() {
  for r in $(seq "$ROUNDS"); do
    awk -v f="$2" '{ v[1] = $1; v[2] = $2 + $3; v[3] = $4; print v[f] }' "$OUT/$1-$r.time"
  done | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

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
