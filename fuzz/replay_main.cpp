// Runs a fuzz target over files and directories of inputs, outside libFuzzer,
// so that CTest checks every seed under the build's sanitizers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Each path in argv is replayed directly or, for a directory, expanded recursively into its
// regular files. run_file loads one input whole and calls the target once, while main gathers the
// exit status from files that could not be opened.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool run_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The return value is ignored: a target that traps or aborts ends the whole run here.
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::recursive_directory_iterator(p, ec)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      // Directory iteration order is unspecified, so sorting keeps the replay order repeatable.
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        // run_file stands left of && so that one unreadable file does not short-circuit the rest.
        ok = run_file(f) && ok;
        ++count;
      }
    } else if (std::filesystem::exists(p, ec)) {
      ok = run_file(p) && ok;
      ++count;
    }
  }
  std::printf("replayed %zu inputs\n", count);
  return ok ? 0 : 1;
}
