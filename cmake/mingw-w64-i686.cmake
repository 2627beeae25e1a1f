# Cross-builds the 32-bit Windows program with mingw-w64. Its tests would need
# 32-bit Wine, so the i686 preset only builds.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(OLVEX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
