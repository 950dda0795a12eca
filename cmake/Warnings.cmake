# Warnings every target of the project is built with.
add_library(tolvanesk_warnings INTERFACE)
target_compile_options(tolvanesk_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wimplicit-fallthrough
  -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libstdc++ 12 only offers std::expected when the compiler announces
  # C++20 concepts in full; clang 16 implements what it needs.
  target_compile_options(tolvanesk_warnings INTERFACE
    -Wno-macro-redefined -Wno-builtin-macro-redefined -D__cpp_concepts=202002L)
endif()
