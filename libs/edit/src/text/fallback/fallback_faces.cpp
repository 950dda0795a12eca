/*
 * Picks the font faces that stand in when a paragraph's own font lacks a character, and words the
 * errors shown when none can. fallback_faces_for_text scans the text once for CJK and Hebrew
 * characters and builds an ordered list without repeats; the planner tries faces from the front,
 * so the order decides which face draws a character. fallback_faces_for_char runs the same choice
 * on a one-character text. The message functions choose their wording by the character's script
 * and by the faces the build carries.
 */
#include "edit/fallback_faces.hpp"

#include "base/utf8.hpp"
#include "fonts/standard_fonts.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnosta::edit {
namespace {

constexpr std::string_view hebrew_face_message =
    "this text needs Varnosta's Hebrew fallback font (Noto Sans Hebrew), which this build doesn't include (to "
    "build it in, set VARNO_FONTS_DIR to a varno-fonts checkout that has it)";
constexpr std::string_view niqqud_message =
    "Hebrew points (niqqud) can't be written into a PDF yet; type the text without them";

// Compares the address and size of the font data, not its bytes, so two copies of one font at
// different addresses count as different faces.
bool same_face(const fonts::BuiltinFace& a, const fonts::BuiltinFace& b) {
  return a.family == b.family && a.style == b.style && a.data.data() == b.data.data() &&
         a.data.size() == b.data.size();
}

// A face keeps the first place it was given: adding it again later changes nothing, so the passes
// in fallback_faces_for_text may overlap.
void add_face(std::vector<fonts::BuiltinFace>& faces, const fonts::BuiltinFace& face) {
  if (std::none_of(faces.begin(), faces.end(), [&](const fonts::BuiltinFace& f) { return same_face(f, face); })) {
    faces.push_back(face);
  }
}

std::string code_point(char32_t c) { return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c)); }

std::string character_text(char32_t c) {
  std::string out;
  base::append_utf8(out, c);
  return out;
}

std::string paragraph_font_message(char32_t c) {
  return fmt::format(
      "the paragraph's font has no glyph for {} ({}) and this build has no fallback font for it; choose a font "
      "that has it (Load font\u2026 or Installed fonts\u2026), or use an official release, which includes "
      "Varnosta's fallback fonts (to build them in, set VARNO_FONTS_DIR to a varno-fonts checkout)",
      character_text(c), code_point(c));
}

}  // namespace

// Covers the points as well as the letters. The niqqud check in fallback_faces_for_text relies on
// this, since it is reached only for text already seen as Hebrew.
bool is_hebrew_char(char32_t c) { return (c >= 0x0590 && c <= 0x05FF) || (c >= 0xFB1D && c <= 0xFB4F); }

// The gaps between the ranges are punctuation that stands on its own, such as U+05BE (maqaf) and
// U+05C3 (sof pasuq).
bool is_hebrew_point(char32_t c) {
  return (c >= 0x0591 && c <= 0x05BD) || c == 0x05BF || c == 0x05C1 || c == 0x05C2 || c == 0x05C4 ||
         c == 0x05C5 || c == 0x05C7 || c == 0xFB1E;
}

bool is_fallback_cjk_char(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

std::string japanese_fallback_font_error() {
  return "this text needs Varnosta's Japanese fallback font, which this build doesn't include (official releases "
         "do; to build it in, set VARNO_FONTS_DIR to a varno-fonts checkout)";
}

// For style_class 1 the order is Noto Serif, Japanese, Inter, the rest. For other text with CJK
// characters it is Japanese, Inter, the rest; without them Inter comes first and the Japanese face
// is left out.
std::expected<FallbackFaces, std::string> fallback_faces_for_text(std::string_view text, std::uint8_t style_class,
                                                                  bool bold) {
  bool cjk = false;
  bool hebrew = false;
  bool points = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    cjk = cjk || is_fallback_cjk_char(c);
    hebrew = hebrew || is_hebrew_char(c);
    points = points || is_hebrew_point(c);
  }
  FallbackFaces out;
  // Latin, Greek and Cyrillic first in the face of the text's style: Noto
  // Serif for serif text where the build has it, else Inter; then the
  // fallback faces for what those lack (symbols, other scripts). The
  // Japanese face joins for serif text and for text that needs it, so that
  // sans Latin text stays in Inter.
  if (style_class == 1) {
    for (const fonts::BuiltinFace& face : fonts::bundled_faces_for_family(bold ? "Noto Serif Bold" : "Noto Serif Regular")) {
      add_face(out.faces, face);
    }
  }
  const std::optional<fonts::BuiltinFace> japanese_face = fonts::first_bundled_face();
  const bool with_japanese = style_class == 1 || cjk;
  const auto add_fallbacks = [&](bool japanese_only) {
    for (const fonts::BuiltinFace& face : fonts::bundled_face_list(false)) {
      const bool japanese = japanese_face && same_face(*japanese_face, face);
      if (japanese != japanese_only) continue;
      if (!japanese || with_japanese) add_face(out.faces, face);
    }
  };
  // The Japanese face keeps its place before Inter, where serif text had
  // it before the build carried serif faces of its own.
  add_fallbacks(true);
  for (const fonts::BuiltinFace& face : fonts::builtin_inter_faces(bold)) add_face(out.faces, face);
  add_fallbacks(false);
  if (!hebrew) return out;
  // Refused before the face is looked up, so pointed text gets this message whether or not the
  // build has the Hebrew face.
  if (points) return std::unexpected(std::string(niqqud_message));
  const std::optional<fonts::BuiltinFace> face = fonts::find_bundled_script_face(fonts::ShapingScript::Hebrew);
  if (!face) return std::unexpected(std::string(hebrew_face_message));
  // The Hebrew face first; the others draw what it lacks.
  std::erase_if(out.faces, [&](const fonts::BuiltinFace& f) { return same_face(f, *face); });
  // plan_fallback_glyphs takes index 0 as the Hebrew face when the flag is set, so it has to go in
  // at the front; erasing it first keeps it from being listed twice.
  out.faces.insert(out.faces.begin(), *face);
  out.hebrew = true;
  return out;
}

// One CJK character anywhere decides for the Japanese message. Otherwise the first character that
// is neither white space nor in WinAnsi is named: with a space, é and U+0E01 missing, that is
// U+0E01.
std::string explain_missing_glyphs(std::span<const char32_t> missing) {
  if (std::any_of(missing.begin(), missing.end(), is_fallback_cjk_char)) return japanese_fallback_font_error();
  for (char32_t c : missing) {
    if (base::is_white_space(c) || fonts::win_ansi_code(c)) continue;
    return paragraph_font_message(c);
  }
  return japanese_fallback_font_error();
}

std::string missing_fallback_glyph_error(const fonts::BuiltinFace& face, char32_t c) {
  if (is_fallback_cjk_char(c) && !fonts::first_bundled_face()) return japanese_fallback_font_error();
  return fmt::format(
      "the {} fallback font has no glyph for {} ({}), and no fallback face covers the text; choose a font that "
      "has it (Load font\u2026 or Installed fonts\u2026), or use an official release, which includes Varnosta's "
      "fallback fonts (to build them in, set VARNO_FONTS_DIR to a varno-fonts checkout)",
      face.family, character_text(c), code_point(c));
}

std::expected<std::vector<fonts::BuiltinFace>, std::string> fallback_faces_for_char(char32_t c,
                                                                                    std::uint8_t style_class,
                                                                                    bool bold) {
  auto faces = fallback_faces_for_text(character_text(c), style_class, bold);
  if (!faces) return std::unexpected(std::move(faces.error()));
  return std::move(faces->faces);
}

// Only a CJK character can get a face here; other characters get the error without a search
// through the faces.
std::expected<fonts::BuiltinFace, std::string> fallback_face_for_char(char32_t c) {
  if (is_fallback_cjk_char(c)) {
    if (auto face = fonts::first_bundled_face()) return std::move(*face);
    return std::unexpected(japanese_fallback_font_error());
  }
  return std::unexpected(paragraph_font_message(c));
}

}  // namespace varnosta::edit
