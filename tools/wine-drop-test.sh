#!/usr/bin/env bash
# The end-to-end drop on Olvex.exe: a drag source of our own (X drag and
# drop, tests/win32/xdnd/xdnd_drop.c) drops a mix of files on the program's
# own X window, under Wine without a virtual desktop on an Xvfb display of
# its own; olvex_drop_check reads the two boxes back, compares their texts
# with the program's and presses OK; then every file is checked on disk.
# Exit status 77 (skipped) when Xvfb, Wine, a C compiler or libX11 is missing.
#   wine-drop-test.sh BUILD OLVEX.EXE OLVEX_DROP_CHECK.EXE XDND_DROP.C
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
olvex=$2
check=$3
source=$4

skip() {
  echo "skipped: $*"
  exit 77
}
command -v Xvfb >/dev/null || skip "Xvfb is not installed (package xvfb)"
command -v wine >/dev/null || skip "Wine is not installed (package wine)"
command -v cc >/dev/null || skip "no C compiler for the drag source (package gcc)"
[ -f /usr/include/X11/Xlib.h ] || skip "no libX11 headers for the drag source (package libx11-dev)"

state=$build/wine-xdnd
export WINEPREFIX=$state/prefix WINEDEBUG=-all
"$here/wine-prefix.sh" "$WINEPREFIX" own-windows
cc -std=c11 -D_POSIX_C_SOURCE=200809L -O1 -o "$state/xdnd_drop" "$source" -lX11

files=$state/files
cleanup() {
  wineserver -k 2>/dev/null || true
  "$here/xvfb.sh" stop "$state"
  chmod -R u+w "$files" 2>/dev/null || true
}
trap cleanup EXIT

DISPLAY=$("$here/xvfb.sh" start "$state")
export DISPLAY
setsid wineserver -p >/dev/null 2>&1 </dev/null

# The drop: text with TABs, a file already converted, a binary file, a
# write-protected file, a folder, a Japanese name and a path longer than
# 260 characters (as Windows names it, Z:\...).
rm -rf "$files"
mkdir -p "$files/フォルダ"
printf '\tone\n\t\ttwo\n' >"$files/tabs.txt"
printf 'done\r\nalready\r\n' >"$files/converted.txt"
printf '\x00\x01\x02\tbinary\n' >"$files/binary.bin"
printf '\tlocked\n' >"$files/locked.txt"
chmod a-w "$files/locked.txt"
printf '\t日本語\n' >"$files/日本語のファイル.txt"
deep=$files
while [ ${#deep} -lt 250 ]; do deep=$deep/$(printf 'd%.0s' $(seq 60)); done
mkdir -p "$deep"
printf '\tdeep\n' >"$deep/long-path.txt"
long=$deep/long-path.txt
drop=("$files/tabs.txt" "$files/converted.txt" "$files/binary.bin" "$files/locked.txt"
  "$files/フォルダ" "$files/日本語のファイル.txt" "$long")
echo "dropping ${#drop[@]} entries; the longest is $((${#long} + 2)) characters as Z:${long//\//\\}"

setsid wine "$olvex" >"$state/olvex.log" 2>&1 </dev/null &
timeout 60 wine "$check" wait-main
timeout 60 "$state/xdnd_drop" Olvex "${drop[@]}"
status=0
# Four files are converted, one of them into its NAME.rw.
timeout 90 wine "$check" answer 4 1 || status=1

expect() {  # FILE BYTES
  local got
  got=$(od -An -c "$1" 2>/dev/null | tr -s ' ' || echo missing)
  local want
  want=$(printf "$2" | od -An -c | tr -s ' ')
  if [ "$got" = "$want" ]; then
    echo "after: ${1#"$files/"} holds$got"
  else
    echo "after: ${1#"$files/"} holds$got, expected$want"
    status=1
  fi
}
expect "$files/tabs.txt" '\t\tone\r\n\t\t\t\ttwo\r\n'
expect "$files/converted.txt" 'done\r\nalready\r\n'
expect "$files/binary.bin" '\x00\x01\x02\tbinary\n'
expect "$files/locked.txt" '\tlocked\n'
expect "$files/locked.txt.rw" '\t\tlocked\r\n'
expect "$files/日本語のファイル.txt" '\t\t日本語\r\n'
expect "$long" '\t\tdeep\r\n'
leftovers=$(find "$files" -name '~olvex-*' | wc -l)
[ "$leftovers" -eq 0 ] || { echo "temporary files left: $leftovers"; status=1; }
[ -d "$files/フォルダ" ] && [ -z "$(ls -A "$files/フォルダ")" ] || { echo "the folder changed"; status=1; }
# The program ended by its quit button.
for _ in $(seq 50); do
  pgrep -f 'Olvex.exe' >/dev/null || break
  sleep 0.1
done
exit $status
