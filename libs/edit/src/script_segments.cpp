/*
 * Splits a line of added text into segments in the order they are drawn, left to right, and adds
 * up its width on the way. ICU divides the line into direction runs, each run is cut into pieces
 * by script, and a piece goes either to the standard font and its fallback face or to shaping with
 * a bundled face. A second, simpler path measures text without a style and shapes it only when it
 * contains Thai. Shaping errors reach the caller of shape_script_segments, while the measuring
 * functions fall back to unshaped widths.
 */
#include "edit/script_segments.hpp"

#include "base/utf8.hpp"
#include "edit/text_measure.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/thai_shaping.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace varnosta::edit {

namespace {

enum class ScriptClass : std::uint8_t { Other, Thai, Hebrew, Arabic };

// Invisible characters that only steer direction: the Arabic letter mark, the left-to-right and
// right-to-left marks, and the embedding, override and isolate controls.
bool is_dropped_mark(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool is_thai(char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }
bool is_hebrew(char32_t c) { return (c >= 0x0591 && c <= 0x05F4) || (c >= 0xFB1D && c <= 0xFB4F); }
// The last range stops at U+FEFC so that U+FEFF, the byte order mark, isn't taken for Arabic.
bool is_arabic(char32_t c) {
  return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x0870 && c <= 0x08FF) ||
         (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC);
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Values past the last code point are turned away before the cast to ICU's signed type.
  if (c > 0x10FFFF) return false;
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  // Digits aren't alphabetic to Unicode, so the number categories are asked separately;
  // superscript two, for instance, counts through U_OTHER_NUMBER.
  const auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Needed because right-to-left text for the standard font is reversed by hand: "(!)" reversed is
// ")!(", and swapping each bracket makes it "(!)" again.
char32_t mirrored(char32_t c) {
  switch (c) {
    case U'(': return U')';
    case U')': return U'(';
    case U'<': return U'>';
    case U'>': return U'<';
    case U'[': return U']';
    case U']': return U'[';
    case U'{': return U'}';
    case U'}': return U'{';
    case 0xAB: return 0xBB;
    case 0xBB: return 0xAB;
    default: return c;
  }
}

struct Piece {
  ScriptClass cls = ScriptClass::Other;
  std::u32string chars;
};

struct LevelRun {
  std::u32string chars;
  bool rtl = false;
};

// The level runs of the line in visual order, each in logical order.
std::vector<LevelRun> visual_level_runs(const std::u32string& chars, bool right_to_left) {
  // ICU works on UTF-16, so unit_char keeps, for each unit, the index of the character it came
  // from.
  std::u16string units;
  std::vector<std::size_t> unit_char;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    // Only ICU sees the replacement character; the runs are cut from chars and keep the original
    // value.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c > 0xFFFF) {
      // Splits the character into a surrogate pair: U+1F600 gives D83D and DE00, both mapped to
      // the same index.
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      unit_char.push_back(i);
      unit_char.push_back(i);
    } else {
      units.push_back(static_cast<char16_t>(c));
      unit_char.push_back(i);
    }
  }
  std::vector<LevelRun> out;
  // The fallback for a text ICU can't take or fails on: the whole line as one run in the base
  // direction, so no text is lost.
  const auto whole = [&] { out.push_back({chars, right_to_left}); };
  if (units.empty()) return out;
  // ICU counts units in 32 bits.
  if (units.size() > static_cast<std::size_t>(INT32_MAX)) {
    whole();
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_open(), ubidi_close);
  if (!bidi) {
    whole();
    return out;
  }
  // Level 1 makes the paragraph right-to-left, 0 left-to-right. ICU keeps a pointer to the units
  // instead of copying them, so they must outlive the calls below.
  ubidi_setPara(bidi.get(), units.data(), static_cast<int32_t>(units.size()), right_to_left ? 1 : 0, nullptr,
                &status);
  const int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
  if (U_FAILURE(status)) {
    whole();
    return out;
  }
  for (int32_t r = 0; r < count; ++r) {
    int32_t start = 0, length = 0;
    const UBiDiDirection dir = ubidi_getVisualRun(bidi.get(), r, &start, &length);
    if (length <= 0) continue;
    LevelRun run;
    run.rtl = dir == UBIDI_RTL;
    // ICU's offsets count units and are turned back into characters, the last one included. For
    // "a" and U+1F600 the map is 0, 1, 1, so a run of start 1 and length 2 yields the single
    // character at 1.
    const std::size_t first = unit_char[static_cast<std::size_t>(start)];
    const std::size_t last = unit_char[static_cast<std::size_t>(start + length - 1)];
    run.chars = chars.substr(first, last - first + 1);
    out.push_back(std::move(run));
  }
  return out;
}

std::string to_utf8(const std::u32string& chars) {
  std::string out;
  for (char32_t c : chars) base::append_utf8(out, c);
  return out;
}

EditError face_error(std::string_view script, std::string_view tag, fonts::ScriptShapingFailure failure,
                     std::string_view text) {
  // Kind 0 is a missing face, 1 a missing glyph, and any other value is reported as too complex.
  if (failure.kind == 0) {
    return EditError::with_message(fmt::format(
        "{} text needs Varnosta's {} font, which this build doesn't include (to build it in, set "
        "VARNO_FONTS_DIR to a varno-fonts checkout that has an {} face)",
        script, script, tag));
  }
  if (failure.kind == 1) return EditError::with_message(fmt::format("the {} font can't show \"{}\"", script, text));
  return EditError::with_message(fmt::format("the {} font's glyphs for \"{}\" are too complex", script, text));
}

double helvetica_width(std::string_view text, double size) {
  return fonts::standard_text_width(fonts::helvetica, text, size);
}

}  // namespace

EditError arabic_face_error(fonts::ScriptShapingFailure failure, std::string_view text) {
  return face_error("Arabic", "Arab", failure, text);
}

EditError hebrew_face_error(fonts::ScriptShapingFailure failure, std::string_view text) {
  // "a Hebr face": the article follows the tag as written.
  if (failure.kind == 0) {
    return EditError::with_message(
        "Hebrew text needs Varnosta's Hebrew font, which this build doesn't include (to build it in, set "
        "VARNO_FONTS_DIR to a varno-fonts checkout that has a Hebr face)");
  }
  return face_error("Hebrew", "Hebr", failure, text);
}

// Empty text gives no segments and width 0. The first piece that can't be shaped fails the whole
// line, so a caller never gets part of it.
std::expected<ScriptSegments, EditError> shape_script_segments(const AddedTextStyle& style, std::string_view text,
                                                               bool right_to_left) {
  ScriptSegments result;
  if (text.empty()) return result;
  std::u32string chars;
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(base::decode_utf8_lossy(text, pos));

  for (const LevelRun& run : visual_level_runs(chars, right_to_left)) {
    std::vector<Piece> pieces;
    for (char32_t c : run.chars) {
      // Dropped only now, since ICU needed these marks to order the runs.
      if (is_dropped_mark(c)) continue;
      ScriptClass cls = ScriptClass::Other;
      // Thai and Hebrew letters go to their own faces whatever the direction of the run.
      if (is_thai(c)) {
        cls = ScriptClass::Thai;
      } else if (is_hebrew(c)) {
        cls = ScriptClass::Hebrew;
      } else if (!run.rtl) {
        // Arabic digits form left-to-right runs and still need the Arabic face; spaces and
        // punctuation here stay with the standard font.
        cls = is_arabic(c) ? ScriptClass::Arabic : ScriptClass::Other;
      } else if (!pieces.empty() && pieces.back().cls == ScriptClass::Hebrew && !is_alphanumeric(c) &&
                 fonts::hebrew_face_has_glyph(c)) {
        // In a right-to-left run, a space or punctuation mark after Hebrew joins the Hebrew piece
        // if the face has it, so two words and the space between them are shaped as one piece
        // instead of three.
        cls = ScriptClass::Hebrew;
      } else if (is_arabic(c)) {
        cls = ScriptClass::Arabic;
      } else if (is_alphanumeric(c)) {
        // Letters and digits of other scripts stay with the standard font even if the Arabic face
        // has glyphs for them, which is why this test precedes the next.
        cls = ScriptClass::Other;
      } else if (fonts::arabic_face_has_glyph(c)) {
        cls = ScriptClass::Arabic;
      }
      if (pieces.empty() || pieces.back().cls != cls) pieces.push_back({cls, {}});
      pieces.back().chars.push_back(c);
    }
    // Pieces were gathered in reading order, and in a right-to-left run the first one read is
    // drawn rightmost. The characters inside each piece stay in reading order, as shaping takes
    // them.
    if (run.rtl) std::reverse(pieces.begin(), pieces.end());
    for (Piece& piece : pieces) {
      const std::string piece_text = to_utf8(piece.chars);
      if (piece.cls == ScriptClass::Other) {
        std::u32string drawn = piece.chars;
        // The standard font isn't shaped, so this text has to be put into drawing order here.
        if (run.rtl) {
          std::reverse(drawn.begin(), drawn.end());
          for (char32_t& c : drawn) c = mirrored(c);
        }
        // Runs of the standard font and of the fallback face.
        const auto fallback = [&](char32_t c) {
          return style.fallback_advances != nullptr && style.fallback_advances->contains(c);
        };
        for (std::size_t i = 0; i < drawn.size();) {
          // Takes the longest stretch from one source: "ab★c" with only the star in the fallback
          // table becomes "ab", "★" and "c".
          const bool from_face = fallback(drawn[i]);
          std::size_t j = i + 1;
          while (j < drawn.size() && fallback(drawn[j]) == from_face) ++j;
          std::string part = to_utf8(drawn.substr(i, j - i));
          if (from_face) {
            result.width += fallback_text_width(style, part);
            result.segments.emplace_back(FallbackSegment{std::move(part)});
          } else {
            result.width += standard_width_with_spacing(style, part);
            result.segments.emplace_back(std::move(part));
          }
          i = j;
        }
        continue;
      }
      const fonts::ShapingScript script = piece.cls == ScriptClass::Thai     ? fonts::ShapingScript::Thai
                                          : piece.cls == ScriptClass::Hebrew ? fonts::ShapingScript::Hebrew
                                                                             : fonts::ShapingScript::Arabic;
      // Thai is written left to right even inside a right-to-left run.
      const bool shape_rtl = run.rtl && script != fonts::ShapingScript::Thai;
      auto clusters = fonts::shape_with_bundled_face(piece_text, shape_rtl, script);
      if (!clusters) {
        if (script == fonts::ShapingScript::Arabic) return std::unexpected(arabic_face_error(clusters.error(), piece_text));
        if (script == fonts::ShapingScript::Hebrew) return std::unexpected(hebrew_face_error(clusters.error(), piece_text));
        return std::unexpected(
            EditError::with_message(fonts::thai_text_error_message(clusters.error().kind, piece_text)));
      }
      // Each glyph: its share of the cluster's advance is counted once per
      // cluster; Tc is added per glyph.
      for (const auto& cluster : *clusters) {
        // Advances are fractions of the font size: a cluster of 0.6 with two glyphs, at size 10
        // and spacing 0.5, adds 6 + 1 = 7.
        result.width += cluster.advance * style.font_size;
        result.width += style.char_spacing * static_cast<double>(cluster.glyphs.size());
      }
      // Moved only after the loop above has read the clusters.
      result.segments.emplace_back(ShapedSegment{script, std::move(*clusters)});
    }
  }
  return result;
}

// A character missing from the table adds no advance but still gets its spacing.
double fallback_text_width(const AddedTextStyle& style, std::string_view text) {
  double width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (style.fallback_advances != nullptr) {
      if (const auto it = style.fallback_advances->find(c); it != style.fallback_advances->end()) {
        width += it->second * style.font_size;
      }
    }
    // Variation selectors U+FE00 to U+FE0F only choose the look of the character before them, so
    // they take no spacing of their own.
    if (c < 0xFE00 || c > 0xFE0F) width += style.char_spacing;
  }
  return width;
}

// A line that can't be shaped is measured as plain standard text, so this gives a width even where
// shape_script_segments would refuse.
double shaped_line_width(const AddedTextStyle& style, std::string_view text, bool right_to_left) {
  if (auto segments = shape_script_segments(style, text, right_to_left)) return segments->width;
  return standard_width_with_spacing(style, text);
}

double measure_shaped_text(std::string_view text, double size) {
  bool thai = false;
  // Stops at the first Thai character, since one is enough to need shaping. Text without any, or
  // whose shaping fails, is measured in Helvetica.
  for (std::size_t pos = 0; pos < text.size() && !thai;) thai = is_thai(base::decode_utf8_lossy(text, pos));
  if (!thai) return helvetica_width(text, size);
  auto runs = fonts::shape_text_runs(text);
  if (!runs) return helvetica_width(text, size);
  double width = 0;
  for (const auto& run : *runs) {
    if (const auto* plain = std::get_if<fonts::PlainRun>(&run)) {
      width += helvetica_width(plain->text, size);
      continue;
    }
    // No character spacing is added on this path.
    for (const auto& cluster : std::get<std::vector<fonts::ShapedCluster>>(run)) width += cluster.advance * size;
  }
  return width;
}

double widest_shaped_line(std::span<const std::string> lines) {
  double best = 0;
  bool any = false;
  for (const auto& line : lines) {
    // Measured at size 1, so the result is a factor for the font size.
    const double w = measure_shaped_text(line, 1);
    // NaN is skipped because no later width would compare greater than it; with no usable line the
    // result is 0.
    if (std::isnan(w)) continue;
    if (!any || w > best) best = w;
    any = true;
  }
  return best;
}

}  // namespace varnosta::edit
