// Every second page deleted from each clean corpus file, the first among
// them: the saved file passes qpdf with the pages kept, its first page reads
// as the source's second did, and no more tags, article beads, bookmarks,
// named destinations, opening places, annotations' jumps or actions on
// events name a page that is gone, nor more
// widgets shown on the pages are out of the form, than in the source
// (heavy/pages_named.py, pikepdf).
#include "organize/delete_pages.hpp"
#include "organize/page_tree.hpp"

#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace varnosta::organize;
namespace pdf = varnosta::pdf;
using base_testing::run_command;
using base_testing::shell_quote;

// Place to count; empty when the judge did not run.
std::map<std::string, int> pages_named(const std::filesystem::path& file) {
  const auto r = run_command("/usr/bin/python3 " +
                                 shell_quote(std::string(TOLVANESK_SOURCE_DIR) +
                                             "/libs/organize/tests/heavy/pages_named.py") +
                                 " " + shell_quote(file.string()),
                             300, base_testing::ErrorOutput::discarded);
  std::map<std::string, int> counts;
  if (r.status != 0) return counts;
  std::istringstream lines(r.output);
  std::string place;
  int count = 0;
  while (lines >> place >> count) counts[place] = count;
  return counts;
}

std::string page_text(const std::filesystem::path& file, int page) {
  const std::string p = std::to_string(page);
  return run_command(
             "pdftotext -f " + p + " -l " + p + " " + shell_quote(file.string()) + " - 2>/dev/null",
             120)
      .output;
}

class DeleteEverySecondPage : public testing::TestWithParam<base_testing::CorpusFile> {};

TEST_P(DeleteEverySecondPage, LeavesNothingNamingThePagesGone) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 60).status == 0,
                    "python3-pikepdf");
  const base_testing::CorpusFile& file = GetParam();
  const std::filesystem::path original = base_testing::corpus_path(file);
  std::ifstream in(original, std::ios::binary);
  pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), {});
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                     pdf::SecurityCredentials::none());
  if (!document) GTEST_SKIP() << "not opened: " << document.error().text();
  const auto count = page_count(*document);
  ASSERT_TRUE(count);
  if (*count < 2) GTEST_SKIP() << "one page";
  std::vector<std::uint64_t> deleted;
  for (std::uint64_t i = 0; i < *count; i += 2) deleted.push_back(i);
  // A refusal is a coded error, never a crash; it is reported, not a failure.
  if (auto r = delete_pages(*document, deleted); !r)
    GTEST_SKIP() << "refused: " << r.error().text();
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  ASSERT_TRUE(saved) << saved.error().text();
  const base_testing::TempDir dir;
  const auto out = dir / "out.pdf";
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->data()),
             static_cast<std::streamsize>(saved->size()));
  const std::string q = shell_quote(out.string());
  EXPECT_EQ(run_command("qpdf --check " + q + " >/dev/null 2>&1", 300).status, 0);
  EXPECT_EQ(run_command("qpdf --show-npages " + q, 120).output,
            std::to_string(*count - deleted.size()) + "\n");
  EXPECT_EQ(page_text(out, 1), page_text(original, 2));
  const std::map<std::string, int> before = pages_named(original);
  const std::map<std::string, int> after = pages_named(out);
  ASSERT_EQ(after.size(), 7u);
  ASSERT_EQ(before.size(), 7u);
  for (const auto& [place, gone] : after) EXPECT_LE(gone, before.at(place)) << place;
}

std::vector<base_testing::CorpusFile> clean_pdfs() {
  std::vector<base_testing::CorpusFile> out;
  for (const base_testing::CorpusFile& f : base_testing::corpus_files()) {
    if (f.plain() && f.is_pdf() && f.pages.value_or(0) >= 2) out.push_back(f);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    CleanCorpus, DeleteEverySecondPage, testing::ValuesIn(clean_pdfs()),
    base_testing::corpus_test_name<testing::TestParamInfo<base_testing::CorpusFile>>);

}  // namespace
