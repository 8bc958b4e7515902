#!/usr/bin/env bash
# The mount against the fake REST service, each next to its peer in one run:
#  - find + stat over a mounted folder of 2,000 entries vs `veskv2 projectdata list`
#    of the same folder: the time and the number of REST requests of each; then
#    the serving process's peak and current memory (VmHWM, VmRSS) after the walk
#    and after the kernel drops its dentry and inode caches (drop_caches, where allowed),
#    and along a walk of ten more folders of 2,000 entries with the caches dropped after each;
#  - a sequential read of a 1 GiB file through the mount vs `curl -o` of its
#    presigned URL (goal: at least 0.8x curl's throughput);
#  - `tac` of a 64 MiB file through the mount vs `cat` of it: the GETs and the
#    time of each (goal: at most 2x the GETs of cat), then the serving
#    process's memory after the reads;
#  - `cp` of a 1 GiB file into the mount vs `aws s3 cp` of it to the same local
#    S3 server (s3rver, as in bench/upload.sh).
# Needs a working /dev/fuse (root here), curl, node/npm (s3rver 3.7.1 goes into
# bench/tools) and awscli. Usage: bench/mount.sh [entries [MiB]]   (default 2000 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD_DIR:-build}"
TOOLS="bench/tools"
AWS="${BENCH_AWS:-$(command -v aws || echo /usr/bin/aws)}"
if [ ! -x "$AWS" ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends awscli >/dev/null
  AWS=/usr/bin/aws
fi
if [ ! -x "$TOOLS/node_modules/.bin/s3rver" ]; then
  mkdir -p "$TOOLS"
  (cd "$TOOLS" && npm install --no-audit --no-fund --loglevel=error s3rver@3.7.1 >/dev/null)
fi
cmake -S . -B "$BUILD" -DVESK_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"${JOBS:-3}" --target veskv2 mount_bench >/dev/null

STORE="$(mktemp -d)"
PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
"$TOOLS/node_modules/.bin/s3rver" -d "$STORE" -a 127.0.0.1 -p "$PORT" --silent --configure-bucket bench \
  >"$STORE.log" 2>&1 &
S3PID=$!
trap 'kill "$S3PID" 2>/dev/null || true; wait "$S3PID" 2>/dev/null || true; rm -rf "$STORE" "$STORE.log"' EXIT
for _ in $(seq 100); do
  if curl -s -o /dev/null "http://127.0.0.1:$PORT/"; then break; fi
  sleep 0.1
done

BENCH_S3_ENDPOINT="http://127.0.0.1:$PORT" BENCH_ACCESS_KEY=S3RVER BENCH_SECRET_KEY=S3RVER BENCH_BUCKET=bench \
  BENCH_REGION=us-east-1 BENCH_AWS="$AWS" \
  "$BUILD/mount_bench" "$(realpath "$BUILD/veskv2")" "${1:-2000}" "${2:-1024}"
