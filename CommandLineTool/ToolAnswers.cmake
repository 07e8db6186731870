# Writes the header of the launcher's own answers from what the whole tool prints for --version
# and --help. Run at build time: cmake -DTOOL=<quendarmeter-commands> -DOUTPUT=<header> -P this.
foreach(option version help)
  execute_process(COMMAND ${TOOL} --${option} OUTPUT_VARIABLE ${option}_text RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR ${option}_text STREQUAL "")
    message(FATAL_ERROR "${TOOL} --${option} failed (${status})")
  endif()
  if(${option}_text MATCHES "\\)answer\"")
    message(FATAL_ERROR "${TOOL} --${option} printed the header's closing delimiter")
  endif()
endforeach()
set(header "// Made at build time from quendarmeter-commands --version and --help. Do not edit.
#pragma once
#include <string_view>
namespace quendar::tool {
inline constexpr std::string_view versionAnswer = R\"answer(${version_text})answer\";
inline constexpr std::string_view helpAnswer = R\"answer(${help_text})answer\";
}  // namespace quendar::tool
")
# Rewritten only when it changes, so the launcher is not rebuilt for nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT previous STREQUAL header)
  file(WRITE ${OUTPUT} "${header}")
endif()
