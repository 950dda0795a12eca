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
  # Their programs are linked at a fixed address: the coverage tables hold a
  # pointer per instrumented edge, over a million in a large test program,
  # and a position-independent program relocates every one of them each time
  # it starts, which CTest does once per test.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
  # LLVM's own linker, beside the clang that compiled the objects, links these
  # programs in a seventh of the time and half the memory GNU ld takes, which
  # keeps parallel links from exhausting a small machine's memory.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    get_filename_component(tolvanesk_clang ${CMAKE_CXX_COMPILER} REALPATH)
    get_filename_component(tolvanesk_clang_dir ${tolvanesk_clang} DIRECTORY)
    if(EXISTS ${tolvanesk_clang_dir}/ld.lld)
      add_link_options(--ld-path=${tolvanesk_clang_dir}/ld.lld)
    endif()
  endif()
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
