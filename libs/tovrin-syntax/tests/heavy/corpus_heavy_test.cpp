// The whole corpus against pdfinfo, qpdf and pikepdf: every clean file's
// boxes, data-filter streams and page operators.
#include "../corpus_support.hpp"

namespace tovrin::syntax {
namespace {

using namespace testing;

std::vector<ManifestRow> clean_rows() {
  std::vector<ManifestRow> rows;
  for (ManifestRow& row : read_manifest()) {
    if (row.check == 0 && row.pages && !row.needs_password && !known_differences().contains(row.path)) {
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

TEST(SyntaxCorpusHeavy, BoxesAgainstPdfinfo) {
  REQUIRE_TOOL("pdfinfo");
  std::size_t pages = 0;
  std::vector<std::string> different;
  for (const ManifestRow& row : clean_rows()) {
    const std::string path = corpus_dir() + "/" + row.path;
    auto doc = syntax_pdf_open(read_data(path), {});
    if (!doc || doc->pages.empty()) continue;
    const auto theirs = pdfinfo_boxes(path, doc->pages.size());
    if (theirs.size() != doc->pages.size()) continue;  // pdfinfo failed or timed out
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      const SyntaxPage& p = doc->pages[i];
      const SyntaxRect& m = p.media_box;
      if (!close_box({m.x0, m.y0, m.x1, m.y1}, theirs[i].media) || !close_box(clipped_crop(p), theirs[i].crop) ||
          p.rotation * 90 != theirs[i].rotate) {
        different.push_back(row.path + " page " + std::to_string(i + 1));
      }
      ++pages;
    }
  }
  EXPECT_TRUE(different.empty()) << ::testing::PrintToString(different);
  EXPECT_GE(pages, 2000u);
}

TEST(SyntaxCorpusHeavy, StreamsAgainstQpdf) {
  REQUIRE_TOOL("qpdf");
  std::size_t compared = 0;
  std::vector<std::string> different;
  for (const ManifestRow& row : clean_rows()) {
    if (known_stream_differences().contains(row.path)) continue;
    const std::string path = corpus_dir() + "/" + row.path;
    auto doc = syntax_pdf_open(read_data(path), {});
    if (!doc) continue;
    const StreamComparison c = compare_streams(path, *doc, 60);
    for (const std::string& object : c.differences) different.push_back(row.path + " object " + object);
    compared += c.compared;
  }
  EXPECT_TRUE(different.empty()) << ::testing::PrintToString(different);
  EXPECT_GE(compared, 5000u);
}

TEST(SyntaxCorpusHeavy, OperatorsAgainstPikepdf) {
  if (!have_pikepdf()) {
    if (in_ci()) FAIL() << "pikepdf is missing";
    GTEST_SKIP() << "pikepdf is missing";
  }
  std::size_t pages = 0;
  std::vector<std::string> different;
  for (const ManifestRow& row : clean_rows()) {
    const std::string path = corpus_dir() + "/" + row.path;
    auto doc = syntax_pdf_open(read_data(path), {});
    if (!doc) continue;
    const PikeOperators theirs = pikepdf_operators(path);
    if (theirs.pages.size() != doc->pages.size()) continue;
    for (std::size_t i = 0; i < theirs.pages.size(); ++i) {
      if (!theirs.ok[i]) continue;
      for (std::size_t chunk : {1, 7, 65536}) {
        if (our_operators(doc->pages[i], chunk) != theirs.pages[i]) {
          different.push_back(row.path + " page " + std::to_string(i + 1) + " chunk " + std::to_string(chunk));
        }
      }
      ++pages;
    }
  }
  EXPECT_TRUE(different.empty()) << ::testing::PrintToString(different);
  EXPECT_GE(pages, 2000u);
}

}  // namespace
}  // namespace tovrin::syntax
