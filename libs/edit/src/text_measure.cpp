/*
 * Measures how wide text will be when drawn. A measure picks one of three width sources: a loaded
 * font, a table of fallback glyph advances, or a standard font; the result is then scaled
 * horizontally and by unit. Character spacing is added inside each source, because it is scaled
 * along with the glyphs.
 */
#include "edit/text_measure.hpp"

#include "base/utf8.hpp"
#include "edit/logical_order.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/standard_fonts.hpp"

#include <cmath>

namespace varnosta::edit {

namespace {

bool is_variation_selector(char32_t c) { return c >= 0xFE00 && c <= 0xFE0F; }

std::uint64_t char_count(std::string_view text) {
  std::uint64_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    base::decode_utf8_lossy(text, pos);
    ++n;
  }
  return n;
}

double codes_width(const fonts::PdfFont& font, std::string_view bytes, double size, double tc, double tw) {
  double w = 0;
  for (const auto& c : fonts::split_char_codes(font, bytes)) {
    w += fonts::font_code_width(font, c.code) * size + tc;
    // PDF applies word spacing only to the single-byte code 32, so a two-byte code of the same
    // value gets none.
    if (c.length == 1 && c.code == 32) w += tw;
  }
  return w;
}

fonts::StandardFont standard_index(std::uint8_t family, bool bold, bool italic) {
  // Relies on the enum listing four faces per family as regular, bold, italic, bold italic: family
  // 1 in bold italic gives 7. Families above 2 are treated as 2.
  return static_cast<fonts::StandardFont>(std::min<std::uint8_t>(family, 2) * 4 + (bold ? 1 : 0) + (italic ? 2 : 0));
}

}  // namespace

// Tries the whole text first. If the font cannot encode it, the text is measured piece by piece
// between spaces, and a piece that still fails adds no width.
double encode_and_measure_text(const fonts::PdfFont& font, std::string_view text, double size, double space_advance,
                               double char_spacing, double word_spacing) {
  if (auto whole = fonts::encode_text_for_font(font, text)) {
    return codes_width(font, *whole, size, char_spacing, word_spacing);
  }
  double w = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = text.find(' ', start);
    const std::string_view piece =
        text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
    if (auto encoded = fonts::encode_text_for_font(font, piece)) w += codes_width(font, *encoded, size, char_spacing, 0);
    if (space == std::string_view::npos) break;
    // The space is measured without being encoded: at size 10 with an advance of 0.25 and a word
    // spacing of 1, it adds 3.5.
    w += space_advance * size + char_spacing + word_spacing;
    start = space + 1;
  }
  return w;
}

double measure_text_width(const TextMeasure& m, std::string_view text) {
  std::uint64_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!is_variation_selector(base::decode_utf8_lossy(text, pos))) ++n;
  }
  double w = 0;
  if (m.font) {
    // Legacy Indic fonts are encoded in visual order, so the text is reordered before it is
    // measured.
    const std::string visual = m.font->is_legacy_indic ? indic_logical_to_visual(text) : std::string(text);
    w = encode_and_measure_text(*m.font, visual, m.size, m.space_advance, m.char_spacing, m.word_spacing);
  } else if (m.fallback_glyphs) {
    double overrides = 0;
    std::uint64_t counted = 0;
    std::map<char32_t, std::uint64_t> counts;
    for (std::size_t pos = 0; pos < text.size();) {
      const char32_t c = base::decode_utf8_lossy(text, pos);
      if (is_variation_selector(c)) continue;
      // An override is a finished width, taken without size or character spacing. An entry with no
      // value falls through to the glyph table.
      if (auto it = m.width_overrides.find(c); it != m.width_overrides.end() && it->second) {
        overrides += *it->second;
        continue;
      }
      ++counted;
      ++counts[c];
    }
    w = overrides + m.char_spacing * static_cast<double>(counted);
    for (const auto& [c, advance] : *m.fallback_glyphs) {
      // A counted character missing from the table keeps only its character spacing.
      if (auto it = counts.find(c); it != counts.end()) w += static_cast<double>(it->second) * advance * m.size;
    }
  } else {
    w = m.char_spacing * static_cast<double>(n) +
        fonts::standard_text_width(standard_index(m.family, m.bold, m.italic), text, m.size);
  }
  return w * m.horizontal_scaling * m.unit_scale;
}

// The start value is the least width returned. NaN widths are ignored, and a NaN start gives way
// to the first real width.
double widest_line_width(std::span<const std::string> lines, const TextMeasure& measure, double start) {
  double best = start;
  for (const auto& line : lines) {
    const double w = measure_text_width(measure, line);
    if (std::isnan(w)) continue;
    if (std::isnan(best) || w > best) best = w;
  }
  return best;
}

std::string string_from_chars(std::span<const char32_t> chars) {
  std::string out;
  for (char32_t c : chars) base::append_utf8(out, c);
  return out;
}

// Spacing is added once per code point, variation selectors included, and no horizontal or unit
// scaling is applied.
double standard_width_with_spacing(const AddedTextStyle& style, std::string_view text) {
  return fonts::standard_text_width(standard_index(style.family, style.bold, style.italic), text, style.font_size) +
         style.char_spacing * static_cast<double>(char_count(text));
}

}  // namespace varnosta::edit
