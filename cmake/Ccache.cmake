find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Objects are cached under paths relative to the source tree: with the
  # tree's own path mapped away in what the compiler writes (file names in
  # debugging information, __FILE__), a clone of the same commit at any
  # other path hits the entries that this one filled. The sloppiness lets
  # ccache cache units built with a precompiled header.
  # A precompiled header holds the tree's paths, so ccache hashes the
  # checksum that cmake/pch-launcher writes beside it instead of its bytes.
  set(tolvanesk_ccache_launcher env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_PCH_EXTSUM=1 ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${tolvanesk_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${tolvanesk_ccache_launcher})
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
endif()
if(CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang records the precompiled header's build time in it and refuses a
  # header whose time differs; without the stamp ccache can reuse the units
  # compiled with it.
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  # CMake hands clang the precompiled header's text as `-Xclang -include
  # -Xclang PATH`, which ccache does not read as a path, so the tree's
  # absolute path enters every unit's hash. The driver's own `-include PATH`
  # finds PATH.pch beside it and uses it, and ccache sees a path of the tree.
  foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
  endforeach()
endif()
