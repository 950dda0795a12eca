// PDF/A-2u: every shown code maps to Unicode, through a ToUnicode map or a
// non-symbolic font's glyph names; the conversion adds the maps the
// engine's reading of a font gives and refuses, naming the clause, codes
// that map to nothing.
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/filters.hpp"
#include "preflight/convert_to_pdfa.hpp"
#include "preflight/document_checks.hpp"
#include "preflight_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace preflight_test;

// A page that shows `content` in a Type 3 font whose codes 1, 2 and 3 are
// the glyphs H, fi and g3 (a name with no character).
std::string type3_file(const std::string& content) {
  const std::string glyph = stream("", "750 0 0 0 750 750 d1 0 0 750 750 re f");
  return pdf_file({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /T3 5 0 R >> >> >>",
      stream("", content),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /H 6 0 R /fi 6 0 R /g3 6 0 R >> /Encoding << /Type /Encoding /Differences [1 /H /fi /g3] >> "
      "/FirstChar 1 /LastChar 3 /Widths [750 750 750] /Resources << >> >>",
      glyph,
  });
}

pdf::PdfResult<preflight::PdfaConversion> convert(pdf::CosDocument& document, PdfaLevel level) {
  return preflight::convert_to_pdfa(document, level);
}

// The text of a code in the Type 3 font's ToUnicode map; none without one.
std::optional<std::string> mapped_text(const pdf::CosDocument& document, std::uint32_t code) {
  const pdf::SharedObject font = pdf::get_object(document, 5, 0);
  const pdf::CosObject* map = font->as_dictionary()->get("ToUnicode");
  if (map == nullptr || map->as_reference() == nullptr) return std::nullopt;
  const pdf::SharedObject stream = pdf::get_object(document, map->as_reference()->number, 0);
  auto decoded = pdf::decode_stream(pdf::resolved_filter_stream(document, *stream->as_stream()), 1 << 20);
  if (!decoded) return std::nullopt;
  varnosta::fonts::UnicodeMap unicode;
  varnosta::fonts::read_tounicode_cmap(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()),
                                       unicode);
  return varnosta::fonts::code_text(unicode, code);
}

TEST(PdfaUnicode, ConversionMapsWhatTheGlyphNamesSay) {
  pdf::CosDocument document = open_file(type3_file("BT /T3 12 Tf 10 10 Td <0102> Tj ET"));
  EXPECT_EQ(check_lines(type3_file("BT /T3 12 Tf 10 10 Td <0102> Tj ET"), PdfaLevel::Pdfa2u).back(),
            "6.2.11.7.2|-|A font shows 2 codes without a Unicode mapping");
  auto converted = convert(document, PdfaLevel::Pdfa2u);
  ASSERT_TRUE(converted) << converted.error().text();
  EXPECT_EQ(finding_lines(converted->findings), std::vector<std::string>{});
  EXPECT_NE(std::find(converted->lines.begin(), converted->lines.end(), "1: gave fonts Unicode maps"),
            converted->lines.end());
  EXPECT_EQ(mapped_text(document, 1), "H");
  // The ligature as its letters, as pdftotext reads the glyph by its name.
  EXPECT_EQ(mapped_text(document, 2), "fi");
  // Saved and read again, the file is PDF/A-2u and says so.
  const pdf::CosDocument saved = open_file(saved_text(document));
  EXPECT_EQ(finding_lines(preflight::check_pdfa_document(saved, PdfaLevel::Pdfa2u)), std::vector<std::string>{});
  const std::string text = saved_text(document);
  EXPECT_NE(text.find("<pdfaid:conformance>U</pdfaid:conformance>"), std::string::npos);
  // Checked as PDF/A-2b it is not identified as that level.
  EXPECT_EQ(check_lines(text, PdfaLevel::Pdfa2b),
            std::vector<std::string>{"6.6.4|-|The metadata doesn't identify the file as PDF/A-2b"});
}

TEST(PdfaUnicode, CodesWithoutCharactersRefuse) {
  // g3 names no character: PDF/A-2b takes it, PDF/A-2u refuses it, also
  // where the text is invisible.
  for (const char* content : {"BT /T3 12 Tf 10 10 Td <010203> Tj ET", "BT 3 Tr /T3 12 Tf 10 10 Td <03> Tj ET"}) {
    SCOPED_TRACE(content);
    pdf::CosDocument b = open_file(type3_file(content));
    auto as_b = convert(b, PdfaLevel::Pdfa2b);
    ASSERT_TRUE(as_b);
    EXPECT_EQ(finding_lines(as_b->findings), std::vector<std::string>{});
    pdf::CosDocument u = open_file(type3_file(content));
    auto as_u = convert(u, PdfaLevel::Pdfa2u);
    ASSERT_TRUE(as_u);
    ASSERT_FALSE(as_u->findings.empty());
    EXPECT_EQ(preflight::pdfa_refusal_text(PdfaLevel::Pdfa2u, as_u->findings).value_or(""),
              std::string("the document can't be saved as PDF/A-2u: 6.2.11.7.2 A font shows ") +
                  (std::string(content).find("010203") != std::string::npos ? "3 codes" : "1 code") +
                  " without a Unicode mapping");
  }
}

// A page showing <00010002> in a composite font of the encoding and
// collection given, with a ToUnicode map of CID 1 alone when asked.
std::string composite_file(const std::string& encoding, const std::string& ordering, bool map) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def /CMapType 2 def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n1 beginbfchar <0001> <0041> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  return pdf_file({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /C0 5 0 R >> >> >>",
      stream("", "BT /C0 12 Tf 10 10 Td <00010002> Tj ET"),
      "<< /Type /Font /Subtype /Type0 /BaseFont /Sample /Encoding /" + encoding +
          " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sample /CIDSystemInfo << /Registry "
          "(Adobe) /Ordering (" + ordering + ") /Supplement 0 >> >>]" + (map ? " /ToUnicode 6 0 R" : "") + " >>",
      stream("", cmap),
  });
}

std::vector<std::string> unicode_lines(const std::string& file) {
  std::vector<std::string> out;
  for (const std::string& line : check_lines(file, PdfaLevel::Pdfa2u)) {
    if (line.starts_with("6.2.11.7.2|")) out.push_back(line);
  }
  return out;
}

TEST(PdfaUnicode, CompositeFonts) {
  // Identity codes are CIDs: the map's CID 1 reads, CID 2 doesn't.
  EXPECT_EQ(unicode_lines(composite_file("Identity-H", "Identity", true)),
            std::vector<std::string>{"6.2.11.7.2|-|The font Sample shows codes without a Unicode mapping"});
  // Adobe's CJK collections map by the collection.
  EXPECT_EQ(unicode_lines(composite_file("Identity-H", "Japan1", false)), std::vector<std::string>{});
  // Another CMap's codes are not the CIDs: nothing proves the map covers them.
  EXPECT_EQ(unicode_lines(composite_file("UniGB-UCS2-H", "Identity", true)),
            std::vector<std::string>{"6.2.11.7.2|-|The codes of the composite font Sample can't be shown to map to Unicode"});
}

}  // namespace
