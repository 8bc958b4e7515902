#!/usr/bin/env bash
# Fresh Debian machine to a running veskv2: dependencies, build, first run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build/veskv2 --help
