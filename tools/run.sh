#!/usr/bin/env bash
# Runs olvex on the given paths, building it first when needed:
#   tools/run.sh [OPTION]... [--] PATH...   (tools/run.sh --help lists them)
# On a fresh Debian system it installs the build tools (as root), or says
# which line to run. Paths are taken relative to the folder it is called from.
# Exit status: that of olvex (0 done, 1 cancelled, 2 usage error, 3 an entry
# failed), or 4 when the tools are missing or the build failed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/run"

# Standard input stays untouched: olvex reads its answer from it. Standard
# output too: it carries nothing but olvex's summary.
if ! "$root/tools/install-deps.sh" cmake ninja-build g++ libc-bin </dev/null >&2; then
  exit 4
fi

# Build quietly; the log is shown only when something goes wrong.
mkdir -p "$build"
log="$build/run-build.log"
if ! { if [[ ! -f "$build/CMakeCache.txt" ]]; then
         cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DOLVEX_BUILD_TESTS=OFF -DOLVEX_BUILD_BENCH=OFF
       fi && cmake --build "$build" --target olvex; } </dev/null >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: building olvex failed" >&2
  exit 4
fi

exec "$build/cli/olvex" "$@"
