# olvex_warnings: an interface target that every project target links.
add_library(olvex_warnings INTERFACE)
target_compile_options(olvex_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(OLVEX_WERROR)
  target_compile_options(olvex_warnings INTERFACE -Werror)
endif()
