if(TOLVANESK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # With clang the sanitizer build's libraries also carry libFuzzer's
    # coverage instrumentation (TOLVANESK_COVERAGE_OPTIONS, given to every
    # library and fuzz target's code; the tests' own code goes without), so
    # that its tests and its fuzz programs link the same objects: `make test`
    # compiles the engine once. Programs that are not fuzz targets get the
    # coverage callbacks' empty defaults from the sanitizer runtime.
    set(TOLVANESK_COVERAGE_OPTIONS -fsanitize=fuzzer-no-link)
    set(TOLVANESK_FUZZ_PROGRAMS ON)
  endif()
endif()
# The sanitizer and fuzz trees link a few hundred programs, most of them
# holding much of the engine: each program keeps only the functions and data
# it reaches, and the debugging information, objects' and programs', is
# stored compressed. A cold tree takes a third of the disk it did.
if(TOLVANESK_SANITIZE OR TOLVANESK_FUZZ)
  add_compile_options(-ffunction-sections -fdata-sections -gz=zlib)
  add_link_options(-Wl,--gc-sections -Wl,--compress-debug-sections=zlib)
endif()
if(TOLVANESK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(TOLVANESK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the fuzz build needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  set(TOLVANESK_FUZZ_PROGRAMS ON)
endif()
