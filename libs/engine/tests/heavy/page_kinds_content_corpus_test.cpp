// The page kinds that keep every page's content, over the corpus through the
// batch flow: a full turn of the pages in quarter turns, page 1 moved to the
// end, the last page deleted, the title set. Each written page draws by
// pdftoppm as the input page it shows (PSNR of at least 50 dB at 30 dpi, for
// files of up to 12 pages) and holds the same text by pdftotext.
#include "../engine_fixtures.hpp"

#include "organize/page_tree.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/poppler_pages.hpp>
#include <base_testing/require.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace organize = varnosta::organize;
namespace fs = std::filesystem;

// The tool command lines below also hold redirections such as 2>/dev/null and run as one string,
// so a path must be quoted before it is joined in.
std::string q(const fs::path& p) { return base_testing::shell_quote(p.string()); }

// One edit paired with the page order it must produce. Both functions take the input's page count,
// so the expected order is worked out without asking the engine. The length of what shown returns
// is also the page count the written file must have.
struct Kind {
  std::string name;
  // The batch for a file of n pages, or none where it does not apply.
  std::function<std::optional<std::vector<EditAction>>(std::uint64_t)> actions;
  // The input page (from 0) that page i of the result shows.
  std::function<std::vector<std::uint64_t>(std::uint64_t)> shown;
};

// The identity order: 3 gives 0, 1, 2, and 0 gives an empty list. It serves both as the pages to
// rotate and as the expected order where no page changes place.
std::vector<std::uint64_t> in_order(std::uint64_t n) {
  std::vector<std::uint64_t> v(n);
  for (std::uint64_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"a full turn",
       [](std::uint64_t n) -> std::optional<std::vector<EditAction>> {
         std::vector<EditAction> a;
         // Four turns of 90 degrees in one batch add up to 360, so each page must draw as it did
         // before.
         for (int i = 0; i < 4; ++i) a.push_back(RotatePages{in_order(n), 90});
         return a;
       },
       in_order},
      {"page 1 to the end",
       [](std::uint64_t n) -> std::optional<std::vector<EditAction>> {
         // With a single page the first is already the last, so there is nothing to move.
         if (n < 2) return std::nullopt;
         // The destination is counted in the input's numbering, so n stands for the place after
         // the last page.
         return std::vector<EditAction>{MovePages{{0}, n}};
       },
       [](std::uint64_t n) {
         std::vector<std::uint64_t> v;
         // For n = 4 this gives 1, 2, 3 and then 0: the later pages each step forward by one and
         // the old first page closes the file.
         for (std::uint64_t i = 1; i < n; ++i) v.push_back(i);
         v.push_back(0);
         return v;
       }},
      {"the last page deleted",
       [](std::uint64_t n) -> std::optional<std::vector<EditAction>> {
         // Deleting the sole page would leave a file without pages. Returning none here also keeps
         // shown from being called with fewer than two pages, since the test asks for the actions
         // first.
         if (n < 2) return std::nullopt;
         return std::vector<EditAction>{DeletePages{{n - 1}}};
       },
       [](std::uint64_t n) { return in_order(n - 1); }},
      {"the title set",
       [](std::uint64_t) -> std::optional<std::vector<EditAction>> {
         return std::vector<EditAction>{SetMetadata{"Title", "Varredura"}};
       },
       in_order},
  };
  return all;
}

// A slice of one collection: the files whose running number modulo parts equals part. The defaults
// take the whole collection, as any number modulo 1 is 0.
struct Shard {
  std::string collection;
  unsigned part = 0;
  unsigned parts = 1;
};

// GoogleTest finds this by argument-dependent lookup and prints a parameter as, say, qpdf-2
// instead of its raw bytes.
void PrintTo(const Shard& s, std::ostream* out) { *out << s.collection << "-" << s.part; }

class HeavyPageKindsContent : public testing::TestWithParam<Shard> {};

TEST_P(HeavyPageKindsContent, EveryPageDrawsAndReadsAsTheInputPageItShows) {
  for (const char* p : {"qpdf", "pdftoppm", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE_CORPUS();
  const Shard& shard = GetParam();
  TempDir dir;
  unsigned index = 0, written = 0;
  std::vector<std::string> bad;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    // The added slash makes the whole directory name match, so a collection whose name merely
    // begins with this one's is left out.
    if (!file.plain() || !file.is_pdf() || !file.path.starts_with(shard.collection + "/")) continue;
    // The index advances before the size and page filters below, so the parts split a collection
    // without overlap whatever those filters drop. With 4 parts, part 1 takes files 1, 5, 9 and so
    // on.
    if (index++ % shard.parts != shard.part) continue;
    if (file.bytes > 8u << 20 || !file.pages || *file.pages == 0 || base_testing::poppler_hangs_on(file)) continue;
    if (base_testing::written_copies_drawn_otherwise(file.path)) continue;
    const std::string bytes = read_file(base_testing::corpus_path(file));
    const fs::path in = dir / "in.pdf";
    write_file(in, bytes);
    const std::uint64_t n = *file.pages;
    std::vector<std::optional<base_testing::PpmImage>> before;
    // Above 12 pages the loop runs zero times and before stays empty, which switches off the
    // picture comparison further down; the page count and the text are still compared.
    for (std::uint64_t p = 1; p <= (n <= 12 ? n : 0); ++p) {
      before.push_back(base_testing::poppler_page(in, dir.path(), p));
    }
    const auto text_before = base_testing::poppler_page_texts(in);
    for (const Kind& kind : kinds()) {
      auto actions = kind.actions(n);
      if (!actions) continue;
      // Each kind starts from the input's bytes in a session of its own, so edits do not pile up
      // and one set of input pictures and texts serves all kinds.
      OpenedSession s = open_bytes(shared(bytes), file.path);
      if (!s.id || !s.document().document) continue;
      auto counted = organize::page_count(*s.document().document);
      // The expected order and the input pictures are built from n, so a file the engine counts
      // differently can't be compared page by page.
      if (!counted || *counted != n) continue;
      const std::string what = file.path + " (" + kind.name + ")";
      auto result = apply_batch_with_history(s.session, s.id, RunBatch{kind.name, std::move(*actions)});
      if (!result) {
        // A refusal is an accepted outcome as long as it carries a text.
        if (result.error().text().empty()) bad.push_back(what + ": refused without a reason");
        continue;
      }
      ++written;
      const fs::path out = dir / "out.pdf";
      write_file(out, s.document().committed_bytes);
      const int check = run_tool("qpdf --check " + q(out) + " >/dev/null 2>&1").status;
      // Exit status 3 of qpdf means warnings without errors, which a damaged input may well cause,
      // so it passes along with 0.
      if (check != 0 && check != 3) bad.push_back(what + ": qpdf --check " + std::to_string(check));
      const std::vector<std::uint64_t> shown = kind.shown(n);
      if (run_tool("qpdf --show-npages " + q(out) + " 2>/dev/null").output != std::to_string(shown.size()) + "\n") {
        bad.push_back(what + ": not " + std::to_string(shown.size()) + " pages");
        // The comparisons below pair page p with shown[p - 1], which means nothing once the page
        // counts differ.
        continue;
      }
      for (std::uint64_t p = 1; p <= shown.size(); ++p) {
        // Result pages count from 1 for poppler, input pages from 0. With page 1 of 3 moved to the
        // end, p = 3 gives shown[2] = 0, the input's first page.
        const std::uint64_t source = shown[p - 1];
        if (source >= before.size() || !before[source]) continue;
        const auto after = base_testing::poppler_page(out, dir.path(), p);
        // A result page that gives no picture scores 0 dB and so counts as a fault.
        const double psnr = after ? base_testing::psnr(*before[source], *after) : 0;
        if (psnr < 50) {
          bad.push_back(what + ": page " + std::to_string(p) + " drawn otherwise, " + std::to_string(psnr) + " dB");
        }
      }
      const auto text_after = base_testing::poppler_page_texts(out);
      // The input's text is a baseline only if it was read with one entry per page; otherwise the
      // text goes unjudged.
      if (text_before && text_before->size() == n) {
        bool same = text_after && text_after->size() == shown.size();
        // Testing same first ends the loop at the first difference and keeps a missing or wrongly
        // sized text_after from being indexed.
        for (std::size_t p = 0; same && p < shown.size(); ++p) same = (*text_after)[p] == (*text_before)[shown[p]];
        if (!same) bad.push_back(what + ": the text of its pages differs from the input's");
      }
    }
  }
  std::string listing;
  for (const std::string& b : bad) listing += "\n  " + b;
  std::printf("%s part %u: %u written%s\n", shard.collection.c_str(), shard.part, written, listing.c_str());
  // A shard whose every batch was refused, or whose files didn't open, judged nothing.
  EXPECT_GT(written, 0u);
  EXPECT_TRUE(bad.empty()) << listing;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HeavyPageKindsContent,
                         testing::Values(Shard{"pypdf"}, Shard{"pdfa"}, Shard{"signed"}, Shard{"xfa"},
                                         Shard{"qpdf", 0, 4}, Shard{"qpdf", 1, 4}, Shard{"qpdf", 2, 4},
                                         Shard{"qpdf", 3, 4}));

}  // namespace
