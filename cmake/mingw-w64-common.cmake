# Shared by the mingw-w64 toolchain files, which set OLVEX_MINGW_TRIPLET and
# CMAKE_SYSTEM_PROCESSOR first. Debian's posix thread model; the C++ runtime,
# libgcc and winpthread are linked in, so Olvex.exe needs no DLL beside the
# system's own.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${OLVEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OLVEX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OLVEX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${OLVEX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
