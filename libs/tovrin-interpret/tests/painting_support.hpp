#pragma once

// Helpers of the painting, text and XObject tests: one-page documents with
// their own catalog and resources, recorded page runs, and a stand-in font
// side (one byte per code, glyph id = code, widths from /FirstChar and
// /Widths, a unit-square outline).

#include "tovrin-interpret/interpret.hpp"

#include "interpret_test_support.hpp"

#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/document.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tovrin::interpret::testing {

// A document of numbered objects: the catalog (1) with `catalog_extra`, the
// page tree (2), one page (3) with the content (4) and resources given.
inline syntax::SyntaxDocument page_document(const std::string& content, const std::string& resources = "<< >>",
                                            const std::map<int, std::string>& objects = {},
                                            const std::string& catalog_extra = "") {
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources " + resources + " /Contents 4 0 R >>");
  b.add(4, stream_body("", content));
  for (const auto& [number, body] : objects) b.add(number, body);
  return syntax::testing::open_text(b.finish_table());
}

struct RecordedRun {
  std::vector<std::string> lines;
  std::vector<RecordingDevice::Call> calls;
  std::vector<InterpWarning> warnings;
};

// Runs the page with the identity as initial transform.
template <typename Setup = void (*)(InterpSettings&)>
RecordedRun record_page(const syntax::SyntaxDocument& doc, Setup setup = [](InterpSettings&) {}) {
  RecordedRun run;
  if (doc.pages.empty()) return run;
  InterpSettings settings = default_settings();
  auto warnings = std::make_shared<std::vector<InterpWarning>>();
  settings.warning_sink = std::make_shared<const WarningSink>([warnings](InterpWarning w) { warnings->push_back(w); });
  setup(settings);
  auto context = page_context(doc.pages[0], doc.xref, settings, create_shared_caches(), Matrix::identity());
  RecordingDevice device;
  run_page_content(*context, doc.pages[0], device);
  run.lines = device.lines();
  run.calls = device.calls();
  run.warnings = *warnings;
  return run;
}

// The stand-in font: its widths by code.
struct FakeFont {
  std::uint32_t first_char = 0;
  std::vector<double> widths;
  bool type3 = false;
};

class FakeFontServices final : public InterpFontServices {
 public:
  // A font that the default-font request gives (none when absent).
  std::shared_ptr<const FakeFont> default_stand_in;

  FontHandle load_font(const syntax::SyntaxDict& dict) const override {
    auto font = std::make_shared<FakeFont>();
    font->first_char = syntax::syntax_dict_get_typed<std::uint32_t>(dict, "FirstChar").value_or(0);
    if (auto widths = syntax::syntax_dict_get_typed<syntax::SyntaxArray>(dict, "Widths")) {
      for (float w : syntax::syntax_array_collect_numbers(*widths)) font->widths.push_back(w);
    }
    auto subtype = syntax::syntax_dict_get_typed<syntax::SyntaxName>(dict, "Subtype");
    if (subtype && *subtype == "Type3") font->type3 = true;
    if (subtype && *subtype == "Broken") return nullptr;
    return handle(font);
  }
  FontHandle default_font() const override { return default_stand_in ? handle(default_stand_in) : nullptr; }
  FontKind kind(const InterpFont& font) const override {
    return fake(font).type3 ? FontKind::Type3 : FontKind::Type1;
  }
  CharacterCode next_character_code(const InterpFont&, std::span<const std::uint8_t> bytes) const override {
    return CharacterCode{bytes[0], 1};
  }
  std::uint32_t code_to_glyph(const InterpFont&, std::uint32_t code) const override { return code; }
  GlyphAdvance glyph_advance(const InterpFont& font, CharacterCode code,
                             const std::shared_ptr<RunLimits>&) const override {
    const FakeFont& f = fake(font);
    if (code.code < f.first_char || code.code - f.first_char >= f.widths.size()) return {};
    return GlyphAdvance{f.widths[code.code - f.first_char], 0};
  }
  std::optional<InterpPath> glyph_outline(const InterpFont&, std::uint32_t) const override {
    InterpPath square;
    square.move_to({0, 0});
    square.line_to({1000, 0});
    square.line_to({1000, 1000});
    square.line_to({0, 1000});
    square.close();
    return square;
  }

  static FontHandle handle(std::shared_ptr<const FakeFont> font) {
    // The record is opaque to the interpreter: the handle shares the stand-in
    // and only this class looks inside.
    const auto* opaque = reinterpret_cast<const InterpFont*>(font.get());
    return FontHandle(std::move(font), opaque);
  }
  static const FakeFont& fake(const InterpFont& font) { return *reinterpret_cast<const FakeFont*>(&font); }
};

inline void with_fake_fonts(InterpSettings& settings) { settings.font_services = std::make_shared<FakeFontServices>(); }

}  // namespace tovrin::interpret::testing
