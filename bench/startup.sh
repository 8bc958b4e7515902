#!/usr/bin/env bash
# Start-up cost of veskv2 next to /bin/true, measured side by side in one run:
# `veskv2 --version` (no hook runs) and `veskv2 config get` (the configuration
# file is read) against a configured home folder.
# Usage: bench/startup.sh [path-to-veskv2]   (default: build/veskv2)
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="$(realpath "${1:-build/veskv2}")"
[ -x "$BIN" ] || { echo "no executable at $BIN (build first: scripts/build.sh)" >&2; exit 1; }

if ! command -v hyperfine >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends hyperfine >/dev/null
fi

HOME_DIR="$(mktemp -d)"
RESULTS="$(mktemp)"
trap 'rm -rf "$HOME_DIR" "$RESULTS"' EXIT
mkdir -p "$HOME_DIR/.veskv2"
cat >"$HOME_DIR/.veskv2/config.yaml" <<'YAML'
access-token: ""
colormode: none
output-format: table
server-url: 127.0.0.1:9
x-api-key: bench-key-0123456789
YAML
chmod 600 "$HOME_DIR/.veskv2/config.yaml"

export VESK_CLI_HOME="$HOME_DIR"
hyperfine --shell=none --warmup 50 --runs "${RUNS:-1000}" --export-json "$RESULTS" \
  -n true /bin/true \
  -n version "$BIN --version" \
  -n config-get "$BIN config get"

python3 - "$RESULTS" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print()
print(f"{'command':<12}{'mean ms':>10}{'median ms':>11}{'min ms':>9}{'cpu ms':>9}{'vs true (median)':>18}{'extra ms (median)':>19}")
base = r["true"]["median"]
for name in ("true", "version", "config-get"):
    x = r[name]
    cpu = (x["user"] + x["system"]) * 1e3
    print(f"{name:<12}{x['mean'] * 1e3:>10.3f}{x['median'] * 1e3:>11.3f}{x['min'] * 1e3:>9.3f}{cpu:>9.3f}"
          f"{x['median'] / base:>17.2f}x{(x['median'] - base) * 1e3:>19.3f}")
PY
