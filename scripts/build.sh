#!/usr/bin/env bash
# Configures and builds. Settings, all optional:
#   BUILD_DIR   the build folder (default build; build-clang with COMPILER=clang)
#   BUILD_TYPE  the CMake build type (default Release)
#   COMPILER    gcc (g++-12, the default) or clang (clang++-14); CXX and CC, when
#               set, name the compilers themselves (CXX=clang++ scripts/build.sh).
#               A build folder keeps the compiler it was configured with: naming
#               another one configures the folder afresh.
#   JOBS        parallel compile jobs (default: the cores this process may use)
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
# A compiler is named to CMake only when the folder has none yet or another
# one, since naming one resets a configured folder.
compilers=()
compilerFlag() { # LANG (CXX or C), the compiler's name
  local want cached
  want="$(command -v "$2")" || { echo "no compiler named $2" >&2; exit 1; }
  cached="$(sed -n "s/^CMAKE_$1_COMPILER:[A-Z]*=//p" "$BUILD_DIR/CMakeCache.txt" 2>/dev/null || true)"
  if [ "$cached" != "$want" ]; then compilers+=("-DCMAKE_$1_COMPILER=$want"); fi
}
if [ -n "${CXX:-}" ]; then compilerFlag CXX "$CXX"; fi
if [ -n "${CC:-}" ]; then compilerFlag C "$CC"; fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "${compilers[@]}" "$@" >/dev/null
targets=()
for t in ${TARGETS:-}; do targets+=(--target "$t"); done
. scripts/cpus.sh
cmake --build "$BUILD_DIR" -j "${JOBS:-$(usable_cpus)}" "${targets[@]}"
