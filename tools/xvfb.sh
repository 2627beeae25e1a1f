#!/usr/bin/env bash
# Starts or stops an X display (Xvfb) of its own for the Windows tests, its
# state kept in the folder STATE: the process id in xvfb.pid, the display
# name (":N") in display, the server's output in xvfb.log. Start prints the
# display name; it picks a free display, so several trees can test at once.
#   xvfb.sh start|stop STATE
set -euo pipefail

action=$1
state=$(realpath -m "$2")
mkdir -p "$state"

stop() {
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    rm -f "$state/xvfb.pid"
  fi
  rm -f "$state/display" "$state/display.number"
}

case $action in
  start)
    stop
    # -displayfd picks a free display and writes its number to fd 3.
    : >"$state/display.number"
    exec 3>"$state/display.number"
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
      >"$state/xvfb.log" 2>&1 </dev/null &
    echo $! >"$state/xvfb.pid"
    exec 3>&-
    for _ in $(seq 100); do
      [ -s "$state/display.number" ] && break
      sleep 0.1
    done
    [ -s "$state/display.number" ] || { echo "Xvfb did not start:" >&2; cat "$state/xvfb.log" >&2; exit 1; }
    echo ":$(tr -d '\n' <"$state/display.number")" >"$state/display"
    cat "$state/display"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: xvfb.sh start|stop STATE" >&2
    exit 2
    ;;
esac
