#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and tests with.
# Does nothing when every package is present already, so repeated runs are free.
set -euo pipefail

packages=(
  # compilers and build tools (clang builds the sanitizer and fuzz suites)
  g++ make cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  # the format check of dev.sh test
  clang-format
  # the embedded interpreter and its built-in modules
  python3-dev libboost-python-dev
  # the message channel to Vesk; nanocat is the tests' real peer
  libnanomsg-dev nanomsg-utils
  # logging back end
  libspdlog-dev libfmt-dev
  # the database layers; the sqlite3 shell for looking at test databases
  libsqlite3-dev sqlite3
  # JSON, digests, gzip, XML for the interpreter, URI parsing
  rapidjson-dev libssl-dev zlib1g-dev libexpat1-dev liburiparser-dev
  # Boost: program options, the file system layer, dates, signals
  libboost-dev libboost-program-options-dev libboost-filesystem-dev libboost-date-time-dev
  # tests and benchmarks; ICU is the reference the Unicode tables and tests compare with
  libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
  # a widely used Trash client: the tests check that it lists what Halvex trashed
  trash-cli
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
