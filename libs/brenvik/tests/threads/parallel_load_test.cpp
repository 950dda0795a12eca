// Loads on many workers (label tsan, so that `make tsan` runs them under
// ThreadSanitizer): the same document as one worker gives, also while
// several loads share the process's pool.
#include "../corpus_support.hpp"

#include <base/data_pool.hpp>

#include <thread>

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using namespace testing;

// Paths are relative to the corpus directory. Their order matters, since the second test uses one
// index for paths, inputs and results.
const std::vector<std::string> files = {
    "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
    "pypdf/026-latex-multicolumn/multicolumn.pdf",
    "qpdf/qpdf/qtest/qpdf/big-ostream.pdf",
    "qpdf/qpdf/qtest/qpdf/lin-delete-and-reuse.pdf",
    "qpdf/qpdf/qtest/qpdf/V4-aes.pdf",
};

// Uses EXPECT throughout, so one run reports every part that differs, with the label naming the
// file.
void expect_same(const ModelDocument& a, const ModelDocument& b, const std::string& label) {
  EXPECT_EQ(a.objects, b.objects) << label;
  EXPECT_EQ(a.trailer, b.trailer) << label;
  EXPECT_EQ(a.xref, b.xref) << label;
  EXPECT_EQ(a.max_id, b.max_id) << label;
}

TEST(ParallelLoad, ManyWorkersGiveTheDocumentOfOne) {
  TOLVANESK_REQUIRE_CORPUS();
  base::DataPool one(1);
  base::DataPool many(8);
  std::size_t compared = 0;
  for (const std::string& path : files) {
    const std::string bytes = read_file(corpus_dir() / path);
    for (const bool strict : {false, true}) {
      auto single = load_text(bytes, {.strict = strict, .pool = &one});
      auto parallel = load_text(bytes, {.strict = strict, .pool = &many});
      // Has to be an ASSERT: the lines below read the value or error of both results after testing
      // just one.
      ASSERT_EQ(single.has_value(), parallel.has_value()) << path;
      if (!single) {
        EXPECT_EQ(single.error(), parallel.error()) << path;
        continue;
      }
      expect_same(*single, *parallel, path);
      ++compared;
    }
  }
  // Five files in two modes make ten pairs, so at most two may fail to load before the test does.
  EXPECT_GE(compared, 8u);
}

TEST(ParallelLoad, ConcurrentLoadsShareTheProcessPool) {
  std::vector<std::string> inputs;
  for (const std::string& path : files) inputs.push_back(read_file(corpus_dir() / path));
  std::vector<std::expected<ModelDocument, ModelError>> first;
  // Loaded one after another before any thread starts, as the reference for the concurrent runs.
  for (const std::string& bytes : inputs) first.push_back(load_text(bytes));
  std::vector<std::jthread> threads;
  // Sized before the threads start and not resized after, so each thread appends to its own
  // element without a lock.
  std::vector<std::vector<std::expected<ModelDocument, ModelError>>> results(4);
  for (std::size_t t = 0; t < results.size(); ++t) {
    // The index is captured by value because the loop changes it while threads run.
    threads.emplace_back([&, t] {
      for (const std::string& bytes : inputs) results[t].push_back(load_text(bytes));
    });
  }
  // Destroying a jthread joins it, so all writes to the results are finished before the loop below
  // reads them.
  threads.clear();
  for (const auto& run : results) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      ASSERT_EQ(run[i].has_value(), first[i].has_value()) << files[i];
      if (run[i]) expect_same(*run[i], *first[i], files[i]);
    }
  }
}

}  // namespace
}  // namespace brenvik
