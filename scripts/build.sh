#!/usr/bin/env bash
# Configures and builds. Settings, all optional:
#   BUILD_DIR   the build folder (default build; build-clang with COMPILER=clang)
#   BUILD_TYPE  the CMake build type (default Release)
#   COMPILER    gcc (g++-12, the default) or clang (clang++-14); CXX and CC, when
#               set, name the compilers themselves (CXX=clang++ scripts/build.sh).
#               A build folder keeps the compiler it was configured with: naming
#               another one configures the folder afresh.
#   JOBS        parallel compile jobs (default: the number of cores)
#   TARGETS     the targets to build, blank-separated (default: all)
# Further arguments go to the configure step (for example -DVESK_SANITIZE=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
case "${COMPILER:-gcc}" in
  gcc) ;;
  clang)
    export CXX="${CXX:-clang++}" CC="${CC:-clang}"
    BUILD_DIR="${BUILD_DIR:-build-clang}"
    ;;
  *)
    echo "COMPILER must be gcc or clang, not ${COMPILER}" >&2
    exit 1
    ;;
esac
BUILD_DIR="${BUILD_DIR:-build}"
compilers=()
if [ -n "${CXX:-}" ]; then compilers+=("-DCMAKE_CXX_COMPILER=$(command -v "$CXX")"); fi
if [ -n "${CC:-}" ]; then compilers+=("-DCMAKE_C_COMPILER=$(command -v "$CC")"); fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "${compilers[@]}" "$@" >/dev/null
targets=()
for t in ${TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" "${targets[@]}"
