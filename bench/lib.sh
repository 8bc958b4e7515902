# Shared by the transfer benchmarks (sourced): tools, build, data, the local
# S3 server (s3rver) with vesk-sandbox in front of it, timing and medians.
# The caller sets HERE (bench/) and SRC (the repository) and BENCH_TARGETS.
TOOLS="$HERE/tools"
OUT="$HERE/out"
BUILD="$OUT/build"
BIG_MIB="${BENCH_BIG_MIB:-1024}"
SMALL_COUNT="${BENCH_SMALL_COUNT:-2000}"
SMALL_KIB="${BENCH_SMALL_KIB:-64}"
ROUNDS="${BENCH_ROUNDS:-3}"
AWS=/usr/bin/aws
TIME=/usr/bin/time
DATA="$OUT/data"
STORE="$OUT/store"
SANDBOX_HOME="$OUT/sandbox-home"
S3RVER_PID=""
SANDBOX_PID=""

# Debian packages (awscli, curl, and the commands named: bench_tools s3fs) and
# s3rver 3.7.1 into bench/tools.
bench_tools() {
  local want=()
  [ -x "$AWS" ] || want+=(awscli)
  command -v curl >/dev/null || want+=(curl)
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || want+=("$tool"); done
  if [ ${#want[@]} -gt 0 ]; then
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${want[@]}" >/dev/null
  fi
  if [ ! -x "$TOOLS/node_modules/.bin/s3rver" ]; then
    mkdir -p "$TOOLS"
    (cd "$TOOLS" && npm install --no-audit --no-fund --loglevel=error s3rver@3.7.1 >/dev/null)
  fi
}

# The tests' fixtures are configured for vesk-sandbox; only BENCH_TARGETS are built.
bench_build() {
  local targets=()
  for t in $BENCH_TARGETS; do targets+=(--target "$t"); done
  cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=ON -DVESK_BUILD_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j3 "${targets[@]}" >/dev/null
  VESKV2="$BUILD/veskv2"
  SANDBOX="$BUILD/tests/vesk-sandbox"
}

# One file of BIG_MIB MiB and a folder of SMALL_COUNT files of SMALL_KIB KiB, made once.
bench_data() {
  mkdir -p "$DATA"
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
}

bench_cleanup() {
  if [ -n "$SANDBOX_PID" ]; then
    kill "$SANDBOX_PID" 2>/dev/null || true
    wait "$SANDBOX_PID" 2>/dev/null || true
  fi
  if [ -n "$S3RVER_PID" ]; then
    kill "$S3RVER_PID" 2>/dev/null || true
    wait "$S3RVER_PID" 2>/dev/null || true
  fi
  rm -rf "$STORE" "$SANDBOX_HOME"
}

# s3rver on a free port with the bucket "bench", and vesk-sandbox handing out
# its credentials (and presigned URLs of its objects); stopped by bench_cleanup.
# With S3RVER_LOG=1 s3rver logs each request it answered to $OUT/s3rver.log.
bench_servers() {
  rm -rf "$STORE" "$SANDBOX_HOME"
  mkdir -p "$STORE"
  PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  # s3rver makes its listing continuation tokens with a cipher that OpenSSL 3 keeps in its legacy provider.
  local quiet=(--silent)
  if [ "${S3RVER_LOG:-0}" = 1 ]; then quiet=(); fi
  NODE_OPTIONS=--openssl-legacy-provider "$TOOLS/node_modules/.bin/s3rver" -d "$STORE" -a 127.0.0.1 -p "$PORT" "${quiet[@]}" --configure-bucket bench \
    >"$OUT/s3rver.log" 2>&1 &
  S3RVER_PID=$!
  for _ in $(seq 100); do
    if (echo >"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then break; fi
    sleep 0.1
  done
  export AWS_ENDPOINT_URL_S3="http://127.0.0.1:$PORT"
  export BENCH_ACCESS_KEY=S3RVER BENCH_SECRET_KEY=S3RVER BENCH_BUCKET=bench BENCH_REGION=us-east-1
  export AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER AWS_DEFAULT_REGION=us-east-1
  unset AWS_SESSION_TOKEN AWS_PROFILE

  # Ready once its config.yaml is written.
  "$SANDBOX" --home "$SANDBOX_HOME" --s3-endpoint "$AWS_ENDPOINT_URL_S3" --s3-bucket bench \
    --s3-access-key S3RVER --s3-secret-key S3RVER --s3-region us-east-1 >"$OUT/sandbox.log" 2>&1 &
  SANDBOX_PID=$!
  for _ in $(seq 100); do
    if [ -f "$SANDBOX_HOME/.veskv2/config.yaml" ]; then break; fi
    sleep 0.1
  done
  [ -f "$SANDBOX_HOME/.veskv2/config.yaml" ] || { echo "vesk-sandbox did not start:" >&2; cat "$OUT/sandbox.log" >&2; exit 1; }
  SANDBOX_PROJECT="$(sed -n 's/^project-id: //p' "$SANDBOX_HOME/.veskv2/.session.127.yaml")"
  # "${VESKV2_SANDBOX[@]}" ARGS...: veskv2 against vesk-sandbox (env execs it: what is timed is veskv2).
  VESKV2_SANDBOX=(env "VESK_CLI_HOME=$SANDBOX_HOME" VESK_USE_HTTP=1 "$VESKV2")
}

# bench_presigned_url PATH: the presigned URL of the item at PATH of the
# sandbox's project, as the service hands it out (after bench_servers).
bench_presigned_url() {
  local api_key server id url
  api_key="$(sed -n 's/^x-api-key: //p' "$SANDBOX_HOME/.veskv2/config.yaml")"
  server="$(sed -n 's/^server-url: //p' "$SANDBOX_HOME/.veskv2/config.yaml")"
  id="$("${VESKV2_SANDBOX[@]}" projectdata list -o json | python3 -c '
import json, sys
text = sys.stdin.read()
doc = json.loads(text[text.index("{"):] if text.lstrip().startswith("Using") else text)
items = doc["items"] if isinstance(doc, dict) and "items" in doc else doc
print(next(i["data"]["id"] if "data" in i else i["id"] for i in items
           if (i.get("data", i)["details"]["path"]) == sys.argv[1]))' "$1")"
  url="$(curl -sS -f -X POST -H "X-Api-Key: $api_key" \
    "http://$server/vesk/rest/api/projects/$SANDBOX_PROJECT/data/$id:createDownloadUrl" |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["url"])')"
  case "$url" in *X-Amz-Signature=*) ;; *) echo "not a presigned URL: ${url%%\?*}" >&2; exit 1 ;; esac
  echo "$url"
}

# measure NAME CMD...: wall seconds, CPU seconds (user+sys) and peak RSS (KiB) of CMD.
measure() {
  local name="$1"
  shift
  sync
  if ! "$TIME" -f "%e %U %S %M" -o "$OUT/$name.time" "$@" >"$OUT/$name.out" 2>"$OUT/$name.err"; then
    echo "$name failed:" >&2
    tail -n 5 "$OUT/$name.err" "$OUT/$name.out" >&2
    exit 1
  fi
}

# median NAME FIELD: the median over rounds of wall (1), cpu (2) or RSS (3).
median() {
  for r in $(seq "$ROUNDS"); do
    awk -v f="$2" '{ v[1] = $1; v[2] = $2 + $3; v[3] = $4; print v[f] }' "$OUT/$1-$r.time"
  done | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
