# GoogleTest for a cross build: Debian ships its libraries for the build
# machine only, so the tests get GoogleTest built from Debian's sources
# (package googletest) with the cross compiler. Same targets as find_package.
set(OLVEX_GOOGLETEST_SOURCES /usr/src/googletest/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${OLVEX_GOOGLETEST_SOURCES}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${OLVEX_GOOGLETEST_SOURCES}: "
                      "install Debian's googletest package")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${OLVEX_GOOGLETEST_SOURCES} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
