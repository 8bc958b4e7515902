#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent; run as root (or with sudo available) on Debian 12.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libyaml-cpp-dev
  libfuse3-dev fuse3
  libgtest-dev libgmock-dev libcpp-httplib-dev libtinyxml2-dev
  python3-venv valgrind util-linux
)
# The S3 server of the tests and of the setup demo, when none is on PATH:
# moto from PyPI in its own virtual environment, linked into /usr/local/bin.
MOTO="moto[server,s3,iam,sts]==5.2.1"
MOTO_VENV=/opt/vesk-moto

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! command -v moto_server >/dev/null; then
  $SUDO python3 -m venv "$MOTO_VENV"
  $SUDO "$MOTO_VENV/bin/pip" install -q --disable-pip-version-check "$MOTO"
  $SUDO ln -sf "$MOTO_VENV/bin/moto_server" /usr/local/bin/moto_server
fi
