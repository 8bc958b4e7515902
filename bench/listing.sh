#!/usr/bin/env bash
# Peak memory of listings of one large page: `projects list` and `projectdata
# list` in table, JSON and YAML, against a small local server that answers
# with one page of BENCH_LIST_ITEMS items (100,000 by default) whatever the
# page size asked for, as a service or proxy that ignores it would. Each run's
# peak resident set (/usr/bin/time %M) is printed next to the reply's size and
# the output's; given a second executable (an older build), both run side by
# side on the same pages and their outputs are compared byte for byte.
# Usage: bench/listing.sh [path-to-veskv2 [path-to-baseline-veskv2]]   (default: build/veskv2)
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
cd "$HERE/.."
BIN="$(realpath "${1:-build/veskv2}")"
BASE="${2:+$(realpath "$2")}"
[ -x "$BIN" ] || { echo "no executable at $BIN (build first: scripts/build.sh)" >&2; exit 1; }
[ -z "$BASE" ] || [ -x "$BASE" ] || { echo "no executable at $BASE" >&2; exit 1; }
# shellcheck source=bench/lib.sh
. "$HERE/lib.sh"
ITEMS="${BENCH_LIST_ITEMS:-100000}"
GOAL_MB="${BENCH_LIST_GOAL_MB:-150}"
WORK="$OUT/listing"
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK/home"
}
trap cleanup EXIT
rm -rf "$WORK"
mkdir -p "$WORK/home"

# The two pages, made once per run: projects as short as a listing's replies
# often are, data items with the fields that a listing of files shows.
python3 - "$WORK" "$ITEMS" <<'PY'
import json, sys
work, n = sys.argv[1], int(sys.argv[2])
def uuid(kind, i):
    return "%08x-0000-4000-8000-%012d" % (kind, i)
projects = [{"id": uuid(1, i), "name": "project-%06d" % i, "ownerId": "u-%04d" % (i % 5000)} for i in range(n)]
data = []
for i in range(n):
    name = "sample-%06d.fastq.gz" % i
    data.append({"data": {"id": "fil.%020d" % i, "details": {
        "name": name, "path": "/runs/run-%03d/%s" % (i % 100, name), "dataType": "FILE",
        "status": "AVAILABLE", "fileSizeInBytes": 1000000 + i, "owningProjectId": uuid(1, 0),
        "timeCreated": "2024-05-01T10:00:00Z"}}, "projectId": uuid(1, 0)})
for file, items in (("projects.json", projects), ("data.json", data)):
    with open("%s/%s" % (work, file), "w") as f:
        json.dump({"items": items, "totalItemCount": n}, f, separators=(",", ":"))
PY

PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
python3 - "$WORK" "$PORT" >"$WORK/server.log" 2>&1 <<'PY' &
import http.server, re, sys
work, port = sys.argv[1], int(sys.argv[2])
pages = {name: open("%s/%s.json" % (work, name), "rb").read() for name in ("projects", "data")}
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/vesk/rest/api/projects":
            body = pages["projects"]
        elif re.fullmatch(r"/vesk/rest/api/projects/[^/]+/data", path):
            body = pages["data"]
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/vnd.quorvane.v3+json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
PY
SERVER_PID=$!
for _ in $(seq 100); do
  if (echo >"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then break; fi
  sleep 0.1
done

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
# run NAME BINARY FORMAT COMMAND...: one listing, its peak in $OUT/NAME.time (KiB in the 4th field).
run() {
  local name="$1" bin="$2" format="$3"
  shift 3
  measure "$name" env "VESK_CLI_HOME=$WORK/home" VESK_USE_HTTP=1 "$bin" -s "127.0.0.1:$PORT" -k bench-key \
    -o "$format" "$@"
}
peak() { awk '{ printf "%.1f", $4 / 1024 }' "$OUT/$1.time"; }

printf '\n%-18s %-6s %9s %10s %9s' command format "reply MB" "output MB" "peak MB"
[ -z "$BASE" ] || printf ' %13s %8s %9s' "baseline MB" "ratio" "same out"
printf '\n'
over=0
for listing in projects data; do
  if [ "$listing" = projects ]; then
    cmd=(projects list)
  else
    cmd=(projectdata list --project-id "00000001-0000-4000-8000-000000000000")
  fi
  reply="$(stat -c %s "$WORK/$listing.json")"
  for format in table json yaml; do
    run "list-$listing-$format" "$BIN" "$format" "${cmd[@]}"
    printf '%-18s %-6s %9s %10s %9s' "${cmd[0]} ${cmd[1]}" "$format" "$(mib "$reply")" \
      "$(mib "$(stat -c %s "$OUT/list-$listing-$format.out")")" "$(peak "list-$listing-$format")"
    if [ -n "$BASE" ]; then
      run "list-$listing-$format-base" "$BASE" "$format" "${cmd[@]}"
      same=yes
      cmp -s "$OUT/list-$listing-$format.out" "$OUT/list-$listing-$format-base.out" || same=NO
      printf ' %13s %7.1fx %9s' "$(peak "list-$listing-$format-base")" \
        "$(awk -v a="$(peak "list-$listing-$format-base")" -v b="$(peak "list-$listing-$format")" 'BEGIN { print a / b }')" \
        "$same"
    fi
    printf '\n'
    if awk -v p="$(peak "list-$listing-$format")" -v g="$GOAL_MB" 'BEGIN { exit !(p > g) }'; then over=1; fi
  done
done
echo
if [ "$over" -eq 0 ]; then
  echo "every listing of $ITEMS items peaked within ${GOAL_MB} MB"
else
  echo "some listing of $ITEMS items peaked above ${GOAL_MB} MB"
fi
