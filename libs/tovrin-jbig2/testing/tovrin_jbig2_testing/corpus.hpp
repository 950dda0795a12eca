#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include "tovrin_jbig2_testing/streams.hpp"

// The checks of the JBIG2 corpus (../shared/corpus/jbig2) against jbig2dec:
// the page of each stream in the file form and, split into PDF streams, in
// the embedded form, and the exact allowance each needs.
namespace tovrin::jbig2::testing {

inline std::filesystem::path jbig2_corpus() {
  return std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus" / "jbig2";
}

// Whether the outside tools and the corpus are there; a failure when CI is
// set, a skip otherwise.
inline bool corpus_ready(std::string& why) {
  for (const char* tool : {"jbig2dec", "bmptopnm", "unzip"}) {
    if (!base_testing::have_program(tool)) {
      why = std::string(tool) + " is not installed";
      return false;
    }
  }
  if (!std::filesystem::exists(jbig2_corpus() / "042_1.jb2")) {
    why = "the JBIG2 corpus is missing";
    return false;
  }
  return true;
}

#define TOVRIN_JBIG2_NEED_CORPUS()                                  \
  do {                                                              \
    std::string why_;                                               \
    if (!::tovrin::jbig2::testing::corpus_ready(why_)) {            \
      if (std::getenv("CI") != nullptr) FAIL() << why_;             \
      GTEST_SKIP() << why_;                                         \
    }                                                               \
  } while (false)

// A corpus folder for one test: the t89 halftone streams unpacked, the
// reference pages converted, jbig2dec's pages made.
class CorpusRun {
 public:
  CorpusRun() : dir_("tovrin-jbig2-corpus") {}

  // The named halftone streams (all of them for an empty list), unpacked.
  std::vector<std::filesystem::path> halftones(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) list += " " + base_testing::shell_quote(n + ".jb2");
    if (names.empty()) list = " '*.jb2'";
    const auto r = base_testing::run_command(
        "unzip -j -o -q " + base_testing::shell_quote((jbig2_corpus() / "t89-halftone.zip").string()) +
            list + " -d " + base_testing::shell_quote(dir_.path().string()),
        120);
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      if (e.path().extension() == ".jb2") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // jbig2dec's page of a file, or of an embedded page with its globals.
  std::optional<Bytes> jbig2dec(const std::vector<std::filesystem::path>& inputs) {
    const std::filesystem::path out = dir_ / ("jbig2dec-" + std::to_string(++runs_) + ".pbm");
    std::string line = "jbig2dec -q -t pbm -o " + base_testing::shell_quote(out.string());
    for (const auto& p : inputs) line += " " + base_testing::shell_quote(p.string());
    (void)base_testing::run_command(line, 120);  // its exit status says nothing
    return read_file(out);
  }

  // A BMP of the corpus as PBM, through bmptopnm.
  std::optional<Bytes> bmp(const std::string& name) {
    const std::filesystem::path out = dir_ / (name + ".pbm");
    const auto r = base_testing::run_command(
        "bmptopnm " + base_testing::shell_quote((jbig2_corpus() / name).string()) + " > " +
            base_testing::shell_quote(out.string()),
        60, base_testing::ErrorOutput::discarded);
    if (r.status != 0) return std::nullopt;
    return read_file(out);
  }

  std::filesystem::path file(const std::string& name) const { return dir_ / name; }

 private:
  base_testing::TempDir dir_;
  int runs_ = 0;
};

// 042_13 and 042_14 code their refinement/aggregate symbols differently
// from T.88's single-instance procedure; jbig2dec stops on them with a
// partial page. Only the reference page itself, or an error, is right.
inline bool known_exception(const std::filesystem::path& p) {
  const std::string n = p.filename().string();
  return n == "042_13.jb2" || n == "042_14.jb2";
}

// The file form of one stream: our page is jbig2dec's (and the reference
// page, when one is given); for the known exceptions the reference page or
// an error.
inline void check_file_form(CorpusRun& run, const std::filesystem::path& path,
                            const std::optional<Bytes>& reference) {
  SCOPED_TRACE(path.filename().string());
  const std::optional<Bytes> file = read_file(path);
  ASSERT_TRUE(file);
  const Decoded ours = decode_to_pbm(*file, std::nullopt);
  if (known_exception(path)) {
    ASSERT_TRUE(reference);
    if (ours.pbm) {
      EXPECT_TRUE(*ours.pbm == *reference) << "a page other than the reference";
    }
    return;
  }
  ASSERT_TRUE(ours.pbm) << jbig2_error_display(*ours.error);
  const std::optional<Bytes> theirs = run.jbig2dec({path});
  ASSERT_TRUE(theirs) << "jbig2dec wrote no page";
  EXPECT_TRUE(*ours.pbm == *theirs) << "differs from jbig2dec";
  if (reference) {
    EXPECT_TRUE(*ours.pbm == *reference) << "differs from the reference page";
  }
}

// The embedded form: the stream split into globals and page decodes to the
// file form's page, as jbig2dec decodes the two; and the decoding succeeds
// with exactly the allowance it spends, and fails one unit below.
inline void check_embedded_and_budget(CorpusRun& run, const std::filesystem::path& path) {
  SCOPED_TRACE(path.filename().string());
  const std::optional<Bytes> file = read_file(path);
  ASSERT_TRUE(file);
  const Decoded whole = decode_to_pbm(*file, std::nullopt);
  const std::optional<EmbeddedStreams> split = split_embedded(*file);
  ASSERT_TRUE(split);
  ASSERT_FALSE(split->page.empty());
  const Decoded embedded = decode_to_pbm(split->page, std::span<const std::uint8_t>(split->globals));
  EXPECT_EQ(embedded.pbm, whole.pbm);
  EXPECT_EQ(embedded.error, whole.error);
  if (!known_exception(path)) {
    ASSERT_TRUE(embedded.pbm) << jbig2_error_display(*embedded.error);
    const std::filesystem::path globals = run.file(path.stem().string() + ".globals");
    const std::filesystem::path page = run.file(path.stem().string() + ".page");
    write_file(globals, split->globals);
    write_file(page, split->page);
    const std::optional<Bytes> theirs = run.jbig2dec({globals, page});
    ASSERT_TRUE(theirs) << "jbig2dec wrote no page";
    EXPECT_TRUE(*embedded.pbm == *theirs) << "differs from jbig2dec on the embedded streams";
  }
  // The allowance: exactly what was spent suffices, one unit less does not.
  const Decoded exact = decode_to_pbm(*file, std::nullopt, whole.spent);
  EXPECT_EQ(exact.pbm, whole.pbm);
  EXPECT_EQ(exact.error, whole.error);
  EXPECT_EQ(exact.spent, whole.spent);
  ASSERT_GT(whole.spent, 0u);
  const Decoded short_one = decode_to_pbm(*file, std::nullopt, whole.spent - 1);
  ASSERT_TRUE(short_one.error);
  EXPECT_EQ(*short_one.error, jbig2_work_limit_error);
}

}  // namespace tovrin::jbig2::testing
