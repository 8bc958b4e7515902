#!/usr/bin/env bash
# The test suite: dependencies, configure, build, ctest.
#   scripts/test.sh                  Release build in build/ (or BUILD_DIR), every test
#   SANITIZE=1 scripts/test.sh       AddressSanitizer and UndefinedBehaviorSanitizer build
#                                    in build-asan/, every test
#   SANITIZE=thread scripts/test.sh  ThreadSanitizer build in build-tsan/: the tests of the
#                                    upload and download engines, the S3 client, the
#                                    mounted file system (veskfs) and the REST sessions (cmd)
# The sanitizer builds are Debug builds unless BUILD_TYPE says otherwise, with line
# tables only as debug information (enough for the sanitizers' reports, and
# quicker to compile and link). JOBS sets the parallel compile jobs (default: the
# cores the process may use: its CPU affinity, or fewer under a cgroup's CPU
# quota) and CTEST_JOBS the tests run at once (default: twice JOBS, since many
# tests wait on servers and child processes more than they compute); COMPILER
# and CXX are passed on to scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
. scripts/cpus.sh
export JOBS="${JOBS:-$(usable_cpus)}"
CTEST_JOBS="${CTEST_JOBS:-$((JOBS * 2))}"
labels=()
case "${SANITIZE:-0}" in
  0)
    export BUILD_DIR="${BUILD_DIR:-build}"
    set -- -DVESK_SANITIZE=OFF -DVESK_TSAN=OFF
    ;;
  1 | address)
    export BUILD_DIR="${BUILD_DIR:-build-asan}" BUILD_TYPE="${BUILD_TYPE:-Debug}"
    # A report ends the process with a failure status, leaks included.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    set -- -DVESK_SANITIZE=ON -DVESK_TSAN=OFF -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
    ;;
  thread)
    export BUILD_DIR="${BUILD_DIR:-build-tsan}" BUILD_TYPE="${BUILD_TYPE:-Debug}"
    export TARGETS="test_upload test_download test_s3 test_veskfs test_cmd"
    export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
    labels=(-L '^(upload|download|s3|veskfs|cmd)$')
    set -- -DVESK_TSAN=ON -DVESK_SANITIZE=OFF -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
    ;;
  *)
    echo "SANITIZE must be 1 (or address) or thread, not ${SANITIZE}" >&2
    exit 1
    ;;
esac
scripts/build.sh "$@"
cd "$BUILD_DIR"
if [ "${#labels[@]}" -gt 0 ]; then
  ctest --output-on-failure -j "$CTEST_JOBS" "${labels[@]}"
else
  ctest --output-on-failure -j "$CTEST_JOBS"
fi
