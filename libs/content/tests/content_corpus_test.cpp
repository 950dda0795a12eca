// The page list and the content reader over real files: page counts against
// the manifest, boxes and rotation against pdfinfo, and content rewritten
// through the writer against qpdf and mutool's pixels.
#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "content/pages.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/stream_decode.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace varnosta::content;
namespace pdf = varnosta::pdf;
using base_testing::CorpusFile;

// Files whose page tree poppler reads differently, by name, with the reason.
const std::map<std::string, std::string> pdfinfo_differences = {
    // The root declares /Count 0: poppler believes it, the walk finds the page.
    {"many-nulls.pdf", "declared count"},
};

// Without a slash, npos + 1 wraps to 0 and the whole path is returned.
std::string file_name(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

struct PopplerPage {
  int rotation = 0;
  Rect crop;
};

// "Page    2 rot:  90" and "Page    2 CropBox:  0.00 0.00 612.00 792.00".
std::map<int, PopplerPage> pdfinfo_pages(const std::string& output) {
  std::map<int, PopplerPage> pages;
  std::istringstream in(output);
  std::string line;
  // The number read filters the output: "Page size:" fails on it because "size:" is no integer,
  // and "Pages:" fails the comparison of the first word.
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string page_word, what;
    int number = 0;
    if (!(words >> page_word >> number >> what) || page_word != "Page") continue;
    if (what == "rot:") words >> pages[number].rotation;
    if (what == "CropBox:") {
      // Indexing the map creates the entry, so a page seen in only one of its two lines keeps
      // zeros for the other values.
      Rect& r = pages[number].crop;
      words >> r.x0 >> r.y0 >> r.x1 >> r.y1;
    }
  }
  return pages;
}

// Decodes the page's content parts, all drawing on one decode budget. A damaged part sets `failed`
// and is left out while the others are still returned. A page without Contents gives no parts and
// doesn't count as failed.
std::vector<pdf::ByteBuffer> decoded_parts(const pdf::CosDocument& document,
                                           const pdf::CosDictionary& page, bool& failed) {
  std::vector<pdf::ByteBuffer> parts;
  failed = false;
  const pdf::CosObject* contents = page.get("Contents");
  if (contents == nullptr) return parts;
  auto budget = pdf::default_decode_budget();
  for (auto& part : pdf::decode_contents(budget, document, *contents)) {
    if (!part || part->corrupt_seen) {
      failed = true;
      continue;
    }
    parts.emplace_back(part->data.begin(), part->data.end());
  }
  return parts;
}

// Renders page `page` (from 1) at 72 dpi; empty on failure.
std::string render(const std::filesystem::path& file, const std::filesystem::path& out, int page) {
  auto result = base_testing::run_command(
      "mutool draw -q -r 72 -F pnm -o " + base_testing::shell_quote(out.string()) + " " +
          base_testing::shell_quote(file.string()) + " " + std::to_string(page) + " 2>/dev/null",
      120);
  // The exit status is checked before the file is read, so a failed run can't hand over a partial
  // image.
  if (result.status != 0) return {};
  return base_testing::read_file_text(out);
}

// The first clean page (content read without damage) rewritten through the
// writer: the saved file passes qpdf --check and draws the same pixels.
void check_rewrite(const CorpusFile& file, pdf::CosDocument document,
                   const std::vector<PageEntry>& pages, int& rewritten) {
  // At most the first five pages are tried, and the first suitable one ends the function. The
  // document is taken by value because the steps below add an object to it and replace the page.
  for (std::size_t index = 0; index < pages.size() && index < 5; ++index) {
    bool failed = false;
    const auto parts = decoded_parts(document, pages[index].dictionary, failed);
    if (failed || parts.empty()) continue;
    const JoinedContent joined = join_content_parts(parts);
    const ParsedContent parsed = parse_content(joined.bytes, joined.part_ends);
    // In these cases the operations may not stand for all of the content, so equal pixels couldn't
    // be expected; a page with no operations would prove nothing.
    if (parsed.skipped != 0 || parsed.uncertain_inline_images != 0 || parsed.operations.empty()) {
      continue;
    }
    const pdf::ByteBuffer written = write_content(parsed.operations);
    const std::uint32_t number = pdf::next_object_number(document);
    // The rewritten content becomes one stream under a new number, whatever number of parts the
    // page had; Contents is pointed at it below.
    pdf::set_object(document, number, 0, pdf::CosObject::stream(pdf::new_stream({}, written)));
    const pdf::CosObjectId id = pages[index].id;
    pdf::SharedObject original = pdf::get_object(document, id.number, id.generation);
    // The clone starts from the stored page object, not from the listed dictionary, which has
    // inherited attributes filled in. That way Contents is the only entry that changes.
    pdf::CosObject changed = pdf::clone_object(*original);
    pdf::CosDictionary* dict = changed.as_dictionary();
    if (dict == nullptr) return;
    pdf::dict_set(*dict, "Contents", pdf::CosObject::reference(number, 0));
    // The object is moved away here, so `dict`, which points into it, must not be used afterwards.
    ASSERT_TRUE(pdf::replace_object(document, id.number, id.generation, std::move(changed)));
    pdf::SaveOptions options;
    auto saved = pdf::save_document(document, options);
    ASSERT_TRUE(saved) << file.path << ": " << saved.error().text();
    base_testing::TempDir dir;
    const auto out = dir.path() / "rewritten.pdf";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // qpdf opens the file.
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    auto check = base_testing::run_command("qpdf --check " + base_testing::shell_quote(out.string()), 120);
    // qpdf also exits with a nonzero status for mere warnings, so those fail the test too.
    EXPECT_EQ(check.status, 0) << file.path << " page " << index + 1 << "\n" << check.output;
    const int page = static_cast<int>(index) + 1;
    // Both renders use the same page number, as the rewrite changes a page's content but not its
    // place in the tree.
    const std::string before = render(base_testing::corpus_path(file), dir.path() / "a.pnm", page);
    const std::string after = render(out, dir.path() / "b.pnm", page);
    if (before.empty()) return;  // mutool cannot draw the original: nothing to compare
    EXPECT_FALSE(after.empty()) << file.path;
    // Compares inside EXPECT_TRUE so that a mismatch doesn't print two whole images, as EXPECT_EQ
    // would.
    EXPECT_TRUE(before == after) << file.path << " page " << page << " draws differently";
    ++rewritten;
    return;
  }
}

// How many files got through each stage; run_over checks these counts against its floors, because
// check_file passes over many files without a failure.
struct Tally {
  int files = 0;
  int counted = 0;
  int boxes = 0;
  int rewritten = 0;
};

void check_file(const CorpusFile& file, Tally& tally) {
  if (!file.is_pdf() || file.needs_password) return;
  auto bytes = base_testing::read_file_bytes(base_testing::corpus_path(file));
  auto opened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                   pdf::SecurityCredentials::none());
  // A file that can't be opened is no failure by itself; too many of them show up in the floor on
  // `files`.
  if (!opened) return;
  ++tally.files;
  const pdf::CosDocument& document = *opened;
  const auto pages = list_pages(document);
  // Every page's content parses.
  for (const auto& page : pages) {
    bool failed = false;
    const auto parts = decoded_parts(document, page.dictionary, failed);
    const JoinedContent joined = join_content_parts(parts);
    const ParsedContent parsed = parse_content(joined.bytes, joined.part_ends);
    // Holds for damaged content too: the parser must report one flag entry for each joined part.
    EXPECT_EQ(parsed.part_flags.size(), joined.part_ends.size());
  }
  const std::string name = file_name(file.path);
  if (file.clean() && file.pages && name != "many-nulls.pdf") {
    EXPECT_EQ(pages.size(), *file.pages) << file.path;
    ++tally.counted;
  }
  if (!file.plain() || pages.empty() || base_testing::poppler_hangs_on(file) ||
      pdfinfo_differences.contains(name)) {
    return;
  }
  // pdfinfo is asked for no more than twenty pages, which bounds the work on long documents.
  const std::size_t last = std::min<std::size_t>(pages.size(), 20);
  auto info = base_testing::run_command(
      "pdfinfo -box -f 1 -l " + std::to_string(last) + " " +
          base_testing::shell_quote(base_testing::corpus_path(file).string()),
      60, base_testing::ErrorOutput::discarded);
  // If pdfinfo fails, only the box comparison is dropped; the rewrite check below still runs.
  if (info.status == 0) {
    const auto poppler = pdfinfo_pages(info.output);
    for (std::size_t i = 0; i < last; ++i) {
      auto found = poppler.find(static_cast<int>(i) + 1);
      // A page missing from the output ends check_file for this file, so neither `boxes` nor the
      // rewrite is reached.
      ASSERT_NE(found, poppler.end()) << file.path << " page " << i + 1;
      EXPECT_EQ(page_rotation(pages[i].dictionary, document), found->second.rotation)
          << file.path << " page " << i + 1;
      const Rect box = page_box(pages[i].dictionary, document);
      const Rect& want = found->second.crop;
      // pdfinfo prints two decimals, so its figures are rounded and can't be compared exactly.
      EXPECT_NEAR(box.x0, want.x0, 0.01) << file.path << " page " << i + 1;
      EXPECT_NEAR(box.y0, want.y0, 0.01) << file.path << " page " << i + 1;
      EXPECT_NEAR(box.x1, want.x1, 0.01) << file.path << " page " << i + 1;
      EXPECT_NEAR(box.y1, want.y1, 0.01) << file.path << " page " << i + 1;
    }
    ++tally.boxes;
  }
  check_rewrite(file, document, pages, tally.rewritten);
}

// Checks all files and then asks for a minimum at each stage. A floor of 12 wants 12 files opened,
// 6 page counts, 4 box comparisons and 3 rewrites; integer division rounds down, so 100 wants 33
// box comparisons.
void run_over(const std::vector<CorpusFile>& files, int floor) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  Tally tally;
  for (const auto& file : files) {
    // Adds the path to failures whose own message lacks it, such as the part flag check. A fatal
    // assertion inside check_file returns only from there, so the loop goes on to the next file.
    SCOPED_TRACE(file.path);
    check_file(file, tally);
  }
  std::printf("files %d, page counts %d, boxes %d, rewritten pages %d\n", tally.files,
              tally.counted, tally.boxes, tally.rewritten);
  // Floors on what was compared, so that a reader that opens nothing fails.
  EXPECT_GE(tally.files, floor);
  EXPECT_GE(tally.counted, floor / 2);
  EXPECT_GE(tally.boxes, floor / 3);
  EXPECT_GE(tally.rewritten, floor / 4);
}

TEST(ContentCorpus, SamplePagesBoxesAndRewrites) { run_over(base_testing::corpus_sample(), 12); }

TEST(ContentCorpus, HeavyWholeCorpus) { run_over(base_testing::corpus_outside_sample(), 100); }

}  // namespace
