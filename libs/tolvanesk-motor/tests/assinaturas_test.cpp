// Which page fonts get a summary: the characters the visible blocks draw,
// one summary per font key, none for fonts only an OCR layer uses.
#include "funcoes/texto/blocos.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pdf_testing/small_pdf.hpp>

#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;
namespace pdf = varnosta::pdf;

PageLine line_of(const std::string& font, const std::string& text) {
  PageLine l;
  l.font_base_name = font;
  l.text = text;
  return l;
}

TextBlock block_of(std::vector<std::uint64_t> members, bool invisible = false) {
  TextBlock b;
  b.lines = std::move(members);
  b.all_invisible = invisible;
  return b;
}

TEST(PageFontSummaries, VisibleCharactersByFontKey) {
  const std::vector<PageLine> lines = {line_of("ABCDEF+Sample-Bold", "Ab c\u00a0d"), line_of("Sample Bold", "xA"),
                                       line_of("Spaces", " \t "), line_of("Hidden", "zzz")};
  const std::vector<TextBlock> blocks = {block_of({0, 9}), block_of({1, 2}), block_of({3}, true)};
  const std::map<std::string, FontUse> uses = visible_font_uses(blocks, lines);
  ASSERT_EQ(uses.size(), 2u);
  const FontUse& sample = uses.at("samplebold");
  EXPECT_EQ(sample.name, "Sample-Bold");  // as the first line gives it, without its tag
  EXPECT_EQ(sample.code_points, (std::set<char32_t>{U'A', U'b', U'c', U'd', U'x'}));
  EXPECT_TRUE(uses.at("spaces").code_points.empty());
  EXPECT_FALSE(uses.contains("hidden"));

  // Two subsets of one font, a font of blanks and one of the hidden layer,
  // the last inside a form object.
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /%s >>";
  const auto font_of = [&](const char* name) {
    std::string f = font;
    f.replace(f.find("%s"), 2, name);
    return f;
  };
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R /F2 5 0 R /F3 6 0 R >> "
      "/XObject << /X1 8 0 R >> >> >>",
      font_of("ABCDEF+Sample-Bold"),
      font_of("GHIJKL+Sample-Bold"),
      font_of("Spaces"),
      font_of("Hidden"),
      "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /H 7 0 R >> >> /Length 0 >>\n"
      "stream\n\nendstream",
  }));
  const nlohmann::json summaries = page_font_summaries(document, 0, uses);
  ASSERT_EQ(summaries.size(), 2u) << summaries.dump();
  EXPECT_EQ(summaries[0]["fonte"], "Sample-Bold");
  EXPECT_EQ(summaries[1]["fonte"], "Spaces");
  EXPECT_TRUE(summaries[1]["larguras"].is_object());
}

}  // namespace
