/*
 * Shapes rows of text with a font program and reports text that cannot be drawn. A row is checked
 * for length, line breaks and needed layout tables, split into runs of one direction in visual
 * order, and shaped run by run with one pen position carried across them. The resulting glyph
 * positions are in ems, and each source piece of text is attached to a single glyph. The remaining
 * functions test text line by line through shape_text_runs and turn failures into messages.
 */
#include "fonts/thai_shaping.hpp"

#include "base/utf8.hpp"
#include "fonts/standard_fonts.hpp"

#include <fmt/format.h>
#include <unicode/ubidi.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace varnosta::fonts {
namespace {

// Covers the Thai vowels and signs set above or below a consonant, plus U+0E33, which contains
// such a mark. U+0E32 is left out because it stands on the line by itself.
bool needs_mark_positioning(char32_t c) {
  return c == 0x0E31 || (c >= 0x0E33 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E);
}

// Covers Arabic, the Indic scripts, Lao to Tibetan and Khmer, where letters change shape or order
// by context. Thai falls between the ranges and is handled by mark positioning instead.
bool needs_substitution(char32_t c) {
  return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) ||
         (c >= 0x08A0 && c <= 0x0DFF) || (c >= 0x0E80 && c <= 0x0FFF) ||
         (c >= 0x1780 && c <= 0x17FF);
}

bool is_thai(char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }

bool contains_thai(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_thai(base::decode_utf8_lossy(text, pos))) return true;
  }
  return false;
}

// The text split at every LF and every CR.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The pieces are views into text and must not outlive it. CR LF counts as two breaks, so
  // "a\r\nb" gives "a", an empty piece and "b"; empty text gives one empty piece.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

struct VisualRun {
  std::size_t start = 0;  // byte offsets
  std::size_t end = 0;
  bool right_to_left = false;
};

struct BidiDeleter {
  void operator()(UBiDi* b) const { ubidi_close(b); }
};

// The text's runs in visual order (bytes of the UTF-8 text).
std::vector<VisualRun> visual_runs(std::string_view text) {
  // ICU works on UTF-16, so byte_of_unit records the starting byte of each unit. ubidi_setPara
  // keeps a pointer to units rather than a copy, so units has to outlive bidi.
  std::vector<UChar> units;
  std::vector<std::size_t> byte_of_unit;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c >= 0x10000) {
      units.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      // Both halves of a surrogate pair map to the byte where the character starts.
      byte_of_unit.push_back(at);
      byte_of_unit.push_back(at);
    } else {
      units.push_back(static_cast<UChar>(c));
      byte_of_unit.push_back(at);
    }
  }
  // The extra entry gives a run reaching the end of the text a valid end. For a one-byte letter
  // followed by a three-byte Thai letter the map is 0, 1, 4.
  byte_of_unit.push_back(text.size());
  std::vector<VisualRun> runs;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, BidiDeleter> bidi(ubidi_openSized(static_cast<int32_t>(units.size()), 0, &status));
  if (U_SUCCESS(status)) {
    // The paragraph direction comes from the first strongly directional character, and is left to
    // right if there is none.
    ubidi_setPara(bidi.get(), units.data(), static_cast<int32_t>(units.size()), UBIDI_DEFAULT_LTR,
                  nullptr, &status);
  }
  const int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
  // If ICU fails, the whole text is treated as one left-to-right run.
  if (U_FAILURE(status)) return {{0, text.size(), false}};
  for (int32_t i = 0; i < count; ++i) {
    int32_t start = 0;
    int32_t length = 0;
    ubidi_getVisualRun(bidi.get(), i, &start, &length);
    const UBiDiLevel level = ubidi_getLevelAt(bidi.get(), start);
    // Odd embedding levels are right to left.
    runs.push_back({byte_of_unit[static_cast<std::size_t>(start)],
                    byte_of_unit[static_cast<std::size_t>(start + length)], (level & 1) != 0});
  }
  return runs;
}

}  // namespace

bool has_thai_mark_positioning(const ParsedFont& font) {
  const auto features = font.sfnt().layout_features(tag_of("GPOS"), tag_of("thai"), tag_of("dflt"));
  if (!features) return false;
  return std::any_of(features->begin(), features->end(),
                     [](const Tag& t) { return t == tag_of("mark") || t == tag_of("mkmk"); });
}

bool font_has_thai_mark_positioning(std::span<const std::uint8_t> bytes) {
  const auto font = ParsedFont::parse(bytes);
  return font && has_thai_mark_positioning(*font);
}

// Returns glyphs in visual order with offsets and advance in ems, or a message. full_font tells
// that bytes is not a subset, in which case missing Thai mark positioning is accepted. Empty text
// gives an empty row before the font is parsed.
std::expected<ThaiShapedRow, std::string> shape_thai_text(std::span<const std::uint8_t> bytes,
                                                          std::string_view text, bool full_font) {
  const std::string too_long = "shape one bounded text row at a time";
  if (text.size() > max_shaped_row_bytes) return std::unexpected(too_long);
  if (text.empty()) return ThaiShapedRow{};
  if (text.find_first_of("\r\n") != std::string_view::npos) return std::unexpected(too_long);
  const auto font = ParsedFont::parse(bytes);
  if (!font) return std::unexpected(font.error());
  std::optional<char32_t> mark;
  std::optional<char32_t> contextual;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (!mark && needs_mark_positioning(c)) mark = c;
    if (!contextual && needs_substitution(c)) contextual = c;
  }
  // Checked before shaping because shaping without these features would still return glyphs, only
  // with the marks badly placed.
  if (!full_font && mark && !has_thai_mark_positioning(*font)) {
    return std::unexpected(std::string(
        "the source subset has no Thai mark positioning (GPOS mark/mkmk); select its full font"));
  }
  if (contextual) {
    const auto gsub = font->sfnt().table(tag_of("GSUB"));
    // A GSUB header takes 10 bytes, so a shorter table cannot hold any substitutions.
    if (!gsub || gsub->size() < 10) {
      return std::unexpected(std::string(
          "the source subset has no contextual substitution tables; select its full font"));
    }
  }
  const std::uint16_t upem = font->sfnt().units_per_em();
  // Guards the divisions below against a font that declares zero units per em.
  const double u = upem == 0 ? 1.0 : upem;
  ThaiShapedRow row;
  double pen = 0;
  for (const VisualRun& run : visual_runs(text)) {
    const std::string_view run_text = text.substr(run.start, run.end - run.start);
    ShapeRequest request;
    request.right_to_left = run.right_to_left;
    const std::vector<RawShapedGlyph> glyphs = font->shape(run_text, request);
    // Sorted, distinct cluster starts give each cluster's end. The next glyph cannot, because
    // right-to-left runs list clusters backwards and one cluster may have several glyphs. With
    // starts 0, 3 and 9 in a 12-byte run, cluster 3 covers bytes 3 to 9.
    std::vector<std::uint32_t> starts;
    starts.reserve(glyphs.size());
    for (const RawShapedGlyph& g : glyphs) starts.push_back(g.cluster);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<bool> seen(starts.size(), false);
    for (const RawShapedGlyph& g : glyphs) {
      // Glyph 0 is the font's missing-glyph shape, so the row is refused. The character is decoded
      // only if the cluster starts on a UTF-8 lead byte; otherwise the replacement character is
      // reported.
      if (g.glyph == 0) {
        char32_t c = base::replacement_char;
        if (g.cluster < run_text.size()) {
          std::size_t pos = g.cluster;
          const auto lead = static_cast<std::uint8_t>(run_text[pos]);
          if ((lead & 0xC0) != 0x80) c = base::decode_utf8_lossy(run_text, pos);
        }
        std::string shown;
        base::append_utf8(shown, c);
        return std::unexpected(fmt::format(
            "the full font lacks a required contextual glyph for {} (U+{:04X}); choose the "
            "complete source face",
            shown, static_cast<std::uint32_t>(c)));
      }
      const auto at = std::lower_bound(starts.begin(), starts.end(), g.cluster);
      const std::size_t index = static_cast<std::size_t>(at - starts.begin());
      const std::size_t end = index + 1 < starts.size() ? starts[index + 1] : run_text.size();
      ThaiShapedGlyph out;
      // Only the first glyph of a cluster carries its text; repeating it on the others would
      // duplicate characters in copied text.
      if (!seen[index]) {
        seen[index] = true;
        const std::size_t from = std::min<std::size_t>(g.cluster, run_text.size());
        out.text = std::string(run_text.substr(from, std::max(end, from) - from));
      }
      // Offsets move the drawing without moving the pen. With 1000 units per em, an advance of 600
      // moves the pen by 0.6.
      out.x = pen + g.x_offset / u;
      out.y = g.y_offset / u;
      out.glyph = g.glyph;
      row.glyphs.push_back(std::move(out));
      pen += g.x_advance / u;
    }
  }
  if (!std::isfinite(pen) || row.glyphs.size() > max_shaped_row_glyphs) {
    return std::unexpected(std::string("shaped row exceeds its geometry budget"));
  }
  row.advance = pen;
  return row;
}

std::string thai_text_error_message(std::uint8_t kind, std::string_view text) {
  if (kind == 0) {
    return "Thai text needs a Thai font, and this build has none; rebuild with VARNO_FONTS_DIR "
           "pointing to a varno-fonts checkout with a Thai face";
  }
  if (kind == 1) return fmt::format("the Thai font can't show \"{}\"", text);
  return "the Thai glyphs are too complex; use shorter text";
}

// Returns the message for the first Thai line that fails to shape. Lines without Thai are passed
// over, so nullopt says nothing about their characters.
std::optional<std::string> check_thai_text(std::string_view text) {
  for (std::string_view line : split_lines(text)) {
    if (!contains_thai(line)) continue;
    if (auto runs = shape_text_runs(line); !runs) {
      return thai_text_error_message(runs.error().kind, line);
    }
  }
  return std::nullopt;
}

// Thai is judged as a whole: if the text fails to shape, its Thai characters all count as
// undrawable and the earliest undrawable character is returned. A line break is undrawable here as
// well, so text of several lines belongs in first_undrawable_char_in_lines.
std::optional<char32_t> first_undrawable_char(std::string_view text) {
  bool shaped = false;
  if (contains_thai(text)) shaped = shape_text_runs(text).has_value();
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    const bool drawable = is_thai(c) ? shaped : (c == U'\t' || win_ansi_code(c).has_value());
    if (!drawable) return c;
  }
  return std::nullopt;
}

std::optional<char32_t> first_undrawable_char_in_lines(std::string_view text) {
  for (std::string_view line : split_lines(text)) {
    if (auto c = first_undrawable_char(line)) return c;
  }
  return std::nullopt;
}

}  // namespace varnosta::fonts
