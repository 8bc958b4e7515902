#!/usr/bin/env bash
# Mount benchmark. The mount's reads and writes go to a real S3 server
# (s3rver, as in bench/upload.sh and bench/download.sh) through vesk-sandbox
# (the fake REST service of the tests on 127.0.0.1, handing out the server's
# credentials and presigned URLs), next to peers on the same server and data,
# measured side by side in one run, BENCH_ROUNDS (3) alternating rounds, every
# process of the run on two cores (BENCH_CPUS, default the first two that this
# one may use):
#  - `dd bs=1M` of a 1 GiB file through the mount vs `curl -o` of its presigned
#    URL and vs `dd bs=1M` of the same object through s3fs (Debian's FUSE file
#    system over S3) mounted on the same bucket;
#  - small reads: `dd bs=4k` of the first 256 MiB of that file, and `cmp` of
#    the whole file with its local copy, through each mount;
#  - random reads: 256 `pread`s of 1 MiB at offsets drawn with a fixed seed
#    (the same on both mounts) through each mount;
#  - `cp` of a 1 GiB local file into the mount vs `cp` of it into s3fs (each
#    until cp returns: both store the file when it is closed);
#  - `cat` and then `tac` (a backward scan) of a 64 MiB file through the mount:
#    the GETs of its object that s3rver answered for each;
#  - the serving process's memory (peak VmHWM and current VmRSS) after the reads.
# Then, in process against the fake service alone (bench/mount_bench.cpp): find
# + stat over a mounted folder of 2,000 entries vs `projectdata list`, and the
# serving process's memory along walks of larger folders.
# The last lines are the ratios, medians over the rounds with their min-max.
# Every line NAME-vs-PEER is our throughput over the peer's (the peer's wall
# time over ours), higher is better: read-vs-curl, read-vs-s3fs (dd bs=1M),
# small-read-vs-s3fs (dd bs=4k), random-read-vs-s3fs (the preads), cp-vs-s3fs.
# tac-vs-cat-gets is no throughput: the GETs of tac over those of cat, lower
# is better.
# Needs a working /dev/fuse (root here), node/npm (s3rver 3.7.1 goes into
# bench/tools), s3fs, awscli and curl from Debian, util-linux (taskset),
# cmake and a C++ compiler. BENCH_VESKV2=PATH measures that binary (an older
# build, say) in place of the one built here.
# Usage: bench/mount.sh [entries]   (default 2000)
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
SRC="$(cd "$HERE/.." && pwd)"
BENCH_TARGETS="veskv2 vesk-sandbox mount_bench"
S3RVER_LOG=1
# shellcheck source=bench/lib.sh
. "$HERE/lib.sh"

bench_tools s3fs
bench_build
VESKV2="$(realpath "${BENCH_VESKV2:-$VESKV2}")"
bench_data
# From here on every process of the run (servers, mounts, clients) shares two cores.
BENCH_CPUS="${BENCH_CPUS:-$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')}"
taskset -cp "$BENCH_CPUS" $$ >/dev/null
SMALL_MIB=256
PREADS=256
SCAN="$DATA/scan.txt"
if [ ! -f "$SCAN" ] || [ "$(stat -c %s "$SCAN")" -ne $((64 << 20)) ]; then
  python3 - "$SCAN" <<'PY'
import sys
size, lines, i = 64 << 20, [], 0
total = 0
while total < size:
    line = "line %d of the scanned file\n" % i
    lines.append(line)
    total += len(line)
    i += 1
with open(sys.argv[1], "w") as f:
    f.write("".join(lines)[:size])
PY
fi
# PREADS preads of 1 MiB at offsets from a fixed seed; with --digest, the
# SHA-256 of the bytes read (checked once, outside the timed runs).
PREAD="$OUT/preads.py"
cat >"$PREAD" <<'PY'
import hashlib, os, random, sys
path, count = sys.argv[1], int(sys.argv[2])
digest = hashlib.sha256() if "--digest" in sys.argv[3:] else None
size = 1 << 20
fd = os.open(path, os.O_RDONLY)
total = os.fstat(fd).st_size
rng = random.Random(39)
for _ in range(count):
    at = rng.randrange(0, total - size + 1)
    got = b""
    while len(got) < size:
        piece = os.pread(fd, size - len(got), at + len(got))
        if not piece:
            sys.exit("%s: short read at %d" % (path, at))
        got += piece
    if digest:
        digest.update(got)
os.close(fd)
if digest:
    print(digest.hexdigest())
PY
OURS_MNT="$OUT/mnt-ours"
S3FS_MNT="$OUT/mnt-s3fs"
SERVE_PID=""
S3FS_PID=""
cleanup() {
  for m in "$OURS_MNT" "$S3FS_MNT"; do
    if grep -q " $m " /proc/self/mountinfo 2>/dev/null; then fusermount3 -uz "$m" 2>/dev/null || true; fi
  done
  for p in "$SERVE_PID" "$S3FS_PID"; do
    if [ -n "$p" ]; then
      kill "$p" 2>/dev/null || true
      wait "$p" 2>/dev/null || true
    fi
  done
  rm -rf "$OURS_MNT" "$S3FS_MNT" "$OUT/s3fs.passwd"
  bench_cleanup
}
trap cleanup EXIT
bench_servers
LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg)"

# The data goes in through our own upload command.
for f in "$DATA/big.bin" "$SCAN"; do
  "${VESKV2_SANDBOX[@]}" projectdata upload "$f" / >"$OUT/upload.out" 2>&1 || { cat "$OUT/upload.out" >&2; exit 1; }
done
KEY_PREFIX="sandbox/$SANDBOX_PROJECT"

# The presigned URL of /big.bin, as the service hands it to the mount.
URL="$(bench_presigned_url /big.bin)"

mounted() { grep -q " $1 " /proc/self/mountinfo; }
wait_mounted() {
  for _ in $(seq 150); do
    if mounted "$1"; then return 0; fi
    sleep 0.1
  done
  echo "$2 did not mount:" >&2
  tail -n 5 "$3" >&2
  exit 1
}

# Our mount: the serving process in the foreground, so that its memory can be read.
mkdir -p "$OURS_MNT" "$S3FS_MNT"
env "VESK_CLI_HOME=$SANDBOX_HOME" VESK_USE_HTTP=1 "$VESKV2" projectdata fuse "$OURS_MNT" \
  --project-id "$SANDBOX_PROJECT" >"$OUT/serve.log" 2>&1 &
SERVE_PID=$!
wait_mounted "$OURS_MNT" "the mount" "$OUT/serve.log"
# s3fs on the same bucket, in the foreground too.
echo "S3RVER:S3RVER" >"$OUT/s3fs.passwd"
chmod 600 "$OUT/s3fs.passwd"
s3fs bench "$S3FS_MNT" -f -o "url=$AWS_ENDPOINT_URL_S3,use_path_request_style,passwd_file=$OUT/s3fs.passwd" \
  >"$OUT/s3fs.log" 2>&1 &
S3FS_PID=$!
wait_mounted "$S3FS_MNT" "s3fs" "$OUT/s3fs.log"
cmp -n 1048576 "$OURS_MNT/big.bin" "$DATA/big.bin"
cmp -n 1048576 "$S3FS_MNT/$KEY_PREFIX/big.bin" "$DATA/big.bin"

# The presigned GETs of the scanned object (only the mount makes them) that
# s3rver has logged so far; it logs a reply once it is sent.
gets() {
  sleep 1
  grep -c "/$KEY_PREFIX/scan.txt?X-Amz-Algorithm=" "$OUT/s3rver.log" || true
}

# Rounds alternate the clients; each figure is a median over rounds.
cat "$DATA/big.bin" >/dev/null
OURS_BIG="$OURS_MNT/big.bin"
S3FS_BIG="$S3FS_MNT/$KEY_PREFIX/big.bin"
for r in $(seq "$ROUNDS"); do
  measure "ours-read-$r" dd "if=$OURS_BIG" of=/dev/null bs=1M status=none
  measure "curl-read-$r" curl -sS -f -o /dev/null "$URL"
  measure "s3fs-read-$r" dd "if=$S3FS_BIG" of=/dev/null bs=1M status=none
  measure "ours-small-$r" dd "if=$OURS_BIG" of=/dev/null bs=4k count=$((SMALL_MIB << 8)) status=none
  measure "s3fs-small-$r" dd "if=$S3FS_BIG" of=/dev/null bs=4k count=$((SMALL_MIB << 8)) status=none
  measure "ours-cmp-$r" cmp "$OURS_BIG" "$DATA/big.bin"
  measure "s3fs-cmp-$r" cmp "$S3FS_BIG" "$DATA/big.bin"
  measure "ours-random-$r" python3 "$PREAD" "$OURS_BIG" "$PREADS"
  measure "s3fs-random-$r" python3 "$PREAD" "$S3FS_BIG" "$PREADS"
  g0="$(gets)"
  measure "ours-cat-$r" cat "$OURS_MNT/scan.txt"
  g1="$(gets)"
  measure "ours-tac-$r" tac "$OURS_MNT/scan.txt"
  g2="$(gets)"
  echo "$((g1 - g0)) $((g2 - g1))" >"$OUT/scan-gets-$r"
  cmp "$OUT/ours-cat-$r.out" "$SCAN"
  tac "$SCAN" | cmp - "$OUT/ours-tac-$r.out"
  rm -f "$OUT/ours-cat-$r.out" "$OUT/ours-tac-$r.out"
done
# The preads read the same bytes through each mount as from the local file.
WANT_DIGEST="$(python3 "$PREAD" "$DATA/big.bin" "$PREADS" --digest)"
for f in "$OURS_BIG" "$S3FS_BIG"; do
  [ "$(python3 "$PREAD" "$f" "$PREADS" --digest)" = "$WANT_DIGEST" ] || { echo "the preads of $f read other bytes" >&2; exit 1; }
done
VMHWM="$(sed -n 's/^VmHWM:[[:space:]]*//p' "/proc/$SERVE_PID/status")"
VMRSS="$(sed -n 's/^VmRSS:[[:space:]]*//p' "/proc/$SERVE_PID/status")"
for r in $(seq "$ROUNDS"); do
  measure "ours-cp-$r" cp "$DATA/big.bin" "$OURS_MNT/new-$r.bin"
  measure "s3fs-cp-$r" cp "$DATA/big.bin" "$S3FS_MNT/$KEY_PREFIX/s3fs-$r.bin"
  [ "$(stat -c %s "$OURS_MNT/new-$r.bin")" -eq $((BIG_MIB << 20)) ]
  cmp "$STORE/bench/$KEY_PREFIX/new-$r.bin._S3rver_object" "$DATA/big.bin"
  cmp "$STORE/bench/$KEY_PREFIX/s3fs-$r.bin._S3rver_object" "$DATA/big.bin"
  rm -f "$STORE/bench/$KEY_PREFIX/new-$r.bin._S3rver_object" "$STORE/bench/$KEY_PREFIX/s3fs-$r.bin._S3rver_object"
done
LOAD_AFTER="$(cut -d' ' -f1-3 /proc/loadavg)"
fusermount3 -u "$OURS_MNT"
fusermount3 -u "$S3FS_MNT"

echo "in process, against the fake REST service alone:"
"$BUILD/mount_bench" "$VESKV2" "${1:-2000}"
echo
echo "mount benchmark against s3rver 3.7.1 on 127.0.0.1: $VESKV2, curl ($(curl --version | head -1 | cut -d' ' -f1-2)), s3fs ($(s3fs --version 2>&1 | grep -o 'V[0-9.]*' | head -1)), processors $BENCH_CPUS, median of $ROUNDS rounds"
echo "load average before: $LOAD_BEFORE, after: $LOAD_AFTER"
# ratio OURS PEER: the peer's wall time over ours (our throughput over the
# peer's), the median over rounds and the min-max.
ratio() {
  for r in $(seq "$ROUNDS"); do
    awk -v o="$(cut -d' ' -f1 "$OUT/$1-$r.time")" -v p="$(cut -d' ' -f1 "$OUT/$2-$r.time")" \
      'BEGIN { if (o <= 0) o = 0.01; if (p <= 0) p = 0.01; print p / o }'
  done | sort -g | awk '{ a[NR] = $1 } END {
    m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
    printf "%.2f (%.2f-%.2f)\n", m, a[1], a[NR] }'
}
# rate NAME MIB: MIB over the median wall time of NAME.
rate() { awk -v w="$(median "$1" 1)" -v m="$2" 'BEGIN { if (w <= 0) w = 0.01; printf "%.1f", m / w }'; }
printf "%-44s %8s MiB/s\n" "dd bs=1M through the mount" "$(rate ours-read "$BIG_MIB")"
printf "%-44s %8s MiB/s\n" "curl -o of the presigned URL" "$(rate curl-read "$BIG_MIB")"
printf "%-44s %8s MiB/s\n" "dd bs=1M through s3fs" "$(rate s3fs-read "$BIG_MIB")"
printf "%-44s %8s MiB/s\n" "dd bs=4k of $SMALL_MIB MiB through the mount" "$(rate ours-small "$SMALL_MIB")"
printf "%-44s %8s MiB/s\n" "dd bs=4k of $SMALL_MIB MiB through s3fs" "$(rate s3fs-small "$SMALL_MIB")"
printf "%-44s %8s MiB/s (%s s)\n" "cmp through the mount" "$(rate ours-cmp "$BIG_MIB")" "$(median ours-cmp 1)"
printf "%-44s %8s MiB/s (%s s)\n" "cmp through s3fs" "$(rate s3fs-cmp "$BIG_MIB")" "$(median s3fs-cmp 1)"
printf "%-44s %8s MiB/s\n" "$PREADS random 1 MiB preads through the mount" "$(rate ours-random "$PREADS")"
printf "%-44s %8s MiB/s\n" "$PREADS random 1 MiB preads through s3fs" "$(rate s3fs-random "$PREADS")"
printf "%-44s %8s MiB/s\n" "cp into the mount" "$(rate ours-cp "$BIG_MIB")"
printf "%-44s %8s MiB/s\n" "cp into s3fs" "$(rate s3fs-cp "$BIG_MIB")"
CAT_GETS="$(for r in $(seq "$ROUNDS"); do cut -d' ' -f1 "$OUT/scan-gets-$r"; done | sort -g | sed -n "$(((ROUNDS + 1) / 2))p")"
TAC_GETS="$(for r in $(seq "$ROUNDS"); do cut -d' ' -f2 "$OUT/scan-gets-$r"; done | sort -g | sed -n "$(((ROUNDS + 1) / 2))p")"
printf "%-44s %8s GETs, %s s (tac %s s)\n" "cat then tac of 64 MiB through the mount" "$CAT_GETS / $TAC_GETS" \
  "$(median ours-cat 1)" "$(median ours-tac 1)"
printf "%-44s VmHWM %s, VmRSS %s\n" "serving process after the reads" "$VMHWM" "$VMRSS"
echo "read-vs-curl $(ratio ours-read curl-read)"
echo "read-vs-s3fs $(ratio ours-read s3fs-read)"
echo "cp-vs-s3fs $(ratio ours-cp s3fs-cp)"
echo "small-read-vs-s3fs $(ratio ours-small s3fs-small)"
echo "random-read-vs-s3fs $(ratio ours-random s3fs-random)"
awk -v c="$CAT_GETS" -v t="$TAC_GETS" 'BEGIN { if (c <= 0) c = 1; printf "tac-vs-cat-gets %.2f\n", t / c }'
