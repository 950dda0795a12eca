#include "engine/audit_content.hpp"
#include "engine_fixtures.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace engine_test;

// The word "SB" at 20 pt from (40, 100) in a Type 3 font whose glyphs
// advance 12 pt each and paint a 12 by 14 pt block `offset` glyph units
// (1/50 pt at this size) right of their origin, and a black box drawn
// before or after the text.
std::string type3_page(int offset, const std::string& box, bool box_first) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R >>");
  const std::string text = "BT /F1 20 Tf 40 100 Td (SB) Tj ET";
  const std::string cover = "0 0 0 rg " + box + " re f";
  b.add(stream_body("", box_first ? cover + "\n" + text : text + "\n" + cover));
  b.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 " + std::to_string(offset + 600) +
        " 700] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /S 6 0 R /B 7 0 R >> "
        "/Encoding << /Type /Encoding /Differences [66 /B 83 /S] >> /FirstChar 66 /LastChar 83 "
        "/Widths [600 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 600] /ToUnicode 8 0 R >>");
  const std::string glyph = "600 0 d0 " + std::to_string(offset) + " 0 600 700 re f";
  b.add(stream_body("", glyph));
  b.add(stream_body("", glyph));
  b.add(stream_body(
      "",
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << "
      "/Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def "
      "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar "
      "<42> <0042> <53> <0053> endbfchar endcmap CMapName currentdict /CMap defineresource pop "
      "end end"));
  return b.build();
}

TEST(AuditContent, AType3GlyphIsCoveredWhereItPaints) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  struct Case {
    const char* what;
    int offset;
    const char* box;
    bool box_first;
    const char* found;  // empty: nothing reported
  };
  // The advance boxes span 40..64 by 98..114; an offset of 3000 paints the
  // glyphs at 100..124 by 100..114.
  const Case cases[] = {
      {"painting at the origin, box over it", 0, "35 95 60 25", false, "SB"},
      {"painting 60 pt away, box over the painting", 3000, "95 95 60 25", false, "SB"},
      {"painting 60 pt away, box over the advance boxes", 3000, "35 95 60 25", false, "SB"},
      {"painting 60 pt away, box elsewhere", 3000, "200 95 60 25", false, ""},
      {"painting 60 pt away, box drawn before the text", 3000, "95 95 60 25", true, ""},
  };
  TempDir dir("audit-type3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = type3_page(c.offset, c.box, c.box_first);
    // Other readers take the word from the page whatever paints over it.
    write_file(dir.path() / "page.pdf", bytes);
    const ToolResult text = run_tool("pdftotext " + (dir.path() / "page.pdf").string() + " -");
    ASSERT_EQ(text.status, 0);
    ASSERT_NE(text.output.find("SB"), std::string::npos) << text.output;
    OpenedSession opened = open_bytes(shared(bytes));
    const auto findings = engine::audit_content(opened.document());
    ASSERT_TRUE(findings.has_value()) << findings.error();
    if (*c.found == '\0') {
      EXPECT_TRUE(findings->empty()) << findings->front().text;
    } else {
      ASSERT_EQ(findings->size(), 1u);
      EXPECT_EQ(findings->front().text, c.found);
      EXPECT_EQ(findings->front().page, 0u);
    }
  }
}

}  // namespace
