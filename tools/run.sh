#!/usr/bin/env bash
# Runs olvex on the given paths, building it first when needed:
#   tools/run.sh [-y|--yes] [-v|--verbose] [--] PATH...
# On a fresh Debian system it installs the build tools (as root), or says
# which line to run. Paths are taken relative to the folder it is called from.
# Exit status: that of olvex (0 done, 1 cancelled, 2 usage error), or 3 when
# the tools are missing or the build failed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/run"
packages=(cmake ninja-build g++)

missing_tools() {
  local tool
  for tool in cmake ninja c++ iconv; do
    command -v "$tool" >/dev/null 2>&1 || return 0
  done
  return 1
}

if missing_tools; then
  if [[ "$(id -u)" -ne 0 ]]; then
    echo "run.sh: the build tools are missing; install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${packages[*]}" >&2
    exit 3
  fi
  echo "run.sh: installing ${packages[*]}" >&2
  # Standard input stays untouched: olvex reads its answer from it.
  if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
           apt-get install -y -qq --no-install-recommends "${packages[@]}"; } \
         </dev/null >&2; then
    echo "run.sh: installing the build tools failed" >&2
    exit 3
  fi
fi

# Build quietly so that standard output carries nothing but olvex's summary;
# the log is shown only when something goes wrong.
mkdir -p "$build"
log="$build/run-build.log"
if ! { if [[ ! -f "$build/CMakeCache.txt" ]]; then
         cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DOLVEX_BUILD_TESTS=OFF -DOLVEX_BUILD_BENCH=OFF
       fi && cmake --build "$build" --target olvex; } </dev/null >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: building olvex failed" >&2
  exit 3
fi

exec "$build/cli/olvex" "$@"
