#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and tests with.
# Does nothing when every package is present already, so repeated runs are free.
set -euo pipefail

packages=(
  g++ make cmake ninja-build pkg-config ccache
  python3-dev libboost-python-dev
  libnanomsg-dev nanomsg-utils
  libspdlog-dev libfmt-dev
  libsqlite3-dev sqlite3
  rapidjson-dev libssl-dev zlib1g-dev libexpat1-dev liburiparser-dev
  libboost-dev libboost-program-options-dev libboost-filesystem-dev libboost-date-time-dev
  libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if ((EUID != 0)); then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
