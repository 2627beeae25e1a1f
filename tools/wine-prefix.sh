#!/usr/bin/env bash
# Makes the Wine prefix PREFIX once: a 64-bit prefix whose windows live on a
# virtual desktop (so that Wine draws captions and frames without a window
# manager), with a Japanese font in place of "MS UI Gothic". Safe to run from
# several processes at once.
#   wine-prefix.sh PREFIX
set -euo pipefail

prefix=$1
ready=$prefix/.olvex-ready
[ -f "$ready" ] && exit 0

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$ready" ] && exit 0

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wineboot --init >/dev/null 2>&1 || true
wineserver --wait

settings=$(mktemp --suffix=.reg)
trap 'rm -f "$settings"' EXIT
cat >"$settings" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x768"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"MS UI Gothic"="IPAGothic"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
wine regedit /S "$(winepath -w "$settings")" >/dev/null 2>&1
wineserver --wait
[ -f "$prefix/system.reg" ] || { echo "wine-prefix.sh: wineboot made no prefix" >&2; exit 1; }
touch "$ready"
