#!/usr/bin/env bash
# Starts or stops the X display (Xvfb) and the Wine server that the Windows
# tests of one build tree share; CTest runs it as the fixture around them.
#   wine-session.sh start|stop BUILD/wine
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
action=$1
state=$(realpath -m "$2")
mkdir -p "$state"
export WINEPREFIX=$state/prefix WINEDEBUG=-all

stop() {
  "$here/xvfb.sh" stop "$state"
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null || true
}

case $action in
  start)
    stop
    "$here/wine-prefix.sh" "$WINEPREFIX"
    export DISPLAY
    DISPLAY=$("$here/xvfb.sh" start "$state")
    # One server and one desktop for all tests: each test skips their start,
    # and the desktop process, started here, holds none of a test's output.
    setsid wineserver -p >/dev/null 2>&1 </dev/null
    setsid wine explorer.exe /desktop=Default,1024x768 >/dev/null 2>&1 </dev/null &
    for _ in $(seq 300); do
      xwininfo -root -tree 2>/dev/null | grep -q 'Wine desktop' && break
      sleep 0.1
    done
    xwininfo -root -tree | grep -q 'Wine desktop' || { echo "the Wine desktop did not start" >&2; exit 1; }
    echo "display $DISPLAY, prefix $WINEPREFIX"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: wine-session.sh start|stop STATE" >&2
    exit 2
    ;;
esac
