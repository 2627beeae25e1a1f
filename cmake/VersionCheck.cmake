# The Windows version block must carry the project version that --version,
# the man page and the package show: a mismatch stops the configuration.
file(READ ${PROJECT_SOURCE_DIR}/res/olvex.rc olvex_rc)
string(REPLACE "." "," olvex_version_commas ${PROJECT_VERSION})
foreach(expected IN ITEMS "FILEVERSION ${olvex_version_commas}"
                          "PRODUCTVERSION ${olvex_version_commas}"
                          "\"FileVersion\", \"${PROJECT_VERSION}\""
                          "\"ProductVersion\", \"${PROJECT_VERSION}\"")
  string(FIND "${olvex_rc}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "res/olvex.rc lacks '${expected}': its version block must match "
                        "project(olvex VERSION ${PROJECT_VERSION})")
  endif()
endforeach()
