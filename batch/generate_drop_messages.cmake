# Turns the UTF-8 texts of drop_messages.txt into a header of byte strings,
# each text once as UTF-8 and once as code page 932 (through iconv), so that
# neither form is ever copied by hand and the header itself stays ASCII.
#
# cmake -DINPUT=drop_messages.txt -DOUTPUT=drop_messages_data.h -DICONV=/usr/bin/iconv -P ...

cmake_minimum_required(VERSION 3.25)

foreach(required INPUT OUTPUT ICONV)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "generate_drop_messages: ${required} is not set")
  endif()
endforeach()

get_filename_component(work_dir "${OUTPUT}" DIRECTORY)
set(work_dir "${work_dir}/drop_messages.work")
file(MAKE_DIRECTORY "${work_dir}")

# Writes `bytes_file` as a C++ string_view initialiser into `out_var`.
function(bytes_as_literal bytes_file out_var)
  file(READ "${bytes_file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  set(${out_var} "{\"${escaped}\", ${byte_count}}" PARENT_SCOPE)
endfunction()

file(STRINGS "${INPUT}" lines ENCODING UTF-8)
set(body "")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Za-z][A-Za-z0-9]*)=(.*)$")
    message(FATAL_ERROR "generate_drop_messages: not NAME=TEXT: ${line}")
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(text "${CMAKE_MATCH_2}")
  if(name IN_LIST names)
    message(FATAL_ERROR "generate_drop_messages: ${name} is given twice")
  endif()
  list(APPEND names "${name}")

  string(REPLACE "\\r\\n" "\r\n" text "${text}")
  if(text MATCHES "\\\\")
    message(FATAL_ERROR "generate_drop_messages: ${name} holds a backslash other than \\r\\n")
  endif()

  set(utf8_file "${work_dir}/${name}.utf8")
  set(cp932_file "${work_dir}/${name}.cp932")
  file(WRITE "${utf8_file}" "${text}")
  execute_process(COMMAND "${ICONV}" -f UTF-8 -t CP932
                  INPUT_FILE "${utf8_file}" OUTPUT_FILE "${cp932_file}"
                  RESULT_VARIABLE iconv_result ERROR_VARIABLE iconv_error)
  if(NOT iconv_result EQUAL 0)
    message(FATAL_ERROR "generate_drop_messages: ${name} has no code page 932 form: ${iconv_error}")
  endif()

  bytes_as_literal("${utf8_file}" utf8_literal)
  bytes_as_literal("${cp932_file}" cp932_literal)
  string(APPEND body "inline constexpr EncodedText k${name}{${utf8_literal},\n"
                     "                                 ${cp932_literal}};\n")
endforeach()

set(header "// Generated from batch/drop_messages.txt by batch/generate_drop_messages.cmake.
// Edit the text file, not this header.
#pragma once

#include <string_view>

namespace olvex::drop_message_data {

struct EncodedText {
  std::string_view utf8;
  std::string_view cp932;
};

${body}
}  // namespace olvex::drop_message_data
")

# Rewrite only on change, so that dependants are not rebuilt for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old_header)
  if(old_header STREQUAL header)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${header}")
