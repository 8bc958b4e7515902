#!/usr/bin/env bash
# Upload benchmark: our upload engine against `aws s3 cp` on the same local S3
# server (s3rver), same data, same credentials, measured side by side.
#   (a) one 1 GiB file   (b) a folder of 2,000 files of 64 KiB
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

cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j3 --target upload_bench >/dev/null
DRIVER="$BUILD/upload_bench"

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
cleanup() {
  kill "$S3RVER_PID" 2>/dev/null || true
  wait "$S3RVER_PID" 2>/dev/null || true
  rm -rf "$STORE"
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
  [ "$(find "$STORE/bench/ours/small" -name '*._S3rver_object' | wc -l)" -eq "$SMALL_COUNT" ]
  [ "$(find "$STORE/bench/aws/small" -name '*._S3rver_object' | wc -l)" -eq "$SMALL_COUNT" ]
  rm -rf "$STORE/bench/ours" "$STORE/bench/aws"
done

# median NAME FIELD: the median over rounds of wall (1), cpu (2) or RSS (3).
median() {
  for r in $(seq "$ROUNDS"); do
    awk -v f="$2" '{ v[1] = $1; v[2] = $2 + $3; v[3] = $4; print v[f] }' "$OUT/$1-$r.time"
  done | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

report() {
  local label="$1" ours="$2" peer="$3" inflight="$4"
  awk -v l="$label" -v ow="$(median "$ours" 1)" -v oc="$(median "$ours" 2)" -v om="$(median "$ours" 3)" \
    -v pw="$(median "$peer" 1)" -v pc="$(median "$peer" 2)" -v inflight="$inflight" 'BEGIN {
      if (pc <= 0) pc = 0.01; if (pw <= 0) pw = 0.01
      limit = 64 + inflight
      printf "%-22s wall %6.2fs vs %6.2fs  ratio %.2f (target <= 0.80)\n", l, ow, pw, ow / pw
      printf "%-22s cpu  %6.2fs vs %6.2fs  ratio %.2f (target <= 0.30)\n", "", oc, pc, oc / pc
      printf "%-22s peak RSS %.1f MiB (target <= %d MiB)\n", "", om / 1024, limit
    }'
}

echo "upload benchmark: ours (upload engine) / awscli ($("$AWS" --version 2>&1 | cut -d' ' -f1)), s3rver 3.7.1 on 127.0.0.1, $(nproc) processors, median of $ROUNDS rounds"
# One file uses one worker with 4 parts of 5 MiB in flight; the folder uses
# the default worker count, each small file one PUT.
report "(a) 1 file of ${BIG_MIB} MiB" ours-big aws-big 20
WORKERS="$(grep -o 'Using: [0-9]* workers' "$OUT/ours-small-1.out" | awk '{print $2}')"
report "(b) ${SMALL_COUNT} x ${SMALL_KIB} KiB" ours-small aws-small $((WORKERS * 20))
