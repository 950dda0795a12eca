# The standard headers that most units of the libraries include: parsing
# them is a large share of a unit's compile time, so every library reuses one
# precompiled header of them (built with the libraries' own options).
set(tolvanesk_library_pch_headers
  <algorithm> <array> <charconv> <cmath> <cstddef> <cstdint> <cstring> <expected> <functional>
  <limits> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view>
  <unordered_map> <utility> <variant> <vector>)

# An object library of one empty unit, which owns a precompiled header that
# other targets reuse.
function(tolvanesk_pch_owner name)
  set(pch_source ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${pch_source})
    file(WRITE ${pch_source} "")
  endif()
  add_library(${name} OBJECT ${pch_source})
  if(tolvanesk_ccache_launcher)
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_SOURCE_DIR}/cmake/pch-launcher;${CMAKE_SOURCE_DIR};${tolvanesk_ccache_launcher}")
  endif()
endfunction()

# tolvanesk_use_library_pch(TARGET): compiles TARGET's C++ units with the
# libraries' shared precompiled header. For targets built with the libraries'
# options (the tools' command libraries, say). Only the Debug builds (the
# sanitizer, fuzz and thread-sanitizer builds of the tests) use it: GCC 12's
# optimised code, and with it its -O3 warnings about bounds, can differ with
# the headers a unit sees, so the optimised program is built as written.
# Those targets also get the coverage instrumentation of the builds that
# make fuzz programs (TOLVANESK_COVERAGE_OPTIONS), which the precompiled
# header must be built with as well.
function(tolvanesk_use_library_pch target)
  target_compile_options(${target} PRIVATE ${TOLVANESK_COVERAGE_OPTIONS})
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  if(NOT TARGET tolvanesk_library_pch)
    tolvanesk_pch_owner(tolvanesk_library_pch)
    target_compile_options(tolvanesk_library_pch PRIVATE ${TOLVANESK_COVERAGE_OPTIONS})
    target_link_libraries(tolvanesk_library_pch PRIVATE tolvanesk_warnings)
    target_precompile_headers(tolvanesk_library_pch PRIVATE ${tolvanesk_library_pch_headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM tolvanesk_library_pch)
endfunction()

# tolvanesk_library(NAME [SOURCES ...])
# A library of libs/NAME: public headers in include/, private code in src/.
function(tolvanesk_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    # A library whose code is still to come: an empty unit keeps it linkable.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "")
    endif()
    set(ARG_SOURCES ${empty})
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE tolvanesk_warnings)
  tolvanesk_use_library_pch(${name})
endfunction()

# What every test program is compiled with (the shared precompiled header
# must see the same definitions). The folders of the tree are not written
# into the test units: the macros call base-testing's one unit that holds
# them (base_testing/test_paths.hpp, included ahead of every unit), so that
# no object depends on where the tree lies and a clone at another path hits
# the compiler cache.
set(tolvanesk_test_paths_header ${CMAKE_SOURCE_DIR}/libs/base/testing/base_testing/test_paths.hpp)
set(tolvanesk_test_definitions
  "TOLVANESK_SHARED_DIR=::base_testing::paths::shared_dir()"
  "TOLVANESK_SOURCE_DIR=::base_testing::paths::source_dir()"
  "TOLVANESK_BIN_DIR=::base_testing::paths::bin_dir()")
# Programs built without the tests' precompiled header (which holds it)
# include it themselves.
set(tolvanesk_test_path_options "SHELL:-include ${tolvanesk_test_paths_header}")

# In the sanitizer build the test code itself is compiled without
# optimisation: it compiles in half the time, and the code under test keeps
# its own level.
set(tolvanesk_test_options)
if(TOLVANESK_SANITIZE)
  set(tolvanesk_test_options -O0)
endif()

# tolvanesk_test(LIBRARY SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [PROGRAM name]
#                [HEAVY Suite.Test ...])
# One test program per library, labelled with the library's name; tests that
# take long or need outside programs go in a second PROGRAM with a label of
# their own, so that a quick run can leave them out. HEAVY names tests that
# get the label `heavy` under their own names (sweeps and scale tests that
# were written before the Heavy prefix).
function(tolvanesk_test lib)
  cmake_parse_arguments(ARG "" "TIMEOUT;PROGRAM" "SOURCES;LIBS;LABELS;HEAVY" ${ARGN})
  if(NOT TOLVANESK_TESTS OR TOLVANESK_FUZZ)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(target ${lib}_tests)
  if(ARG_PROGRAM)
    set(target ${ARG_PROGRAM})
  endif()
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  # Every test program reuses one precompiled header of GoogleTest and the
  # standard library: parsing them is most of a test file's compile time.
  if(NOT TARGET tolvanesk_test_pch)
    tolvanesk_pch_owner(tolvanesk_test_pch)
    target_link_libraries(tolvanesk_test_pch PRIVATE tolvanesk_warnings GTest::gtest GTest::gmock)
    target_compile_definitions(tolvanesk_test_pch PRIVATE ${tolvanesk_test_definitions})
    target_compile_options(tolvanesk_test_pch PRIVATE ${tolvanesk_test_options})
    target_precompile_headers(tolvanesk_test_pch PRIVATE
      <gtest/gtest.h> <gmock/gmock.h> ${tolvanesk_library_pch_headers}
      <chrono> <filesystem> <fstream> <sstream> <thread> <base_testing/test_paths.hpp>)
    target_include_directories(tolvanesk_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/libs/base/testing)
  endif()
  target_precompile_headers(${target} REUSE_FROM tolvanesk_test_pch)
  target_compile_options(${target} PRIVATE ${tolvanesk_test_options})
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    target_compile_options(${target} PRIVATE ${tolvanesk_test_path_options})
  endif()
  # Every test program has the test library of libs/base (base_testing/*.hpp).
  target_link_libraries(${target} PRIVATE ${lib} ${ARG_LIBS} base-testing tolvanesk_warnings
                        GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_definitions(${target} PRIVATE ${tolvanesk_test_definitions})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Listing a sanitizer build's tests on a loaded machine can take far longer
  # than the default 5 s; a listing cut short would drop its tests unseen.
  set(test_properties LABELS "${lib}" TIMEOUT ${ARG_TIMEOUT})
  if(TOLVANESK_TSAN)
    # What the thread sanitizer cannot see inside libraries built without it.
    list(APPEND test_properties ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
    PROPERTIES ${test_properties})
  # gtest_discover_tests splits a list-valued property, so further labels
  # are set once the tests are known: those of LABELS, and `heavy` for every
  # test with a part of its name that starts with "Heavy" (a suite, or the
  # prefix of an instantiation: `INSTANTIATE_TEST_SUITE_P(HeavyWholeCorpus,
  # ...)`), so that one program holds a library's quick and heavy tests.
  # A heavy test is a sweep or a scale test: on a loaded machine it may take
  # several times what it takes alone, so it gets at least half an hour.
  set(heavy_timeout ${ARG_TIMEOUT})
  if(heavy_timeout LESS 1800)
    set(heavy_timeout 1800)
  endif()
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${labels_file}
    "set(heavy_by_name \"${ARG_HEAVY}\")\n"
    "if(DEFINED ${target}_TESTS)\n"
    "  foreach(test IN LISTS ${target}_TESTS)\n"
    "    set(labels ${lib} ${ARG_LABELS})\n"
    "    list(FIND heavy_by_name \"\${test}\" named)\n"
    "    if(test MATCHES \"(^|[/.])Heavy\" OR NOT named EQUAL -1)\n"
    "      set_tests_properties(\"\${test}\" PROPERTIES TIMEOUT ${heavy_timeout})\n"
    "      list(APPEND labels heavy)\n"
    "    endif()\n"
    "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"\${labels}\")\n"
    "  endforeach()\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# tolvanesk_fuzzer(NAME SOURCE file LIBS ... [SEEDS dir ...])
# A libFuzzer program fuzz-NAME in the builds that carry libFuzzer's
# instrumentation (the fuzz build, and the sanitizer build when compiled by
# clang). Every build with tests has the CTest test fuzz.NAME.replay, which
# runs the target once over each seed file under the sanitizers of that
# build: where the fuzz program is built, the test runs it over the files
# (fuzz/replay.cmake), and the build links no second program; the builds
# without libFuzzer (GCC's, the thread sanitizer's) link a replay program
# (fuzz/replay_main.cpp) instead.
function(tolvanesk_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE" "LIBS;SEEDS" ${ARGN})
  set(replay OFF)
  if(TOLVANESK_TESTS AND NOT TOLVANESK_FUZZ)
    set(replay ON)
  endif()
  if(NOT TOLVANESK_FUZZ_PROGRAMS AND NOT replay)
    return()
  endif()
  # The target's code is compiled once, for whichever program links it.
  add_library(fuzz-${name}-input OBJECT ${ARG_SOURCE})
  target_compile_options(fuzz-${name}-input PRIVATE ${TOLVANESK_COVERAGE_OPTIONS})
  target_link_libraries(fuzz-${name}-input PRIVATE ${ARG_LIBS} tolvanesk_warnings)
  if(TOLVANESK_FUZZ_PROGRAMS)
    if(NOT TARGET fuzz)
      add_custom_target(fuzz)
    endif()
    add_executable(fuzz-${name} $<TARGET_OBJECTS:fuzz-${name}-input>)
    target_link_libraries(fuzz-${name} PRIVATE ${ARG_LIBS} tolvanesk_warnings)
    target_link_options(fuzz-${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzz fuzz-${name})
  endif()
  if(replay)
    set(seed_dirs ${CMAKE_SOURCE_DIR}/fuzz/seeds/${name} ${ARG_SEEDS})
    if(TOLVANESK_FUZZ_PROGRAMS)
      # A target with no seeds of its own replays the empty input.
      set(empty_input)
      if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/fuzz/seeds/${name} AND NOT ARG_SEEDS)
        set(empty_input -DEMPTY=${CMAKE_CURRENT_BINARY_DIR}/empty-inputs/${name})
      endif()
      add_test(NAME fuzz.${name}.replay
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:fuzz-${name}> "-DSEEDS=${seed_dirs}" ${empty_input}
                -P ${CMAKE_SOURCE_DIR}/fuzz/replay.cmake)
    else()
      add_executable(fuzz-${name}-replay $<TARGET_OBJECTS:fuzz-${name}-input> ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
      target_link_libraries(fuzz-${name}-replay PRIVATE ${ARG_LIBS} tolvanesk_warnings)
      set_target_properties(fuzz-${name}-replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
      add_test(NAME fuzz.${name}.replay COMMAND fuzz-${name}-replay ${seed_dirs})
    endif()
    set_tests_properties(fuzz.${name}.replay PROPERTIES LABELS "fuzz" TIMEOUT 600)
  endif()
  set_property(GLOBAL APPEND PROPERTY TOLVANESK_FUZZERS ${name})
endfunction()

# tolvanesk_self_contained_program(TARGET)
# A program that starts once per request or command (the engine worker, the
# developer tools) spends much of its short life loading the shared C++
# libraries: the C++ runtime, fmt and ICU, whose start-up code probes the
# processor. In optimised GCC builds such a program carries them itself
# (libstdc++ and libgcc linked statically, ICU's static archives, fmt's
# compiled part built in), and so OpenSSL's libcrypto and cairo: loading
# and relocating the shared libcrypto took half of such a program's start,
# for the few digests and ciphers the object layer calls, and the shared
# cairo brings X11; linked from the archives, only what is called comes
# along. glibc and the libraries other shared ones load (zlib, FreeType,
# libpng) stay shared. Sanitizer and fuzz builds, and machines without the
# static archives, keep every library shared.
function(tolvanesk_self_contained_program target)
  if(TOLVANESK_SANITIZE OR TOLVANESK_TSAN OR TOLVANESK_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  find_library(TOLVANESK_ICU_I18N_ARCHIVE libicui18n.a)
  find_library(TOLVANESK_ICU_UC_ARCHIVE libicuuc.a)
  find_library(TOLVANESK_ICU_DATA_ARCHIVE libicudata.a)
  if(NOT TOLVANESK_ICU_I18N_ARCHIVE OR NOT TOLVANESK_ICU_UC_ARCHIVE OR NOT TOLVANESK_ICU_DATA_ARCHIVE)
    return()
  endif()
  if(NOT TARGET tolvanesk_fmt_implementation)
    find_package(fmt REQUIRED)
    add_library(tolvanesk_fmt_implementation OBJECT ${CMAKE_SOURCE_DIR}/cmake/fmt_implementation.cpp)
    target_link_libraries(tolvanesk_fmt_implementation PRIVATE fmt::fmt)
  endif()
  # The objects define every fmt function the program calls, and the ICU
  # archives come before the shared ICU on the link line, so that the
  # linker (with --as-needed) leaves the shared libraries out.
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:tolvanesk_fmt_implementation>)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
  target_link_libraries(${target} PRIVATE ${TOLVANESK_ICU_I18N_ARCHIVE} ${TOLVANESK_ICU_UC_ARCHIVE}
                        ${TOLVANESK_ICU_DATA_ARCHIVE})
  # libcrypto comes from its archive, where the machine has it: the link
  # swaps the shared library for the archive at its place on the line, after
  # every library that calls it. (zlib stays shared: libpng and FreeType
  # load it, and the program's copy would stand in for some of its
  # functions and not others.)
  find_library(TOLVANESK_CRYPTO_ARCHIVE libcrypto.a)
  set(swaps "")
  set(shared_left "")
  if(TOLVANESK_CRYPTO_ARCHIVE AND OPENSSL_CRYPTO_LIBRARY)
    list(APPEND swaps "${OPENSSL_CRYPTO_LIBRARY}=${TOLVANESK_CRYPTO_ARCHIVE}")
    list(APPEND shared_left "libcrypto\\.so")
  endif()
  # ICU in the same way, for the libraries on the line after its archives
  # above that call it.
  if(ICU_UC_LIBRARY_RELEASE AND ICU_I18N_LIBRARY_RELEASE)
    set(icu_uc "${TOLVANESK_ICU_UC_ARCHIVE},${TOLVANESK_ICU_DATA_ARCHIVE}")
    list(APPEND swaps "${ICU_I18N_LIBRARY_RELEASE}=${TOLVANESK_ICU_I18N_ARCHIVE},${icu_uc}"
         "${ICU_UC_LIBRARY_RELEASE}=${icu_uc}")
    list(APPEND shared_left "libicu(uc|i18n)\\.so")
  endif()
  # cairo and pixman, with the fontconfig and expat that cairo's font code
  # calls: the shared cairo brings X11 and a dozen of its libraries, which a
  # program that only draws into memory never calls.
  find_library(TOLVANESK_CAIRO_ARCHIVE libcairo.a)
  find_library(TOLVANESK_PIXMAN_ARCHIVE libpixman-1.a)
  find_library(TOLVANESK_FONTCONFIG_ARCHIVE libfontconfig.a)
  find_library(TOLVANESK_EXPAT_ARCHIVE libexpat.a)
  set(cairo_shared "${pkgcfg_lib_TOVRIN_CAIRO_cairo}")
  set(pixman_shared "${pkgcfg_lib_TOVRIN_CAIRO_pixman-1}")
  if(TOLVANESK_CAIRO_ARCHIVE AND TOLVANESK_PIXMAN_ARCHIVE AND TOLVANESK_FONTCONFIG_ARCHIVE AND
     TOLVANESK_EXPAT_ARCHIVE AND cairo_shared AND pixman_shared)
    list(APPEND swaps
         "${cairo_shared}=${TOLVANESK_CAIRO_ARCHIVE},${TOLVANESK_FONTCONFIG_ARCHIVE},${TOLVANESK_EXPAT_ARCHIVE}"
         "${pixman_shared}=${TOLVANESK_PIXMAN_ARCHIVE}")
    list(APPEND shared_left "libcairo\\.so|libpixman-1\\.so|libfontconfig\\.so")
  endif()
  if(swaps)
    list(JOIN swaps " " swap_words)
    set_target_properties(${target} PROPERTIES RULE_LAUNCH_LINK
      "sh ${CMAKE_SOURCE_DIR}/cmake/link_archives_for_shared.sh ${swap_words} --")
    # A shared library named another way on the line, or one another
    # shared library loads, would still be loaded, and the process would
    # run two copies of one library: the link fails instead.
    list(JOIN shared_left "|" pattern)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND sh -c "if ldd \"$1\" | grep -E '${pattern}'; then echo \"$1 loads a shared library it carries\" >&2; rm -f \"$1\"; exit 1; fi" sh $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()
