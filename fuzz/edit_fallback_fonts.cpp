// Fuzzes the Type 3 fallback fonts: the input is a text (up to its first NUL
// byte, at most 2 KiB) and a face (the rest; Inter when empty). Every
// character of the text becomes a glyph procedure of the face, the glyphs
// are written as fonts and the text encoded over them; the whole text also
// goes through the fallback of the built-in faces. Every character of the
// text must encode, in a font the set names.
#include "base/utf8.hpp"
#include "edit/fallback_fonts.hpp"
#include "fonts/script_runs.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

pdf::CosDocument document() {
  const std::string text = fuzz_pdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
  auto opened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                   pdf::SecurityCredentials::none());
  if (!opened) std::abort();
  return std::move(*opened);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t* end = std::find(data, data + size, 0);
  const std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(end - data, 2048));
  const std::span<const std::uint8_t> face_bytes(end == data + size ? end : end + 1, data + size);
  fonts::BuiltinFace face = fonts::builtin_inter_faces(false).front();
  if (!face_bytes.empty()) face = fonts::BuiltinFace{"Fuzzed Face", "Regular", {}, face_bytes};

  std::vector<char32_t> characters;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (std::find(characters.begin(), characters.end(), c) == characters.end()) characters.push_back(c);
  }
  const std::uint64_t per_font = data[0] % 8;
  const std::uint64_t chunk = std::max<std::uint64_t>(per_font, 1);
  std::vector<edit::FallbackGlyph> glyphs;
  for (char32_t c : characters) {
    auto procedure = edit::fallback_glyph_procedure(face, c);
    if (!procedure) continue;  // too complex
    edit::FallbackGlyph glyph;
    glyph.character = c;
    glyph.code = static_cast<std::uint8_t>(glyphs.size() % chunk + 1);
    if (*procedure) {
      glyph.procedure = (*procedure)->first;
      glyph.advance = (*procedure)->second;
      if (!(glyph.advance >= 0 && glyph.advance <= 2.2)) std::abort();
    } else {
      glyph.procedure = "0 0 0 0 0 0 d1\n";
    }
    glyphs.push_back(std::move(glyph));
  }
  pdf::CosDocument doc = document();
  pdf::CosDictionary fonts;
  auto set = edit::write_fallback_type3_fonts(doc, fonts, face, data[0] & 0x80, glyphs, per_font);
  if (!set) std::abort();
  if (set->names.size() != (glyphs.size() + chunk - 1) / chunk || fonts.size() != set->names.size()) std::abort();
  if (glyphs.size() == characters.size()) {
    const auto pieces = edit::encode_with_fallback_fonts(*set, text);
    if (!pieces) std::abort();
    for (const edit::EncodedPiece& piece : *pieces) {
      if (fonts.get(piece.font) == nullptr || piece.bytes.empty()) std::abort();
    }
  }
  pdf::CosDictionary builtin;
  if (auto made = edit::type3_fallback_font(doc, builtin, text, data[0] % 3, data[0] & 0x40, 240)) {
    if (!edit::encode_with_fallback_fonts(*made, text)) std::abort();
  }
  return 0;
}
