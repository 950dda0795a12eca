// Fuzzes the roads of Thai rows: the input's first byte picks the font
// resource (the outline alias, a complete embedded Noto Sans Thai, a
// THSarabunPSK-named source font with and without its own mark
// positioning) and how often the rest is repeated; every row must keep
// within 262,144 bytes of text and 65,534 glyphs, with a finite advance.
#include "edit/thai_rows.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/script_runs.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

const char* noto_thai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";

struct Fixture {
  std::vector<std::uint8_t> program;
  std::shared_ptr<pdf::CosDocument> document;
  pdf::CosDictionary fonts;
  edit::ThaiSourceFonts sources[2];

  Fixture() {
    std::ifstream in(noto_thai, std::ios::binary);
    program.assign(std::istreambuf_iterator<char>(in), {});
    if (program.empty()) std::abort();
    const std::string bytes(program.begin(), program.end());
    const std::string text = fuzz_pdf::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /NotoSansThai-Regular /Encoding /Identity-H /DescendantFonts [5 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NotoSansThai-Regular /CIDToGIDMap /Identity "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R >>",
        "<< /Type /FontDescriptor /FontName /NotoSansThai-Regular /Flags 32 /FontFile2 7 0 R >>",
        fuzz_pdf::stream("", bytes),
        "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+THSarabunPSK /Encoding /Identity-H /DescendantFonts [5 0 R] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
    auto opened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
    if (!opened) std::abort();
    document = std::make_shared<pdf::CosDocument>(std::move(*opened));
    pdf::dict_set(fonts, "F1", pdf::CosObject::reference(4, 0));
    pdf::dict_set(fonts, "F2", pdf::CosObject::reference(8, 0));
    pdf::dict_set(fonts, "F3", pdf::CosObject::reference(9, 0));
    for (int positioning = 0; positioning < 2; ++positioning) {
      auto source = std::make_shared<edit::ThaiSourceProgram>();
      source->program = program;
      source->has_mark_positioning = positioning == 1;
      for (std::uint32_t g = 0; g < 300; ++g) source->glyph_codes[g] = static_cast<std::uint16_t>(g);
      source->space_advance = 0.26;
      edit::ThaiSourceFont font;
      font.font = std::make_shared<fonts::PdfFont>(
          fonts::load_pdf_font(*document, *pdf::get_object(*document, 8, 0)->as_dictionary()));
      font.source = std::move(source);
      sources[positioning]["F2"] = font;
      sources[positioning]["F2b"] = font;
    }
    const std::vector<std::uint8_t>* data = &program;
    fonts::set_script_face_provider_for_testing([data](fonts::ShapingScript s) -> std::optional<fonts::BuiltinFace> {
      if (s != fonts::ShapingScript::Thai) return std::nullopt;
      return fonts::BuiltinFace{"Noto Sans Thai", "Regular", {"Thai"}, *data};
    });
  }
};

void check(const std::expected<std::optional<edit::ShapedThaiRow>, edit::EditError>& row, std::size_t bytes) {
  if (!row || !*row) return;
  if (bytes > edit::thai_row_byte_limit && !std::holds_alternative<edit::FontProgramRow>((*row)->source)) std::abort();
  if ((*row)->glyphs.size() > edit::thai_row_glyph_limit || !std::isfinite((*row)->advance)) std::abort();
  if (const auto* source = std::get_if<edit::SourceFontsRow>(&(*row)->source)) {
    if (source->glyphs.size() != (*row)->glyphs.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  if (size < 1 || size > 8192) return 0;
  const std::uint8_t choice = data[0];
  const std::string piece(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Bit 3 repeats the text past the row's byte bound.
  std::string text = piece;
  if ((choice & 8) != 0 && !piece.empty()) {
    while (text.size() <= edit::thai_row_byte_limit) text += piece;
  }
  edit::ThaiShapingContext context;
  context.outline_aliases["VNOutlineThai1"] = varnosta::fonts::ShapingScript::Thai;
  context.program_aliases["VNProgramThai1"] = "F1";
  context.sources = fixture.sources[(choice >> 4) & 1];
  static const char* const resources[] = {"VNOutlineThai1", "VNProgramThai1", "F1", "F2", "F3", "F9", "F2", "F1"};
  const char* resource = resources[choice & 7];
  check(edit::shape_thai_paragraph(*fixture.document, fixture.fonts, context, resource, text), text.size());
  // The source road on its own, whatever the name says.
  if ((choice & 0x20) != 0) {
    auto row = edit::shape_thai_row_with_source_font(context.sources, "F2", text);
    if (row && (row->glyphs.size() > edit::thai_row_glyph_limit || !std::isfinite(row->advance))) std::abort();
    if (row && text.size() > edit::thai_row_byte_limit) std::abort();
  }
  return 0;
}
