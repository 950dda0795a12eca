// "Load document font" through the batch flow: a user's font embedded into
// a page, read back by pdffonts, and a refused font that leaves the
// committed bytes as they were.
#include "engine_fixtures.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace engine_test;
using namespace varnosta::engine;

constexpr const char* noto_sans = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

// An empty string stands for success, so comparing with "" prints the error's own text when an
// edit fails unexpectedly.
template <typename T>
std::string error_text(const std::expected<T, EngineError>& result) {
  return result ? "" : result.error().text();
}

// A path that cannot be opened gives an empty buffer and no error, which is why the test first
// requires the font file to exist.
pdf::SharedBuffer file_buffer(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::make_shared<const pdf::ByteBuffer>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LoadDocumentFontEdit, EmbedsTheFontOnThePage) {
  TOLVANESK_REQUIRE_PROGRAM("pdffonts");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE(std::filesystem::exists(noto_sans), "fonts-noto-core's Noto Sans");
  OpenedSession s = open_bytes(shared(simple_document(2).build()));
  // Pages count from 0 in the action and from 1 in pdffonts, so page 1 here is the one read with
  // "-f 2 -l 2".
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, LoadDocumentFont{1, file_buffer(noto_sans)})), "");
  TempDir dir;
  write_file(dir / "loaded.pdf", s.document().committed_bytes);
  EXPECT_EQ(run_tool("qpdf --check " + (dir / "loaded.pdf").string() + " >/dev/null").status, 0);
  const std::string second = run_tool("pdffonts -f 2 -l 2 " + (dir / "loaded.pdf").string()).output;
  EXPECT_NE(second.find("NotoSans"), std::string::npos) << second;
  const std::string first = run_tool("pdffonts -f 1 -l 1 " + (dir / "loaded.pdf").string()).output;
  // The font must reach only the chosen page, not its neighbour.
  EXPECT_EQ(first.find("NotoSans"), std::string::npos) << first;

  const pdf::SharedBuffer before = s.document().committed_bytes;
  // Page 0 exists in this two-page file, so the refusal can only come from the font bytes.
  const auto junk = std::make_shared<const pdf::ByteBuffer>(pdf::ByteBuffer{0, 1, 0, 0, 7});
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, LoadDocumentFont{0, junk})),
            "select a standalone TrueType/OpenType font (not a font collection)");
  // Here the font is good and the page index is past the end; index 5 is reported as page 6.
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, LoadDocumentFont{5, file_buffer(noto_sans)})),
            "page 6 does not exist");
  // Compares contents, after both refusals, with the bytes committed by the successful edit.
  EXPECT_EQ(text_of(s.document().committed_bytes), text_of(before));
}

}  // namespace
