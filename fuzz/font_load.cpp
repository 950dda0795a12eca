// Opens the input as a PDF and loads every font of its first pages as the
// interpreter does, then maps every one-byte code, measures it and draws a
// few of its glyphs.
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/interpret.hpp"

#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  auto doc = syntax::syntax_pdf_open(bytes, {});
  if (!doc) return 0;
  auto caches = interpret::create_shared_caches();
  for (std::size_t p = 0; p < doc->pages.size() && p < 3; ++p) {
    const syntax::SyntaxPage& page = doc->pages[p];
    auto context = interpret::page_context(page, doc->xref, interpret::default_settings(), caches);
    const syntax::SyntaxResourceLevel* level = page.resources.level();
    if (!level) continue;
    int fonts = 0;
    for (const auto& key : syntax::syntax_dict_keys(level->fonts)) {
      if (++fonts > 8) break;
      const auto dict = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(level->fonts, key.text());
      if (!dict) continue;
      const interpret::FontHandle font = interpret::load_font(*context, *dict);
      if (!font) continue;
      for (std::uint32_t code = 0; code < 256; ++code) {
        const std::uint32_t glyph = interpret::font_code_to_glyph(*font, code);
        (void)interpret::glyph_width(*font, code, context->shared_limits());
        (void)interpret::type1_glyph_name(*font, code);
        if (code % 16 == 0) (void)interpret::glyph_outline(*font, glyph, code);
      }
    }
  }
  return 0;
}
