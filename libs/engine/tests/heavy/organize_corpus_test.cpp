// Page organisation over the whole corpus and at scale, through the batch
// flow.
#include "../engine_fixtures.hpp"

#include "organize/page_tree.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace organize = varnosta::organize;

std::string q(const std::filesystem::path& p) { return base_testing::shell_quote(p.string()); }

// Files whose output qpdf reads worse than their input for a reason the page
// kinds do not touch.
const std::map<std::string, std::string> left_out = {
    {"qpdf/qpdf/qtest/qpdf/leading-junk.pdf",
     "junk before %PDF-: qpdf does not find the appended update's cross-reference section"},
};

// Every file that opens for editing takes one batch of the page kinds or
// refuses it with an error; what it writes keeps its page count and passes
// qpdf --check: cleanly where the file did, with warnings only where the
// file had them (a damaged file's damage stays).
TEST(OrganizeCorpus, EveryEditableFileTakesTheKindsOrRefuses) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_CORPUS();
  std::size_t edited = 0, refused = 0;
  TempDir dir;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    const std::string& path = file.path;
    if (!file.is_pdf() || left_out.contains(path)) continue;
    const std::string bytes = read_file(base_testing::corpus_path(file));
    EngineSession session = session_new();
    set_scripts_off(session, true);
    auto id = open_for_editing(session, path, shared(bytes));
    if (!id) continue;
    SessionDocument& d = *find_document(session, *id).value();
    if (!d.document) continue;
    auto pages = organize::page_count(*d.document);
    if (!pages || *pages == 0) continue;
    const std::uint64_t last = *pages - 1;
    std::vector<EditAction> actions;
    actions.push_back(RotatePages{{0, last}, 90});
    actions.push_back(MovePages{{0}, last});
    actions.push_back(NumberPages{"p-", 0, last, 1, organize::PageLabelStyle::LowerRoman});
    actions.push_back(SetPageBoxes{{last}, organize::PageBoxKind::CropBox, {organize::BoxChange::Kind::Margins, {1, 1, 1, 1}}});
    actions.push_back(AddBookmark{{}, 0, "Added", last, std::nullopt, std::nullopt});
    auto result = apply_batch_with_history(session, *id, RunBatch{"pages", std::move(actions)});
    if (!result) {
      ++refused;
      EXPECT_FALSE(result.error().text().empty()) << path;
      EXPECT_EQ(d.committed_bytes, find_document(session, *id).value()->committed_bytes) << path;
      continue;
    }
    ++edited;
    const auto out = dir / "out.pdf";
    write_file(out, d.committed_bytes);
    const int status = run_tool("qpdf --check " + q(out) + " >/dev/null 2>&1").status;
    const int input = file.qpdf_check;
    const bool passes = input == 0 ? status == 0 : input == 3 ? (status == 0 || status == 3)
                                                             : (status == 0 || status == 2 || status == 3);
    EXPECT_TRUE(passes) << path << " qpdf --check " << status << " (the file gave " << input << ")";
    EXPECT_EQ(run_tool("qpdf --show-npages " + q(out) + " 2>/dev/null").output, std::to_string(*pages) + "\n") << path;
  }
  std::printf("%zu files edited, %zu refused\n", edited, refused);
  EXPECT_GT(edited, 400u);
}

// 20,000 pages inheriting 1 MB of direct Resources from the root: moving a
// page pushes the resources down once, not once per page.
TEST(OrganizeCorpus, TwentyThousandPagesUnderOneMegabyteOfResources) {
  constexpr int pages = 20000;
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  const std::string filler(1 << 20, 'x');
  b.add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
        " /MediaBox [0 0 612 792] /Resources << /Properties << /P0 (" + filler + ") >> >> >>");
  for (int i = 0; i < pages; ++i) b.add("<< /Type /Page /Parent 2 0 R >>");
  const auto bytes = shared(b.build());
  OpenedSession s = open_bytes(bytes);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, MovePages{{0}, pages}));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto& written = s.document().committed_bytes;
  EXPECT_LT(written->size(), bytes->size() + 5 * 1024 * 1024);
  EXPECT_LT(seconds, 300.0);
  std::printf("moved in %.1f s; %zu bytes written for %zu\n", seconds, written->size(), bytes->size());
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TempDir dir;
  write_file(dir / "out.pdf", written);
  EXPECT_EQ(run_tool("qpdf --show-npages " + q(dir / "out.pdf")).output, "20000\n");
}

}  // namespace
