#pragma once

// The folders a test program reads and runs things from: the source tree,
// the shared corpus beside it, the build tree's programs. They are compiled
// into one unit of the build tree (base_testing_paths.cpp), not into every
// test, so that a test's object does not depend on where its tree lies and
// a clone at another path reuses the compiler cache. The test programs see
// them through the TOLVANESK_*_DIR macros, which call these.

namespace base_testing::paths {

const char* shared_dir();        // ../shared beside the source tree
const char* source_dir();        // the source tree
const char* bin_dir();           // the build tree's programs
const char* tests_dir();         // the build tree's test programs
const char* embedded_dir();      // the folder whose files the program's asset table holds
const char* stand_in_package();  // the stand-in pages, packed

}  // namespace base_testing::paths
