// The check after redaction: how many glyphs of a page still stand at
// least half under its marks.
#include "redaction_check.hpp"

#include "pdf/open_document.hpp"
#include "pdf_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace engine = varnosta::engine;
namespace pdf = varnosta::pdf;

// One page: "Ann Smith secret" in Helvetica 12 from (72, 700), each glyph
// a box from 697.6 to 709.6; "Ann" ends at x 93.35.
std::string one_line_page() {
  engine_test::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>");
  b.add(engine_test::stream_body("", "BT /F1 12 Tf 72 700 Td (Ann Smith secret) Tj ET"));
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  return b.build();
}

// The glyphs found under the areas, 0 when the check passes.
std::uint64_t left_under(const std::vector<std::array<double, 4>>& areas) {
  const std::string text = one_line_page();
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  if (!document) return 0;
  engine::AppliedRedactionMark mark;
  mark.page = pdf::CosObjectId{3, 0};
  mark.mark.areas = areas;
  auto checked = engine::verify_redactions(*document, {}, {&mark, 1}, std::nullopt);
  if (checked) return 0;
  const auto* error = std::get_if<varnosta::redact::RedactionError>(&checked.error().part);
  EXPECT_NE(error, nullptr) << engine::engine_error_message(checked.error());
  if (error == nullptr) return 0;
  EXPECT_EQ(error->kind, varnosta::redact::RedactionErrorKind::StillUnderMarks);
  return error->number;
}

TEST(RedactionCheck, GlyphsUnderAnyOfThePageAreas) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::array<double, 4> over_ann{70, 690, 94, 715};
  const std::array<double, 4> far{400, 100, 450, 150};
  // A page marked at many places: short areas on the lines below and above
  // the text, none reaching its glyphs (697.6 to 709.6).
  std::vector<std::array<double, 4>> other_lines;
  for (double y = 100; y < 690; y += 14) other_lines.push_back({60, y, 300, y + 10});
  for (double y = 710; y < 780; y += 14) other_lines.push_back({60, y, 300, y + 10});
  const auto with = [&](std::vector<std::array<double, 4>> areas, std::array<double, 4> more) {
    areas.push_back(more);
    return areas;
  };
  struct Case {
    const char* name;
    std::vector<std::array<double, 4>> areas;
    std::uint64_t left;
  };
  const std::vector<Case> cases = {
      {"one area", {over_ann}, 3},
      // The box around both areas holds "Smith secret", which neither
      // area covers.
      {"two areas far apart", {over_ann, far}, 3},
      {"two areas far apart, the other order", {far, over_ann}, 3},
      {"away from the text", {far}, 0},
      {"half of the A", {{76, 690, 200, 715}}, 14},
      {"under a third of the A", {{78, 690, 94, 715}}, 2},
      {"a corner given backwards", {{94, 715, 70, 690}}, 3},
      {"reaching past the page", {{-inf, -inf, inf, inf}}, 14},
      // A coordinate that is no number leaves that side open: every glyph
      // counts, whatever other areas the page has.
      {"an area without numbers", {far, {nan, nan, nan, nan}}, 14},
      {"many areas on other lines", other_lines, 0},
      {"many areas, one over Ann", with(other_lines, over_ann), 3},
      // Its bottom far below the others', its top over the line.
      {"a tall area from the page's foot", with(other_lines, {70, 20, 94, 715}), 3},
      {"a tall area ending at the glyphs' foot", with(other_lines, {70, 20, 94, 697.6}), 0},
      {"an area starting at the glyphs' top", with(other_lines, {70, 709.6, 94, 760}), 0},
      {"many areas, one past the page's height", with(other_lines, {70, -1e12, 94, 1e12}), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(left_under(c.areas), c.left) << c.name;
}

}  // namespace
