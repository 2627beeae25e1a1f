#!/usr/bin/env bash
# Makes the Wine prefix PREFIX once: a 64-bit prefix whose windows live on a
# virtual desktop (so that Wine draws captions and frames without a window
# manager), with a Japanese font in place of "MS UI Gothic" (the proportional
# IPA Gothic, close to it in width). Safe to run from
# several processes at once. With "own-windows", every window of the prefix
# is an X window of its own instead, as for a drop from an X program.
#   wine-prefix.sh PREFIX [own-windows]
set -euo pipefail

prefix=$1
windows=${2:-desktop}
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

# Wine's symbol font (Debian's fonts-wine) draws the caption buttons; this
# Wine build does not look for it where Debian puts it. Its Tahoma stays out:
# without it the window texts fall back to a font with Japanese glyphs.
if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
  cp /usr/share/wine/fonts/marlett.ttf "$prefix/drive_c/windows/Fonts/"
fi

settings=$(mktemp --suffix=.reg)
trap 'rm -f "$settings"' EXIT
{
  echo REGEDIT4
  if [ "$windows" = desktop ]; then
    cat <<'REG'

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x768"
REG
  fi
  cat <<'REG'

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"MS UI Gothic"="IPAPGothic"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
} >"$settings"
wine regedit /S "$(winepath -w "$settings")" >/dev/null 2>&1
wineserver --wait
[ -f "$prefix/system.reg" ] || { echo "wine-prefix.sh: wineboot made no prefix" >&2; exit 1; }
touch "$ready"
