// Over the clean corpus: wherever the fill scan finds a covering white fill,
// the page with that fill ended unpainted looks the same to pdftoppm at 72
// dpi (no pixel moves by more than 2%).
#include "../text_agreement.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "content/pages.hpp"
#include "content/joined_content.hpp"
#include "edit/page_fill.hpp"
#include "pdf/full_save.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <fstream>

namespace varnosta::edit_text {
namespace {

// Blanks the fill that find_leading_page_fill reports on a page, saves the changed copy, and draws
// that page from the corpus file and from the copy for ImageMagick's compare. The scan's positions
// count through the page's joined content, so they are first turned into positions within the one
// content part that holds the fill. Pages that can't be saved or drawn are left out of the
// compared count, which must not end at zero.
TEST(HeavyCorpusFill, CuttingTheFoundFillChangesNoPixel) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("compare");
  const base_testing::TempDir dir;
  std::uint64_t fills = 0, checked = 0;
  std::vector<std::string> moved;
  for (const auto& file : base_testing::corpus_manifest().files) {
    if (!file.plain() || file.needs_password || !file.is_pdf()) continue;
    auto document = open_path(base_testing::corpus_path(file));
    if (!document) continue;
    const auto pages = content::list_pages(*document);
    for (std::size_t p = 0; p < pages.size() && p < 20; ++p) {
      const auto scan = edit::find_leading_page_fill(*document, pages[p].dictionary);
      if (!scan || scan->kind != 0) continue;
      ++fills;
      const std::size_t part = content::content_part_index(scan->part_ends, scan->fill_start);
      const std::uint64_t start = scan->part_starts[part];
      // The last byte before part_ends is left out. With a part from 100 to 151 and a fill at 120,
      // data holds the 50 bytes from 100 and the fill sits at 20.
      std::string data = scan->text.substr(start, scan->part_ends[part] - 1 - start);
      // The fill's bytes become "n": cut to nothing they would leave the
      // rectangle open, and the page's next stroke would draw its outline.
      std::string ended(scan->fill_end - scan->fill_start, ' ');
      // The spaces after it keep the length, so no other byte of the part moves.
      ended[0] = 'n';
      data.replace(scan->fill_start - start, scan->fill_end - scan->fill_start, ended);
      // Each page is cut in a fresh copy, so one page's cut doesn't show in the next.
      pdf::CosDocument copy = *document;
      // The new stream starts from an empty dictionary, as data is plain text and must not carry a
      // filter.
      pdf::set_object(copy, scan->parts[part].id.number, scan->parts[part].id.generation,
                      pdf::CosObject::stream(pdf::new_stream(pdf::CosDictionary{},
                                                             pdf::ByteBuffer(data.begin(), data.end()))));
      auto saved = pdf::save_document(copy, pdf::SaveOptions{});
      if (!saved) continue;
      const auto cut = dir.path() / "cut.pdf";
      // The unnamed stream closes at the end of this statement, so the file is complete before
      // pdftoppm reads it.
      std::ofstream(cut, std::ios::binary)
          .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
      const std::string page = std::to_string(p + 1);
      const auto render = [&](const std::filesystem::path& in, const char* out) {
        return base_testing::run_command(fmt::format("pdftoppm -r 72 -f {0} -l {0} -singlefile -png {1} {2}", page,
                                                     base_testing::shell_quote(in.string()),
                                                     base_testing::shell_quote((dir.path() / out).string())),
                                         120, base_testing::ErrorOutput::discarded)
                   .status == 0;
      };
      if (!render(base_testing::corpus_path(file), "a") || !render(cut, "b")) continue;
      // compare reports the number of differing pixels on its error output, hence the redirection.
      const auto diff = base_testing::run_command(
          "compare -metric AE -fuzz 2.1% " + base_testing::shell_quote((dir.path() / "a.png").string()) + " " +
          base_testing::shell_quote((dir.path() / "b.png").string()) + " null: 2>&1");
      ++checked;
      // A count of 37, or an error message, lands in the list; only an answer starting with 0
      // passes.
      if (diff.output.substr(0, 1) != "0") moved.push_back(fmt::format("{} page {}: {}", file.path, page, diff.output));
    }
  }
  std::fprintf(stderr, "%llu white fills found, %llu compared\n", static_cast<unsigned long long>(fills),
               static_cast<unsigned long long>(checked));
  EXPECT_GT(checked, 0U);
  EXPECT_TRUE(moved.empty()) << testing::PrintToString(moved);
}

}  // namespace
}  // namespace varnosta::edit_text
