#!/usr/bin/env bash
# Fresh Debian machine to a running veskv2: dependencies, build, first run, and
# a short demo against vesk-sandbox, the local stand-in for the platform.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
scripts/install-deps.sh
# vesk-sandbox is built from the test fixtures.
scripts/build.sh -DVESK_BUILD_TESTS=ON
build/veskv2 --help

VESKV2="$ROOT/build/veskv2"
SANDBOX="$ROOT/build/tests/vesk-sandbox"
DEMO="$(mktemp -d)"
SANDBOX_PID=""
cleanup() {
  if [ -n "$SANDBOX_PID" ]; then
    kill "$SANDBOX_PID" 2>/dev/null || true
    wait "$SANDBOX_PID" 2>/dev/null || true
  fi
  rm -rf "$DEMO"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "setup.sh: the demo failed: $*" >&2
  exit 1
}
# step CMD...: shows the command as typed, then runs it.
step() {
  echo
  echo "\$ $*" | sed "s|$VESKV2|veskv2|; s|$DEMO/||g"
  "$@" || fail "$* (exit status $?)"
}

echo
echo "== Demo: veskv2 against vesk-sandbox, a local stand-in for the platform on 127.0.0.1"
# The fake REST service of the tests with a demo project, and the tests' S3
# server (moto); it stops both when it ends.
"$SANDBOX" --s3 --home "$DEMO/home" >"$DEMO/sandbox.log" 2>&1 &
SANDBOX_PID=$!
# Ready once it has printed its export lines (its config is written before).
ready() { grep -q '^export AWS_ENDPOINT_URL_S3=' "$DEMO/sandbox.log"; }
for _ in $(seq 300); do
  if ready || ! kill -0 "$SANDBOX_PID" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! ready; then
  cat "$DEMO/sandbox.log" >&2
  fail "vesk-sandbox did not start"
fi
sed -n 's/^vesk-sandbox: //p' "$DEMO/sandbox.log"
export VESK_CLI_HOME="$DEMO/home" VESK_USE_HTTP=1
AWS_ENDPOINT_URL_S3="$(sed -n 's/^export AWS_ENDPOINT_URL_S3=//p' "$DEMO/sandbox.log")"
export AWS_ENDPOINT_URL_S3

cd "$DEMO"
mkdir -p run-1
printf 'sample\tread pairs\nS1\t1200\nS2\t980\n' >run-1/samples.tsv
printf 'first demo run\n' >run-1/notes.txt
head -c 1048576 /dev/urandom >run-1/reads.bin

step "$VESKV2" projects list
step "$VESKV2" projectdata upload run-1/ /
step "$VESKV2" projectdata list
step "$VESKV2" projectdata download "/run-1/*" back/
step diff -r run-1 back/run-1
echo
echo "The downloaded files are byte for byte the uploaded ones. This demo ran against"
echo "vesk-sandbox on this machine (a fake REST service and a local S3 server), not"
echo "against the Veskalon platform; nothing left 127.0.0.1."
