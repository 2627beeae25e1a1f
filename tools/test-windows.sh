#!/usr/bin/env bash
# Cross-builds Olvex.exe with mingw-w64 and runs its tests under Wine on an
# Xvfb display (CTest starts and stops the display). Installs what it needs
# when run as root. Olvex.exe lands in build/windows/bin/, the screenshots of
# the run in build/windows/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh cmake ninja-build python3 googletest \
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine xvfb x11-utils fonts-ipafont-gothic \
  gcc libx11-dev

cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows
