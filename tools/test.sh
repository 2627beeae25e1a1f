#!/usr/bin/env bash
# Builds everything and runs every test, the fastest answer first: the unit
# tests, then the end-to-end tests, a smoke run of the benchmarks, the same
# tests under AddressSanitizer and UBSan, the Debian package built, unpacked
# and run, the Windows program's tests under Wine, and the fuzzers for a
# bounded time from the seed corpora in fuzz/corpus/. Each step prints how
# long it took, and the run ends with the table of all steps.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-30}

step_name=
step_start=$SECONDS
times=()
end_step() {
  [ -n "$step_name" ] || return 0
  local took=$((SECONDS - step_start))
  printf '== %s: %ds (at %ds)\n' "$step_name" "$took" "$SECONDS"
  times+=("$(printf '%5ds  %5ds  %s' "$took" "$SECONDS" "$step_name")")
  step_name=
}
step() {
  end_step
  step_name=$*
  step_start=$SECONDS
  printf '\n== %s\n' "$step_name"
}
summary() {
  local status=$?
  [ "$status" -eq 0 ] || printf '== failed in: %s\n' "${step_name:-set-up}"
  end_step
  printf '\n== steps (took, done at, step)\n'
  printf '%s\n' "${times[@]}"
  return "$status"
}
trap summary EXIT

step "packages"
tools/install-deps.sh cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev \
  libbenchmark-dev libc-bin dpkg-dev lintian man-db

step "unit tests"
cmake --preset default >/dev/null
cmake --build --preset default --target olvex_unit_tests
ctest --preset default -L '^unit$'

step "release build"
cmake --build --preset default

step "end-to-end tests"
ctest --preset default -LE '^unit$'

if [ -x build/default/bench/olvex_bench ]; then
  step "benchmark smoke run"
  build/default/bench/olvex_bench --smoke
fi

step "tests under AddressSanitizer and UBSan"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize

step "Debian package, unpacked and run"
tools/check-package.sh build/default

if [ -x tools/test-windows.sh ]; then
  step "Windows program under Wine"
  tools/test-windows.sh
fi

step "fuzzers (${FUZZ_SECONDS}s each, from the seed corpora)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for target in convert_tabs_fuzz file_text_fuzz unified_diff_fuzz; do
  # The seeds are copied so that what the run finds never lands in the tree.
  corpus=$(mktemp -d)
  cp -R "fuzz/corpus/$target/." "$corpus"
  printf '%s: %d seeds\n' "$target" "$(find "$corpus" -type f | wc -l)"
  "build/fuzz/fuzz/$target" -max_total_time="$FUZZ_SECONDS" -max_len=8192 -len_control=0 \
    -print_final_stats=0 "$corpus" 2>&1 | tail -n 1
  rm -rf "$corpus"
done
