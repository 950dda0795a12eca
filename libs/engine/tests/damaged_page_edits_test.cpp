// The editor's page edits (rotate, move, delete) on unusual and damaged
// page trees, each saved and read back by MuPDF: every page keeps what it
// showed, the attributes it inherits from nodes above it included.
#include "engine_fixtures.hpp"

#include "pdf_testing/mupdf_pages.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

using namespace engine_test;
using namespace varnosta::engine;

// A page drawing `word` in the font of the tree's resources.
std::string word_stream(const std::string& word) {
  return stream_body("", "BT /F1 24 Tf 30 150 Td (" + word + ") Tj ET");
}

// Three pages, "Alfa", "Bravo" and "Charlie". The root holds the media box,
// the rotation and the resources; a node below it the crop box; the first
// two pages sit one node further down, the third directly under the root
// with a rotation of its own.
std::string inherited_tree() {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 3 /MediaBox [0 0 400 500] /Rotate 90 "
        "/Resources << /Font << /F1 8 0 R >> >> >>");
  b.add("<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 2 /CropBox [10 20 310 420] >>");
  b.add("<< /Type /Pages /Parent 3 0 R /Kids [5 0 R 6 0 R] /Count 2 >>");
  b.add("<< /Type /Page /Parent 4 0 R /Contents 9 0 R >>");
  b.add("<< /Type /Page /Parent 4 0 R /Contents 10 0 R >>");
  b.add("<< /Type /Page /Parent 2 0 R /Contents 11 0 R /Rotate 0 >>");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.add(word_stream("Alfa"));
  b.add(word_stream("Bravo"));
  b.add(word_stream("Charlie"));
  return b.build();
}

// Three plain pages whose root `pages` dictionary is given.
std::string plain_tree(const std::string& pages) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add(pages);
  for (int page = 0; page < 3; ++page) {
    b.add(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 500] /Contents {} 0 R "
                      "/Resources << /Font << /F1 9 0 R >> >> >>",
                      page + 6));
  }
  b.add(word_stream("Alfa"));
  b.add(word_stream("Bravo"));
  b.add(word_stream("Charlie"));
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return b.build();
}

TEST(DamagedPageEdits, PageEditsKeepWhatEachPageShowedAndInherited) {
  TOLVANESK_REQUIRE(run_tool("/usr/bin/python3 -c 'import fitz'").status == 0, "PyMuPDF");
  TempDir dir;
  const std::filesystem::path script = dir / "paginas.py";
  write_file(script, std::string(varnosta::pdf_testing::mupdf_pages_script));
  const auto shown = [&](const std::string& name, const std::string& bytes) {
    const std::filesystem::path file = dir / (name + ".pdf");
    write_file(file, bytes);
    return run_tool("/usr/bin/python3 " + base_testing::shell_quote(script.string()) + " " +
                    base_testing::shell_quote(file.string()))
        .output;
  };
  const std::string a = "Alfa 400x500 10,80,300x400 r90";
  const std::string b = "Bravo 400x500 10,80,300x400 r90";
  const std::string c = "Charlie 400x500 0,0,400x500 r0";
  const std::string plain_a = "Alfa 400x500 0,0,400x500 r0";
  const std::string plain_b = "Bravo 400x500 0,0,400x500 r0";
  const std::string plain_c = "Charlie 400x500 0,0,400x500 r0";
  struct Case {
    std::string name;
    std::string file;
    std::string before;
    // After rotating the second page, moving the third to the front and
    // deleting the first, each on the file as it was. The rotation is
    // written as an update of the page alone, which leaves a damaged tree
    // as the peers read it in the input: it is judged on the sound one.
    std::string rotated;
    std::string moved;
    std::string deleted;
  };
  const Case cases[] = {
      {"herdado", inherited_tree(), fmt::format("{} | {} | {}", a, b, c),
       fmt::format("{} | {} | {}", a, "Bravo 400x500 10,80,300x400 r180", c),
       fmt::format("{} | {} | {}", c, a, b), fmt::format("{} | {}", b, c)},
      // A page tree whose root counts more pages than it holds.
      {"contagem-errada", plain_tree("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 7 >>"), "", "",
       fmt::format("{} | {} | {}", plain_c, plain_a, plain_b),
       fmt::format("{} | {}", plain_b, plain_c)},
      // One whose kids name object 0, which is never an object.
      {"filho-objeto-zero",
       plain_tree("<< /Type /Pages /Kids [3 0 R 0 0 R 4 0 R 5 0 R] /Count 3 >>"), "", "",
       fmt::format("{} | {} | {}", plain_c, plain_a, plain_b),
       fmt::format("{} | {}", plain_b, plain_c)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (!k.before.empty()) ASSERT_EQ(shown(k.name, k.file), k.before + "\n");
    const std::pair<std::string, EditAction> edits[] = {
        {k.rotated, RotatePages{{1}, 90}},
        {k.moved, MovePages{{2}, 0}},
        {k.deleted, DeletePages{{0}}},
    };
    for (const auto& [expected, edit] : edits) {
      if (expected.empty()) continue;
      OpenedSession s = open_bytes(shared(k.file));
      ASSERT_TRUE(apply_batch_with_history(s.session, s.id, edit));
      EXPECT_EQ(shown(k.name + "-editado", text_of(s.document().committed_bytes)), expected + "\n");
    }
  }
}

}  // namespace
