#!/usr/bin/env bash
# The project's one entry point for building, testing and running.
#   dev.sh run [halvex args...]  set up, build the program alone, run it: without arguments the
#                                example package against a real nanomsg peer
#   dev.sh test                  set up, check the format, build, run the whole test suite
#   dev.sh sanitize              the test suite under ASan + UBSan (clang; the same
#                                build carries the fuzzers)
#   dev.sh fuzz [seconds]        build (as sanitize does) and run every fuzz target
#   dev.sh tsan                  the threaded suites under ThreadSanitizer (clang,
#                                build/tsan; not part of CI)
#   dev.sh bench                 build and run the benchmarks
# Under CI (CI set) warnings are errors.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${HALVEX_JOBS:-$(nproc)}"  # HALVEX_JOBS caps parallel builds on a shared machine
export CCACHE_BASEDIR="$root"  # lets fresh clones share the cache
# Precompiled headers stay cacheable.
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
werror=OFF
if [[ -n "${CI:-}" ]]; then werror=ON; fi

setup() { bash "$root/build_system_extensions/setup.sh"; }

# Targets to build; all when empty.
targets=()

configure_and_build() { # <build dir> [cmake args...]
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
        -DHALVEX_WERROR="$werror" "$@" > "$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" ${targets[@]+--target "${targets[@]}"}
}

run_tests() { # <build dir>
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --timeout 600
}

# Every C++ file of the checkout must be as clang-format writes it.
check_format() {
  local files
  if git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    files=$(git -C "$root" ls-files '*.h' '*.cpp')
  else
    files=$(cd "$root" && find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print)
  fi
  (cd "$root" && echo "$files" | xargs clang-format --dry-run -Werror) \
    || { echo "format: run clang-format -i on the files above" >&2; return 1; }
}

# One clang build for both: ASan + UBSan on everything, coverage
# instrumentation for the fuzzers, line tables only.
sanitize_build() {
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/build_system_extensions/ubsan.supp"
  CC=clang CXX=clang++ configure_and_build "$root/build/sanitize" \
    -DHALVEX_SANITIZE=ON -DHALVEX_FUZZ=ON -DHALVEX_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG"
}

# The suites whose code runs threads of its own.
tsan_suites=(Kestos_tests quorvan_logging_tests AppHalvexCore_tests)

# A clang build with -fsanitize=thread of the threaded suites only.
tsan_build() {
  local dir="$root/build/tsan"
  mkdir -p "$dir"
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
        -DHALVEX_WERROR="$werror" -DHALVEX_BENCH=OFF \
        -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" > "$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" --target "${tsan_suites[@]}"
}

cmd="${1:-test}"; shift || true
mkdir -p "$root/build"
release=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
case "$cmd" in
  run)
    setup
    # The program alone: the example needs nothing else built.
    targets=(halvex)
    configure_and_build "$root/build/release" "${release[@]}"
    halvex="$root/build/release/products/vesk/Vesk/AppHalvex/halvex"
    # Without arguments: the example package against a real peer.
    if (($# == 0)); then
      exec "$root/products/vesk/Vesk/AppHalvex/Python/example/run_with_peer.sh" "$halvex"
    fi
    exec "$halvex" "$@"
    ;;
  test)
    setup
    check_format
    configure_and_build "$root/build/release" "${release[@]}"
    run_tests "$root/build/release"
    ;;
  sanitize)
    setup
    sanitize_build
    run_tests "$root/build/sanitize"
    ;;
  tsan)
    setup
    tsan_build
    # The crash report allocates and logs inside the fault handler on purpose
    # (a timer guards it), which ThreadSanitizer would report on every fault.
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0"
    status=0
    for suite in "${tsan_suites[@]}"; do
      binary="$(find "$root/build/tsan" -name "$suite" -type f -perm -u+x | head -n 1)"
      echo "== $suite"
      "$binary" --gtest_brief=1 || status=1
    done
    exit "$status"
    ;;
  fuzz)
    setup
    seconds="${1:-20}"
    sanitize_build
    shopt -s nullglob
    for fuzzer in "$root"/build/sanitize/fuzz/*_fuzzer; do
      echo "== $(basename "$fuzzer") for ${seconds}s"
      corpus="$root/build/sanitize/corpus/$(basename "$fuzzer")"
      mkdir -p "$corpus"
      log="$root/build/sanitize/$(basename "$fuzzer").log"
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
    configure_and_build "$root/build/release" "${release[@]}"
    for b in "$root"/build/release/bench/*_bench; do "$b" "$@"; done
    ;;
  *)
    echo "usage: dev.sh run|test|sanitize|tsan|fuzz|bench" >&2; exit 2 ;;
esac
