#!/usr/bin/env bash
# Builds the Debian package from a configured build folder (default
# build/default), runs lintian on it, unpacks it into a temporary root with
# dpkg-deb -x, and runs the unpacked olvex: --version, a small conversion,
# --check and the filter.
#   tools/check-package.sh [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}

tools/install-deps.sh dpkg-dev lintian man-db

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/olvex_*.deb | head -n 1)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends

# One lintian run: errors fail it; warnings and notes are shown.
lintian_status=0
lintian_output=$(lintian --fail-on error --display-info "$deb" 2>&1) || lintian_status=$?
grep -v '^running with root' <<<"$lintian_output" || true
if [ "$lintian_status" -ne 0 ]; then
  echo "lintian failed (status $lintian_status)" >&2
  exit 1
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
olvex=$root/usr/bin/olvex

version=$(sed -n 's/^project(olvex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$("$olvex" --version)" = "olvex $version" ]
echo "unpacked: $("$olvex" --version)"
man -l "$root/usr/share/man/man1/olvex.1.gz" >/dev/null
[ -f "$root/usr/share/bash-completion/completions/olvex" ]

printf 'if (x)\n\treturn;\n' >"$root/a.txt"
want=$(printf 'if (x)\r\n\t\treturn;\r\n' | od -An -tx1)
status=0
"$olvex" --check "$root/a.txt" >/dev/null || status=$?
[ "$status" -eq 1 ]  # it would change
"$olvex" --yes --quiet "$root/a.txt"
[ "$(od -An -tx1 <"$root/a.txt")" = "$want" ]
[ "$(printf 'if (x)\n\treturn;\n' | "$olvex" - | od -An -tx1)" = "$want" ]
echo "unpacked olvex converts"
