#!/usr/bin/env bash
# find + stat over a mounted folder of 2,000 entries against the fake REST
# service, next to `veskv2 projectdata list` of the same folder (one run):
# the time and the number of REST requests of each. Needs a working /dev/fuse
# (root here). Usage: bench/mount.sh [entries]   (default 2000)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD" -DVESK_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"${JOBS:-3}" --target veskv2 mount_bench >/dev/null
"$BUILD/mount_bench" "$(realpath "$BUILD/veskv2")" "${1:-2000}"
