// The whole corpus: every file opens (or is refused) quickly, page counts
// agree with the manifest, and every clean file's boxes, data-filter
// streams and page operators agree with pdfinfo, qpdf and pikepdf.
#include "../corpus_support.hpp"

namespace tovrin::syntax {
namespace {

using namespace testing;

// Rows fit for comparison with another tool: clean, with a page count in the manifest, readable
// without a password and not on the list of known differences. The three tool tests below start
// from this list and then drop files for reasons of their own.
std::vector<CorpusFile> clean_rows() {
  std::vector<CorpusFile> rows;
  for (const CorpusFile& row : manifest_files()) {
    if (row.clean() && row.pages && !row.needs_password && !known_differences().contains(row.path)) {
      rows.push_back(row);
    }
  }
  return rows;
}

TEST(SyntaxCorpusHeavy, EveryFileOpensQuickly) {
  std::size_t files = 0;
  std::size_t opened = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus_dir())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".pdf") continue;
    const auto start = std::chrono::steady_clock::now();
    // The timed span takes in reading the file from disk as well as the parse, and it is time on
    // the clock, so a slow disk counts against the 10 seconds.
    auto doc = syntax_pdf_open(read_data(entry.path().string()), {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0) << entry.path();
    ++files;
    if (doc) ++opened;
  }
  TOLVANESK_REQUIRE(files > 0, "the shared corpus");
  // The floors keep a shrunken corpus from passing unnoticed. A refused file counts in files but
  // not in opened.
  EXPECT_GE(files, 700u);
  EXPECT_GE(opened, 600u);
}

TEST(SyntaxCorpusHeavy, PageCountsOfCleanFiles) {
  TOLVANESK_REQUIRE_CORPUS();
  std::size_t compared = 0;
  for (const CorpusFile& row : manifest_files()) {
    // Rows that need a password stay in here, unlike in clean_rows, so such a row with a page
    // count must still open with the default options.
    if (!row.clean() || !row.pages || known_differences().contains(row.path)) continue;
    auto doc = syntax_pdf_open(read_data(corpus_dir() + "/" + row.path), {});
    // A file that does not open ends the whole test at once; a wrong count is recorded and the
    // loop goes on.
    ASSERT_TRUE(doc) << row.path << ": " << syntax_load_error_name(doc.error());
    EXPECT_EQ(doc->pages.size(), *row.pages) << row.path;
    ++compared;
  }
  EXPECT_GE(compared, 500u);
}


TEST(SyntaxCorpusHeavy, BoxesAgainstPdfinfo) {
  REQUIRE_TOOL("pdfinfo");
  std::size_t pages = 0;
  std::vector<std::string> different;
  for (const CorpusFile& row : clean_rows()) {
    const std::string path = corpus_dir() + "/" + row.path;
    auto doc = syntax_pdf_open(read_data(path), {});
    if (!doc || doc->pages.empty()) continue;
    const auto theirs = pdfinfo_boxes(path, doc->pages.size());
    if (theirs.size() != doc->pages.size()) continue;  // pdfinfo failed or timed out
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      const SyntaxPage& p = doc->pages[i];
      const SyntaxRect& m = p.media_box;
      // Rotation is held in quarter turns, so 3 is compared with pdfinfo's 270. The crop box goes
      // through clipped_crop first, while the media box is compared as it stands.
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
  for (const CorpusFile& row : clean_rows()) {
    // A second list, for streams alone: these files still take part in the box and operator tests.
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
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf");
  std::size_t pages = 0;
  std::vector<std::string> different;
  for (const CorpusFile& row : clean_rows()) {
    const std::string path = corpus_dir() + "/" + row.path;
    auto doc = syntax_pdf_open(read_data(path), {});
    if (!doc) continue;
    const PikeOperators theirs = pikepdf_operators(path);
    if (theirs.pages.size() != doc->pages.size()) continue;
    for (std::size_t i = 0; i < theirs.pages.size(); ++i) {
      if (!theirs.ok[i]) continue;
      // The operators must come out the same at all three chunk sizes. A page counts once in
      // pages, but can be listed up to three times in different.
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
