// Image placements and edits over every clean file of the corpus: each page
// lists its placements; each page-level image moved by 1, 1 and back, and
// each form ungrouped (or refused with a reason), render as before beside
// pdftoppm, and the outputs pass qpdf --check.
#include "base_testing/corpus.hpp"
#include "base_testing/ppm_image.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "content/pages.hpp"
#include "edit/images.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>

namespace {

using namespace varnosta;
using base_testing::run_command;
using base_testing::shell_quote;

// Pages past this count are neither edited nor rendered: a file of 250 pages is handled for the
// zero-based pages 0 to 199.
constexpr std::uint64_t page_cap = 200;

// Feeds ValuesIn at the end of the file, so each entry kept here becomes one instance of the test.
// f.pages is tested before it is dereferenced; an unset or zero page count leaves the file out.
std::vector<base_testing::CorpusFile> clean_files() {
  std::vector<base_testing::CorpusFile> out;
  for (const auto& f : base_testing::corpus_files()) {
    if (f.plain() && f.is_pdf() && f.pages && *f.pages > 0) out.push_back(f);
  }
  return out;
}

bool save(const pdf::CosDocument& document, const std::filesystem::path& path) {
  auto saved = pdf::save_document(document, pdf::SaveOptions{});
  if (!saved) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  return static_cast<bool>(out);
}

std::optional<base_testing::PpmImage> render(const std::filesystem::path& file, std::uint64_t page,
                                             const std::filesystem::path& stem) {
  // The page number is 1-based here. -singlefile keeps pdftoppm from adding a page number to the
  // name, so the picture is at the stem plus .ppm.
  run_command(fmt::format("pdftoppm -r 72 -f {0} -l {0} -singlefile {1} {2}", page, shell_quote(file.string()),
                          shell_quote(stem.string())),
              300);
  return base_testing::read_ppm(stem.string() + ".ppm");
}

// Files whose ungrouped forms render otherwise, each for its reason; the
// sweep fails when one of them agrees. None at present: forms whose nested
// forms look names up in the outer form's resources keep those names.
const std::set<std::string> ungroup_differences = {};

class HeavyImageEdits : public ::testing::TestWithParam<base_testing::CorpusFile> {};

TEST_P(HeavyImageEdits, ListMoveAndUngroup) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  if (::testing::Test::IsSkipped()) return;
  const auto path = base_testing::corpus_path(GetParam());
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses round the first iterator stop the line from being parsed as a function
  // declaration.
  pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto opened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                   pdf::SecurityCredentials::none());
  if (!opened) GTEST_SKIP() << "not opened";
  const std::uint64_t pages = std::min<std::uint64_t>(content::list_page_ids(*opened).size(), page_cap);
  // Two separate copies take the edits, while *opened stays as read and supplies the placement
  // indices used on both.
  pdf::CosDocument moved = *opened;
  pdf::CosDocument ungrouped = *opened;
  std::vector<std::uint64_t> moved_pages, ungrouped_pages;
  for (std::uint64_t page = 0; page < pages; ++page) {
    auto list = edit::list_image_placements(*opened, page);
    if (!list) continue;  // a refusal of the tracker is an answer too
    bool any_move = false, any_ungroup = false;
    for (std::uint64_t i = 0; i < list->size(); ++i) {
      if ((*list)[i].is_form) continue;
      // Both shifts go to a copy that replaces `moved` when the pair succeeded. If the way back
      // were refused after the way out, editing `moved` directly would leave the image off by 1,
      // 1.
      pdf::CosDocument attempt = moved;
      if (edit::edit_image(attempt, page, i, edit::ImageTransform{{1, 0, 0, 1, 1, 1}}) &&
          edit::edit_image(attempt, page, i, edit::ImageTransform{{1, 0, 0, 1, -1, -1}})) {
        moved = std::move(attempt);
        any_move = true;
      }
    }
    // Runs from the last placement to the first, since an ungrouped form can give way to several
    // placements and shift the indices after it. With size 3 it visits 2, 1, 0; the test before
    // the decrement keeps the unsigned index from wrapping, also for an empty list.
    for (std::uint64_t i = list->size(); i-- > 0;) {
      if (!(*list)[i].is_form) continue;
      const auto result = edit::edit_image(ungrouped, page, i, edit::ImageUngroup{});
      // A refusal is accepted unless its kind is Pdf.
      if (result) any_ungroup = true;
      else EXPECT_NE(result.error().kind, edit::EditErrorKind::Pdf) << result.error().text();
    }
    if (any_move) moved_pages.push_back(page);
    if (any_ungroup) ungrouped_pages.push_back(page);
  }
  const base_testing::TempDir dir;
  const bool known = ungroup_differences.contains(GetParam().path);
  bool all_agree = true;
  // An ASSERT in this lambda returns from the lambda alone, so a failure on the moved file still
  // lets the ungrouped one be checked.
  const auto check = [&](const pdf::CosDocument& document, const std::vector<std::uint64_t>& changed, double floor,
                         const char* what) {
    if (changed.empty()) return;
    const bool ungroup = std::string_view(what) == "ungrouped";
    const auto out = dir / (std::string(what) + ".pdf");
    ASSERT_TRUE(save(document, out)) << what;
    EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string()) + " >/dev/null 2>&1", 300).status, 0) << what;
    for (const std::uint64_t page : changed) {
      // The collected page numbers are zero-based and pdftoppm's start at 1, hence page + 1.
      const auto before = render(path, page + 1, dir / "before");
      const auto after = render(out, page + 1, dir / "after");
      if (!before) continue;  // pdftoppm can't draw the original either
      ASSERT_TRUE(after) << what << " page " << page + 1;
      const double psnr = base_testing::psnr(*before, *after);
      // For a listed file a low page is recorded, not failed; the expectation after both checks
      // then wants at least one page below the floor.
      if (ungroup && known) {
        all_agree = all_agree && psnr >= floor;
        continue;
      }
      EXPECT_GE(psnr, floor) << what << " page " << page + 1;
    }
  };
  check(moved, moved_pages, 50.0, "moved");
  check(ungrouped, ungrouped_pages, 45.0, "ungrouped");
  if (known) {
    EXPECT_FALSE(all_agree) << "listed as rendering otherwise once ungrouped, but agrees";
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, HeavyImageEdits, ::testing::ValuesIn(clean_files()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<base_testing::CorpusFile>>);

}  // namespace
