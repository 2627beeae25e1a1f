#!/usr/bin/env bash
# Runs a Windows program of a build tree under Wine: CTest's emulator for the
# cross build. Each build tree has its own Wine prefix (made on first use) in
# BUILD/wine/prefix, and uses the X display that wine-session.sh started, if
# one is running.
#   wine-run.sh PROGRAM.exe [ARGUMENT...]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=$1

build=$(cd "$(dirname "$program")" && pwd)
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
if [ "$build" = / ]; then
  echo "wine-run.sh: $program is not inside a build tree" >&2
  exit 2
fi

state=$build/wine
"$here/wine-prefix.sh" "$state/prefix"

export WINEPREFIX=$state/prefix
export WINEDEBUG=${WINEDEBUG:--all}
if [ -f "$state/display" ]; then
  DISPLAY=$(cat "$state/display")
  export DISPLAY
fi
exec wine "$@"
