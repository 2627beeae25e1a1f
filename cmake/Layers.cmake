# The layers of the tree, enforced by the build: a library sees the headers
# of its own folder and of the libraries it links, and nothing else. Each
# library gets a folder of its own under the build tree that holds links to
# just its sources, at the same paths as in the tree, so that an include
# reads "conversion/convert.h" everywhere.
function(olvex_layer target)
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  foreach(entry IN LISTS ARGN)
    get_filename_component(parent ${root}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${root}/${entry})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${entry} ${root}/${entry} SYMBOLIC)
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
