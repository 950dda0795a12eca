// Opens the input as a bare CFF program, a Type 1 program and an sfnt (by
// the first byte: the kinds a document embeds), and reads names,
// encodings, advances and outlines of its first glyphs.
#include "tovrin-interpret/font_program.hpp"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin::interpret;
  if (size < 1) return 0;
  const FontData bytes = FontData::owned(std::vector<std::uint8_t>(data + 1, data + size));
  FontBlob blob;
  switch (data[0] % 3) {
    case 0: blob = open_cff_program(bytes); break;
    case 1: blob = open_type1_program(bytes); break;
    default: blob = open_opentype_program(bytes, 0); break;
  }
  if (!blob) return 0;
  const std::uint32_t count = std::min<std::uint32_t>(blob->glyph_count(), 64);
  for (std::uint32_t g = 0; g < count; ++g) {
    (void)blob->outline(g);
    (void)blob->advance(g);
    if (auto name = blob->glyph_name(g)) (void)blob->glyph_by_name(*name);
  }
  for (int code = 0; code < 256; code += 7) (void)blob->builtin_encoding_glyph(static_cast<std::uint8_t>(code));
  // CFF data: the charset both ways and the subfont of each glyph.
  const FontBlob& cff = blob->format() == ProgramFormat::Sfnt ? blob->cff_table() : blob;
  if (cff && cff->format() == ProgramFormat::Cff) {
    const auto charset = cff->charset();
    for (std::size_t i = 0; i < charset.size() && i < 64; ++i) {
      (void)cff->glyph_by_sid(charset[i].second);
      (void)cff->subfont_of(charset[i].first);
    }
    (void)cff->cid_keyed();
    if (cff != blob) {
      for (std::uint32_t g = 0; g < std::min<std::uint32_t>(cff->glyph_count(), 16); ++g) (void)cff->outline(g);
    }
  }
  (void)blob->glyph_by_unicode(U'A');
  return 0;
}
