#!/usr/bin/env bash
# Builds everything and runs every test: unit and end-to-end tests, the same
# under AddressSanitizer and UBSan, the fuzzers for a bounded time, a smoke
# run of the benchmarks, the Debian package built, unpacked and run, and the
# Windows program's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-30}

tools/install-deps.sh cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev \
  libbenchmark-dev libc-bin dpkg-dev lintian man-db

step() { printf '\n== %s\n' "$*"; }

step "fuzzers (${FUZZ_SECONDS}s each)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for target in convert_tabs_fuzz file_text_fuzz; do
  corpus=$(mktemp -d)
  "build/fuzz/fuzz/$target" -max_total_time="$FUZZ_SECONDS" -max_len=8192 -len_control=0 -print_final_stats=0 \
    "$corpus" 2>&1 | tail -n 1
  rm -rf "$corpus"
done

step "release build"
cmake --preset default >/dev/null
cmake --build --preset default

if [ -x build/default/bench/olvex_bench ]; then
  step "benchmark smoke run"
  build/default/bench/olvex_bench --smoke
fi

step "Debian package, unpacked and run"
tools/check-package.sh build/default

step "tests under AddressSanitizer and UBSan"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize

if [ -x tools/test-windows.sh ]; then
  step "Windows program under Wine"
  tools/test-windows.sh
fi

step "tests"
ctest --preset default
