# Runs a libFuzzer program once over every seed file of a fuzz target, in
# place of a separate replay program (the sanitizer build made by clang
# links only the fuzz programs).
#   cmake -DPROGRAM=fuzz-NAME -DSEEDS="dir;dir" [-DEMPTY=file] -P replay.cmake
# libFuzzer runs each file argument once and exits when every argument is a
# file; given a folder it would start fuzzing, and cut inputs to -max_len.
# Folders that are missing are passed over (a font package that is not
# installed); if none exists, or they hold no file, the test fails, unless
# EMPTY names the file of an empty input to replay instead (a target that has
# no seeds of its own). The whole run has the test's timeout: no input is
# stopped by libFuzzer's limits of time or memory.
cmake_minimum_required(VERSION 3.20)
if(NOT PROGRAM)
  message(FATAL_ERROR "replay.cmake: PROGRAM is not set")
endif()
set(files)
set(folders 0)
foreach(dir IN LISTS SEEDS)
  if(IS_DIRECTORY "${dir}")
    math(EXPR folders "${folders} + 1")
    file(GLOB_RECURSE found LIST_DIRECTORIES false "${dir}/*")
    list(SORT found)
    # A link to a folder is not followed (nor was it by the replay program).
    foreach(file IN LISTS found)
      if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
        list(APPEND files "${file}")
      endif()
    endforeach()
  endif()
endforeach()
list(LENGTH files count)
if(count EQUAL 0)
  if(NOT EMPTY)
    message(FATAL_ERROR "replay.cmake: no seed file in ${folders} existing of the folders: ${SEEDS}")
  endif()
  file(WRITE "${EMPTY}" "")
  set(files "${EMPTY}")
  set(count 1)
endif()
execute_process(COMMAND "${PROGRAM}" -rss_limit_mb=0 -malloc_limit_mb=0 -timeout=86400 -runs=1 ${files}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "replay.cmake: ${PROGRAM} failed (${result}) on one of ${count} inputs")
endif()
message(STATUS "replayed ${count} inputs")
