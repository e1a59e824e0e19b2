#!/usr/bin/env bash
# The project's one entry point for building, testing and running.
#   dev.sh run [halvex args...]  set up, build, run Halvex: without arguments the
#                                example package against a real nanomsg peer
#   dev.sh test                  set up, build, run the whole test suite
#   dev.sh sanitize              the test suite under ASan + UBSan
#   dev.sh fuzz [seconds]        build the fuzz targets with clang and run each
#   dev.sh bench                 build and run the benchmarks
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
export CCACHE_BASEDIR="$root"  # lets fresh clones share the cache

setup() { bash "$root/build_system_extensions/setup.sh"; }

configure_and_build() { # <build dir> [cmake args...]
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
        "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}

run_tests() { # <build dir>
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --timeout 600
}

cmd="${1:-test}"; shift || true
mkdir -p "$root/build"
case "$cmd" in
  run)
    setup
    configure_and_build "$root/build/release"
    halvex="$root/build/release/products/vesk/Vesk/AppHalvex/halvex"
    # Without arguments: the example package against a real peer.
    if (($# == 0)); then
      exec "$root/products/vesk/Vesk/AppHalvex/Python/example/run_with_peer.sh" "$halvex"
    fi
    exec "$halvex" "$@"
    ;;
  test)
    setup
    configure_and_build "$root/build/release"
    run_tests "$root/build/release"
    ;;
  sanitize)
    setup
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    configure_and_build "$root/build/sanitize" -DHALVEX_SANITIZE=ON -DHALVEX_BENCH=OFF
    run_tests "$root/build/sanitize"
    ;;
  fuzz)
    setup
    seconds="${1:-20}"
    CC=clang CXX=clang++ configure_and_build "$root/build/fuzz" -DHALVEX_FUZZ=ON
    shopt -s nullglob
    for fuzzer in "$root"/build/fuzz/fuzz/*_fuzzer; do
      echo "== $(basename "$fuzzer") for ${seconds}s"
      corpus="$root/build/fuzz/corpus/$(basename "$fuzzer")"
      mkdir -p "$corpus"
      log="$root/build/fuzz/$(basename "$fuzzer").log"
      if ! "$fuzzer" -max_total_time="$seconds" "$corpus" > "$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz: $(basename "$fuzzer") failed"
        exit 1
      fi
      tail -n 2 "$log"
    done
    ;;
  bench)
    setup
    configure_and_build "$root/build/release"
    for b in "$root"/build/release/bench/*_bench; do "$b" "$@"; done
    ;;
  *)
    echo "usage: dev.sh run|test|sanitize|fuzz|bench" >&2; exit 2 ;;
esac
