/*
 * Lays out text that is to be added to a page: it decides whether the characters can be drawn,
 * fills lines to the width of the box and gives each line its start and baseline. The refusal
 * check comes down to what the standard fonts, the script faces and the planned fallback glyphs
 * cover; the advances of those glyphs go into the style, which the measuring calls read. Each
 * paragraph between line feeds is broken either by clusters (Thai or wide CJK without Arabic or
 * Hebrew) or by words. Both ways append to one list of lines tagged with their paragraph index,
 * and the placement uses that index to find the alignment and to recognise a paragraph's last
 * line.
 */
#include "edit/added/layout.hpp"

#include "base/utf8.hpp"
#include "edit/fallback_fonts.hpp"
#include "edit/line_breaks.hpp"
#include "edit/page_edit_records.hpp"
#include "edit/script_segments.hpp"
#include "edit/text_measure.hpp"
#include "fonts/script_runs.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/text_lines.hpp"
#include "fonts/thai_shaping.hpp"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace varnosta::edit {

namespace {

// The decoder moves `pos` past each character it reads, so the loop needs no step of its own.
std::u32string chars_of(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(base::decode_utf8_lossy(text, pos));
  return out;
}

// Gives at least one view, also for empty text, and a trailing line feed gives an empty last
// paragraph: "a\n" becomes "a" and "". The views point into `text`, which must outlive them.
std::vector<std::string_view> paragraphs_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
}

// Arabic as breaking and drawing count it: the letter mark too.
bool is_arabic_or_mark(char32_t c) { return c == 0x061C || is_arabic_char(c); }

bool has_char(std::string_view text, bool (*test)(char32_t)) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (test(base::decode_utf8_lossy(text, pos))) return true;
  }
  return false;
}

bool face_present(fonts::ShapingScript script) { return fonts::find_bundled_script_face(script).has_value(); }

// Tab is accepted here whether or not it has a WinAnsi code.
bool win_ansi_drawable(char32_t c) { return c == U'\t' || fonts::win_ansi_code(c).has_value(); }

// The refusal of a character that can't be drawn: a Hebrew character while
// no Hebrew face can be had is refused for the missing font, as the drawing
// would refuse it, not as a character of the standard fonts.
std::string refusal_of(char32_t c) {
  if (is_added_hebrew_char(c) && !fonts::script_face(fonts::ShapingScript::Hebrew)) {
    return hebrew_face_error(fonts::ScriptShapingFailure{0}, {}).message;
  }
  return undrawable_char_message(c);
}

// The marks that set the direction of text; the drawing drops them.
bool is_directional_mark(char32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A character that neither the standard fonts nor a script face draws:
// Greek, Cyrillic, CJK, symbols. Control characters stay refused.
bool is_fallback_drawn(char32_t c) {
  // For example, U+03A9 (Greek omega) passes every test and needs a fallback face, while U+00E9
  // has a WinAnsi code and stays with the standard font.
  return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && !win_ansi_drawable(c) && !is_thai_char(c) &&
         !is_arabic_or_mark(c) && !is_added_hebrew_char(c) && !is_directional_mark(c);
}

// Keeps the characters in text order, repeats included, by copying their original bytes. An empty
// result means that no fallback glyphs have to be planned.
std::string fallback_characters(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (is_fallback_drawn(base::decode_utf8_lossy(text, pos))) out.append(text.substr(at, pos - at));
  }
  return out;
}

std::string unavailable_char_message(char32_t c) {
  std::string quoted;
  base::append_utf8(quoted, c);
  return fmt::format("none of the fonts built into this program can draw \"{}\" (U+{:04X})", quoted,
                     static_cast<std::uint32_t>(c));
}

// Right to left when the first strong character outside isolates is of
// class R or AL.
bool paragraph_right_to_left(std::string_view text) {
  // Depth of open isolates. A closing mark without an opener is ignored, and an isolate that is
  // never closed hides the rest of the paragraph from the search.
  int isolates = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c == 0x2066 || c == 0x2067 || c == 0x2068) {
      ++isolates;
      continue;
    }
    if (c == 0x2069) {
      if (isolates > 0) --isolates;
      continue;
    }
    // The upper bound keeps values beyond Unicode away from the ICU lookup.
    if (isolates > 0 || c > 0x10FFFF) continue;
    const auto direction = u_charDirection(static_cast<UChar32>(c));
    // Digits and punctuation decide nothing, so "123" followed by a Hebrew letter reads right to
    // left, and a paragraph without any strong character falls through to left to right.
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC) return true;
    if (direction == U_LEFT_TO_RIGHT) return false;
  }
  return false;
}

// Words separated by white space, filled into lines greedily; runs of white
// space become one space.
void break_words(std::string_view paragraph, double available, const std::function<double(std::string_view)>& width,
                 bool right_to_left, std::size_t index, std::vector<BrokenLine>& out) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t pos = 0; pos < paragraph.size();) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(paragraph, pos);
    if (base::is_white_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      continue;
    }
    word.append(paragraph.substr(at, pos - at));
  }
  if (!word.empty()) words.push_back(std::move(word));
  // A paragraph that is empty or all white space still gives one empty line, so that it keeps its
  // height in the layout.
  if (words.empty()) {
    out.push_back({std::string(), right_to_left, index});
    return;
  }
  // The line with the space and the next word is measured whole, so that
  // a sum of widths does not drift past the box by rounding.
  std::string line = words[0];
  for (std::size_t i = 1; i < words.size(); ++i) {
    // With 100 available, "aa bb" at 90 is kept; if adding "cc" makes 130, "aa bb" is emitted and
    // "cc" opens the next line. A word is not measured on its own, so one wider than the box stays
    // whole and sticks out.
    std::string longer = line + ' ' + words[i];
    if (width(longer) <= available) {
      line = std::move(longer);
      continue;
    }
    out.push_back({std::move(line), right_to_left, index});
    line = words[i];
  }
  out.push_back({std::move(line), right_to_left, index});
}

// The smallest piece that line breaking keeps together. `advance` is in the units of the item's
// size and already includes character spacing.
struct Cluster {
  std::string text;
  double advance = 0;
  std::size_t start = 0;  // byte offset in the paragraph
  bool blank = false;
};

// The paragraph as clusters with their advances: shaped runs from the
// script face, other runs character by character in the standard font or
// the fallback face.
std::optional<std::vector<Cluster>> paragraph_clusters(std::string_view paragraph, const AddedText& item,
                                                       const AddedTextStyle& style) {
  // Only a paragraph with Thai goes through shaping; any other is taken as a single plain run.
  // Where shaping fails the function returns nothing, and the caller falls back to breaking by
  // words.
  auto runs = has_char(paragraph, is_thai_char)
                  ? fonts::shape_text_runs(paragraph)
                  : std::expected<std::vector<fonts::ShapedRun>, fonts::ScriptShapingFailure>(
                        std::vector<fonts::ShapedRun>{fonts::PlainRun{std::string(paragraph)}});
  if (!runs) return std::nullopt;
  std::vector<Cluster> out;
  std::size_t at = 0;
  // Start offsets are the running total of the text lengths added so far. They therefore match the
  // paragraph only while the runs repeat its bytes in order. The blank test and the length are
  // taken before the text is moved away.
  const auto add = [&](std::string text, double advance) {
    Cluster cluster;
    cluster.blank = !text.empty() && base::is_blank(text);
    cluster.start = at;
    at += text.size();
    cluster.text = std::move(text);
    cluster.advance = advance;
    out.push_back(std::move(cluster));
  };
  for (const fonts::ShapedRun& run : *runs) {
    if (const auto* plain = std::get_if<fonts::PlainRun>(&run)) {
      for (std::size_t pos = 0; pos < plain->text.size();) {
        const std::size_t from = pos;
        base::decode_utf8_lossy(plain->text, pos);
        std::string piece = plain->text.substr(from, pos - from);
        std::size_t first = 0;
        const char32_t c = base::decode_utf8_lossy(piece, first);
        // The advances are null when no fallback glyphs were planned, hence the test before the
        // lookup.
        const bool from_face = style.fallback_advances != nullptr && style.fallback_advances->contains(c);
        const double advance =
            from_face ? fallback_text_width(style, piece) : standard_width_with_spacing(style, piece);
        add(std::move(piece), advance);
      }
      continue;
    }
    for (const fonts::ShapedCluster& cluster : std::get<std::vector<fonts::ShapedCluster>>(run)) {
      // Shaped advances are in em, so they are scaled by the size, and character spacing is added
      // once per cluster however many characters it holds: 0.5 em at size 12 with spacing 1 gives
      // 7.
      add(cluster.text, cluster.advance * item.size + item.char_spacing);
    }
  }
  // If the runs don't add up to the paragraph's length, the offsets can't be compared with the
  // break opportunities, so the clusters are given up.
  if (at != paragraph.size()) return std::nullopt;
  return out;
}

void break_clusters(std::string_view paragraph, const std::vector<Cluster>& clusters, double available,
                    std::size_t index, std::vector<BrokenLine>& out) {
  // Byte offsets in the paragraph, compared with `Cluster::start`. An opportunity that falls
  // inside a cluster matches no start and is passed over, so a cluster is never split.
  std::set<std::size_t> opportunities;
  for (std::size_t offset : line_break_opportunities(paragraph)) opportunities.insert(offset);
  // Units: the clusters between two opportunities; white space is a unit
  // of its own.
  std::vector<std::pair<std::size_t, std::size_t>> units;  // cluster ranges
  std::size_t first = 0;
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    // `i > first` is false only for the first cluster, which also keeps `clusters[i - 1]` in
    // range. Testing both neighbours for blanks makes every blank cluster a unit by itself.
    const bool boundary = i > first && (clusters[i].blank || clusters[i - 1].blank ||
                                        opportunities.contains(clusters[i].start));
    if (boundary) {
      units.emplace_back(first, i);
      first = i;
    }
  }
  if (first < clusters.size()) units.emplace_back(first, clusters.size());

  // `visible` tells whether the line holds anything but white space; no line is ended before it
  // does. `first_line` stays true until the paragraph's first line is finished.
  std::string line;
  double line_width = 0;
  bool visible = false;
  bool first_line = true;
  const auto finish = [&] {
    // The direction is fixed to left to right because paragraphs with Arabic or Hebrew are not
    // sent down this path.
    out.push_back({std::move(line), false, index});
    line.clear();
    line_width = 0;
    visible = false;
    first_line = false;
  };
  const auto take = [&](const Cluster& c) {
    // White space at the start of a continued line is dropped, while the paragraph's first line
    // keeps its indent.
    if (!first_line && !visible && line.empty() && c.blank) return;
    line += c.text;
    line_width += c.advance;
    if (!c.blank) visible = true;
  };
  for (const auto& [from, to] : units) {
    // White space counts as nothing when a unit is tested for fit, so a space may hang past the
    // edge. With 100 available, a word of 95 and a space of 10 stay on one line at 105, and the
    // next word then starts a new one.
    double unit_visible = 0;
    for (std::size_t i = from; i < to; ++i) {
      if (!clusters[i].blank) unit_visible += clusters[i].advance;
    }
    if (visible && line_width + unit_visible > available) finish();
    // A unit wider than the whole box is cut between its clusters. Five clusters of 30 in a box of
    // 100 give lines of three and two. A single cluster that is too wide is still placed, since a
    // line with nothing visible is not ended.
    if (unit_visible > available) {
      for (std::size_t i = from; i < to; ++i) {
        if (visible && !clusters[i].blank && line_width + clusters[i].advance > available) finish();
        take(clusters[i]);
      }
      continue;
    }
    for (std::size_t i = from; i < to; ++i) take(clusters[i]);
  }
  finish();
}

}  // namespace

// Leaves out the Arabic letter mark U+061C, which breaking and drawing add through
// `is_arabic_or_mark`. The last range stops at U+FEFC, so the byte order mark U+FEFF isn't taken
// for Arabic.
bool is_arabic_char(char32_t c) {
  return (c >= 0x0600 && c <= 0x06FF && c != 0x061C) || (c >= 0x0750 && c <= 0x077F) ||
         (c >= 0x0870 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC);
}

bool is_added_hebrew_char(char32_t c) { return (c >= 0x0591 && c <= 0x05F4) || (c >= 0xFB1D && c <= 0xFB4F); }

bool is_thai_char(char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }

std::string undrawable_char_message(char32_t c) {
  std::string quoted;
  base::append_utf8(quoted, c);
  return fmt::format(
      "the standard fonts can't draw \"{}\" (U+{:04X}); only Western European characters can be added as text "
      "for now",
      quoted, static_cast<std::uint32_t>(c));
}

// Returns the message to refuse with, or nothing when the text passes. The checks run from missing
// script faces through missing glyphs to fallback planning, and the first failure decides the
// message.
std::optional<std::string> added_text_refusal(const AddedText& item) {
  const std::string_view text = item.text;
  const bool thai = has_char(text, is_thai_char);
  const bool arabic = has_char(text, is_arabic_char);
  const bool hebrew = has_char(text, is_added_hebrew_char);
  if (thai && !face_present(fonts::ShapingScript::Thai)) return fonts::thai_text_error_message(0, text);
  if (arabic && !face_present(fonts::ShapingScript::Arabic)) {
    // The Arabic itself is refused later, by the drawing, with the message
    // that names the missing font.
    for (std::string_view line : paragraphs_of(text)) {
      for (std::size_t pos = 0; pos < line.size();) {
        const char32_t c = base::decode_utf8_lossy(line, pos);
        const bool drawable = is_arabic_char(c) || win_ansi_drawable(c) ||
                              (is_thai_char(c) && fonts::thai_face_has_glyph(c));
        if (!drawable) return refusal_of(c);
      }
    }
    return std::nullopt;
  }
  // Thai is checked against its face here and kept out of `rest`, because the WinAnsi check
  // further down would refuse it.
  std::u32string rest;
  for (char32_t c : chars_of(text)) {
    if (!is_thai_char(c)) {
      rest.push_back(c);
    } else if (!fonts::thai_face_has_glyph(c)) {
      return undrawable_char_message(c);
    }
  }
  for (char32_t c : rest) {
    if ((is_arabic_char(c) && !fonts::arabic_face_has_glyph(c)) ||
        (is_added_hebrew_char(c) && !fonts::hebrew_face_has_glyph(c))) {
      return refusal_of(c);
    }
  }
  // What no standard font and no script face draws, a fallback face
  // must.
  auto fallback = added_fallback_glyphs(item);
  if (!fallback) return std::move(fallback.error());
  const AddedTextStyle style = added_text_style(item, *fallback);
  if (arabic || hebrew) {
    // What the shaping leaves to the standard font must be WinAnsi.
    for (const BrokenLine& line : break_text_lines(item, style)) {
      auto segments = shape_script_segments(style, line.text, line.right_to_left);
      if (!segments) continue;  // the drawing refuses it with its own message
      for (const ScriptSegment& segment : segments->segments) {
        if (const auto* plain = std::get_if<std::string>(&segment)) {
          if (auto c = fonts::first_non_win_ansi_char_in_line(*plain)) return undrawable_char_message(*c);
        }
      }
    }
    return std::nullopt;
  }
  // Without Arabic or Hebrew no shaping is needed to know what is left for the standard font: it
  // is everything but Thai and the characters with a fallback advance.
  std::string remaining;
  for (char32_t c : rest) {
    if (!style.fallback_advances || !style.fallback_advances->contains(c)) base::append_utf8(remaining, c);
  }
  // Splitting at line feeds keeps the feeds themselves out of the WinAnsi check.
  for (std::string_view line : paragraphs_of(remaining)) {
    if (auto c = fonts::first_non_win_ansi_char_in_line(line)) return undrawable_char_message(*c);
  }
  return std::nullopt;
}

// Has three outcomes: an empty optional when no character needs a fallback face, the plans when
// all of them are covered, and otherwise a message to show, which names the first character that
// can't be drawn.
std::expected<std::optional<std::vector<FallbackGlyphPlan>>, std::string> added_fallback_glyphs(
    const AddedText& item) {
  const std::string text = fallback_characters(item.text);
  if (text.empty()) return std::nullopt;
  // A build without fallback faces draws Latin text only.
  if (fonts::bundled_face_list(false).empty()) {
    std::size_t pos = 0;
    return std::unexpected(undrawable_char_message(base::decode_utf8_lossy(text, pos)));
  }
  auto plans = plan_fallback_glyphs(text, static_cast<std::uint8_t>(item.family), item.bold,
                                    max_fallback_glyphs_per_font,
                                    [](std::span<const char32_t> missing) { return unavailable_char_message(missing.front()); });
  if (!plans) return std::unexpected(std::move(plans.error().message));
  return std::move(*plans);
}

AddedTextStyle added_text_style(const AddedText& item, const std::optional<std::vector<FallbackGlyphPlan>>& fallback) {
  AddedTextStyle style;
  style.font_size = item.size;
  style.char_spacing = item.char_spacing;
  style.bold = item.bold;
  style.italic = item.italic;
  style.family = static_cast<std::uint8_t>(item.family);
  // `fallback_advances` stays null when there are no plans; readers of the style test for that.
  if (fallback) {
    auto advances = std::make_shared<std::map<char32_t, double>>();
    for (const FallbackGlyphPlan& plan : *fallback) {
      for (const FallbackGlyph& glyph : plan.glyphs) (*advances)[glyph.character] = glyph.advance;
    }
    style.fallback_advances = std::move(advances);
  }
  return style;
}

// A failed plan is treated as no fallback at all, so layout still gets a style; the error itself
// is reported by `added_text_refusal`. The glyphs are planned anew on each call, so callers that
// already hold a style should pass it on.
AddedTextStyle added_text_style(const AddedText& item) {
  auto fallback = added_fallback_glyphs(item);
  return added_text_style(item, fallback ? *fallback : std::nullopt);
}

// Decides which measure fits a line: text for which this is false is measured in the standard font
// alone.
bool draws_shaped(std::string_view text) {
  return has_char(text, is_thai_char) || has_char(text, is_arabic_or_mark) || has_char(text, is_added_hebrew_char) ||
         has_char(text, is_fallback_drawn);
}

double added_line_width(const AddedText& item, const BrokenLine& line) {
  const AddedTextStyle style = added_text_style(item);
  if (!draws_shaped(line.text)) return standard_width_with_spacing(style, line.text);
  return shaped_line_width(style, line.text, line.right_to_left);
}

std::vector<BrokenLine> break_text_lines(const AddedText& item) { return break_text_lines(item, added_text_style(item)); }

std::vector<BrokenLine> break_text_lines(const AddedText& item, const AddedTextStyle& style) {
  // The corners may come in either order, and the width is never taken as less than the font size:
  // a box from x 50 to 40 with size 12 is filled as if 12 wide.
  const double available = std::max(std::fabs(item.rect[2] - item.rect[0]), item.size);
  std::vector<BrokenLine> out;
  std::size_t index = 0;
  for (std::string_view paragraph : paragraphs_of(item.text)) {
    const bool thai = has_char(paragraph, is_thai_char);
    const bool bidi = has_char(paragraph, is_arabic_or_mark) || has_char(paragraph, is_added_hebrew_char);
    // Thai and CJK break between words that no space separates.
    const bool wide = has_char(paragraph, is_wide_cjk_char);
    // Cluster breaking produces left-to-right lines only, so a paragraph that mixes Thai or CJK
    // with Arabic or Hebrew goes to the word breaker. A paragraph whose clusters can't be built
    // also falls through to it.
    if ((thai || wide) && !bidi) {
      if (auto clusters = paragraph_clusters(paragraph, item, style)) {
        break_clusters(paragraph, *clusters, available, index, out);
        // The index must advance on both paths, once per paragraph, because it selects the entry
        // in `item.aligns`.
        ++index;
        continue;
      }
    }
    if (thai || bidi || has_char(paragraph, is_fallback_drawn)) {
      const bool rtl = bidi && paragraph_right_to_left(paragraph);
      break_words(
          paragraph, available,
          [&](std::string_view piece) { return shaped_line_width(style, piece, rtl); }, rtl, index, out);
    } else {
      break_words(
          paragraph, available, [&](std::string_view piece) { return standard_width_with_spacing(style, piece); },
          false, index, out);
    }
    ++index;
  }
  return out;
}

// The top edge stays where it is and the bottom follows from the number of lines, so the height of
// the item's own rectangle has no effect. Zero lines count as one, which keeps the box from
// collapsing.
std::array<double, 4> laid_out_text_rect(const AddedText& item, std::size_t line_count) {
  const auto& r = item.rect;
  const double top = std::max(r[1], r[3]);
  const double lines = static_cast<double>(std::max<std::size_t>(line_count, 1));
  return {std::min(r[0], r[2]), top - lines * added_line_pitch * item.size, std::max(r[0], r[2]), top};
}

// `i` must be a valid index into all the lines of the item, not just those of one paragraph, since
// the baseline is counted down from the top of the box with it.
LinePlacement line_start_and_spacing(const AddedText& item, std::span<const BrokenLine> lines, std::size_t i,
                                     double width, const std::array<double, 4>& box) {
  const BrokenLine& line = lines[i];
  TextAlign align = item.align;
  // A paragraph's own alignment wins only if the list reaches that far and the value is at most 3;
  // otherwise the item's alignment holds.
  if (line.paragraph < item.aligns.size() && item.aligns[line.paragraph] <= 3) {
    align = static_cast<TextAlign>(item.aligns[line.paragraph]);
  }
  const double left = box[0], right = box[2], top = box[3];
  // Negative when the line is wider than the box. Centring then lets it stick out equally on both
  // sides, and justifying adds no spacing.
  const double slack = right - left - width;
  const auto spaces = static_cast<double>(std::count(line.text.begin(), line.text.end(), ' '));
  LinePlacement placement;
  // The last line of a paragraph is not stretched. For a line that continues, a slack of 30 over 3
  // spaces gives a word spacing of 10.
  const bool continues = i + 1 < lines.size() && lines[i + 1].paragraph == line.paragraph;
  if (align == TextAlign::Justify && spaces > 0 && continues) placement.word_spacing = std::max(slack, 0.0) / spaces;
  switch (align) {
    case TextAlign::Right: placement.x = right - width; break;
    case TextAlign::Centre: placement.x = left + slack * 0.5; break;
    case TextAlign::Justify:
      // `width` doesn't include the added word spacing, so it is subtracted here. In a box from 0
      // to 100, a width of 70 with 3 spaces widened by 10 starts at 0; an unstretched last line of
      // that width starts at 30, against the right edge.
      placement.x = line.right_to_left ? right - width - spaces * placement.word_spacing : left;
      break;
    default: placement.x = left; break;
  }
  placement.baseline = top - (added_line_pitch * static_cast<double>(i) + added_first_baseline) * item.size;
  return placement;
}

}  // namespace varnosta::edit
