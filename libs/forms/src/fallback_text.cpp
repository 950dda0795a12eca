/*
 * Finds glyphs for the characters a field's font cannot encode, and draws and measures text that
 * mixes both. `add_fallback_fonts` runs first: it writes the Type 3 fonts into the resources and
 * returns a map from character to glyph. `draw_with_fallback` and `fallback_text_width` then split
 * the text by that same map, so the measured width agrees with the drawing only if both get the
 * same map, font and size.
 */
#include "fallback_text.hpp"

#include "fonts/script_runs.hpp"
#include "forms/widget_look.hpp"
#include "text_util.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <limits>
#include <set>

namespace varnosta::forms::detail {

// Goes by the Unicode bidirectional class, so digits and punctuation inside a right-to-left text
// do not count.
bool right_to_left_char(char32_t c) {
  const UCharDirection direction = u_charDirection(static_cast<UChar32>(c));
  return direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
}

std::optional<char32_t> first_right_to_left_char(std::string_view text) {
  for (std::size_t p = 0; p < text.size();) {
    const char32_t c = next_char(text, p);
    if (right_to_left_char(c)) return c;
  }
  return std::nullopt;
}

FallbackDrawing add_fallback_fonts(const AppearanceFont& font, std::string_view text,
                                   pdf::CosDictionary& font_resources) {
  FallbackDrawing drawing;
  // Most texts are all in the field's font: one pass says so.
  if (!first_unencodable_char(font, text)) return drawing;
  std::vector<char32_t> missing;
  std::set<char32_t> tried;
  for (std::size_t p = 0; p < text.size();) {
    const std::size_t start = p;
    const char32_t c = next_char(text, p);
    // Line breaks need no glyph, and the set lets each distinct character through once however
    // often it occurs.
    if (c == '\n' || c == '\r' || right_to_left_char(c) || !tried.insert(c).second) continue;
    if (first_unencodable_char(font, text.substr(start, p - start))) missing.push_back(c);
  }
  if (missing.empty()) return drawing;
  // The faces are tried in list order, and each sees only what the earlier ones lacked. What is
  // left after the last face simply has no entry in the map.
  for (const fonts::BuiltinFace& face : fonts::bundled_face_list(false)) {
    if (missing.empty()) break;
    std::vector<fonts::FallbackGlyph> glyphs;
    std::vector<char32_t> left;
    for (const char32_t c : missing) {
      auto procedure = fonts::fallback_glyph_procedure(face, c);
      if (!procedure || !*procedure) {
        left.push_back(c);
        continue;
      }
      fonts::FallbackGlyph g;
      g.procedure = std::move((*procedure)->first);
      g.advance = (*procedure)->second;
      g.character = c;
      // Codes run from 1 up to the limit for one font and then start again at 1 for the next, so
      // code 0 is not used.
      g.code = static_cast<std::uint8_t>(glyphs.size() % fonts::max_fallback_glyphs_per_font + 1);
      glyphs.push_back(std::move(g));
    }
    missing = std::move(left);
    if (glyphs.empty()) continue;
    fonts::FallbackFontSet set = fonts::write_fallback_type3_fonts(
        font_resources, face, false, glyphs, fonts::max_fallback_glyphs_per_font,
        fonts::place_object_inline);
    for (const fonts::FallbackGlyph& g : glyphs) {
      const auto [font_number, code] = set.code_map.at(g.character);
      // The set is added only after this loop, so the present size of `sets` is the index it will
      // have.
      drawing.glyphs[g.character] = {drawing.sets.size(), font_number, code, g.advance};
    }
    drawing.sets.push_back(std::move(set));
  }
  return drawing;
}

void draw_with_fallback(const FallbackDrawing& fallback, std::string_view segment, double& x,
                        double y, double size, std::string& content, fonts::TextFontState& current,
                        const std::function<void(std::string_view, double&)>& field_run) {
  if (fallback.glyphs.empty()) return field_run(segment, x);
  std::size_t run_start = 0;
  for (std::size_t p = 0; p < segment.size();) {
    const std::size_t start = p;
    const char32_t c = next_char(segment, p);
    const auto it = fallback.glyphs.find(c);
    if (it == fallback.glyphs.end()) continue;
    if (start > run_start) field_run(segment.substr(run_start, start - run_start), x);
    // The next field run starts after this character. With a fallback glyph for X, "abXc" gives
    // the field run "ab", then X, then the field run "c".
    run_start = p;
    const FallbackDrawing::Glyph& g = it->second;
    // The text matrix is set outright, so the glyph lands at x and y wherever the text before it
    // ended.
    content += fmt::format("/{} {} Tf 1 0 0 1 {} {} Tm ", fallback.sets[g.set].names[g.font],
                           format_appearance_number(size), format_appearance_number(x),
                           format_appearance_number(y));
    content += fonts::pdf_literal_string(std::string(1, static_cast<char>(g.code)));
    content += " Tj\n";
    current = fonts::TextFontState{true, std::numeric_limits<std::uint32_t>::max()};
    // The advance is in em: 0.5 at size 12 moves x by 6.
    x += g.advance * size;
  }
  // An empty segment still makes one call to `field_run`, as it does when there are no fallback
  // glyphs at all.
  if (run_start < segment.size() || segment.empty()) field_run(segment.substr(run_start), x);
}

double fallback_text_width(const AppearanceFont& font, const FallbackDrawing& fallback,
                           std::string_view text, double size) {
  if (fallback.glyphs.empty()) return appearance_text_width(font, text, size);
  double width = 0;
  std::size_t run_start = 0;
  for (std::size_t p = 0; p < text.size();) {
    const std::size_t start = p;
    const char32_t c = next_char(text, p);
    const auto it = fallback.glyphs.find(c);
    if (it == fallback.glyphs.end()) continue;
    if (start > run_start)
      width += appearance_text_width(font, text.substr(run_start, start - run_start), size);
    run_start = p;
    width += it->second.advance * size;
  }
  if (run_start < text.size()) width += appearance_text_width(font, text.substr(run_start), size);
  return width;
}

}  // namespace varnosta::forms::detail
