/*
 * Converts text between the order it is drawn in and the order it is read in, for right-to-left
 * and Indic scripts, and writes replacement text as content operators. logical_text_from_visual
 * shields glyphs that stand for several characters, splits the text into clusters, builds two
 * candidate readings and tests each by running it forward through ICU's bidi algorithm. Most steps
 * rest on the classes of char_direction_class: 0 right-to-left, 1 other letters, 2 digits, 3 the
 * rest. write_fallback_glyphs uses both conversions to fill in ActualText.
 */
#include "edit/logical_order.hpp"

#include "base/utf8.hpp"
#include "content/operands.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/text_string.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace varnosta::edit {

namespace {

std::u32string to_u32(std::string_view text) {
  std::u32string out;
  // A character takes at least one byte, so the byte count is enough room for all of them.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(base::decode_utf8_lossy(text, pos));
  return out;
}

std::string from_u32(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) base::append_utf8(out, c);
  return out;
}

// Takes in the Arabic-Indic and Persian digits as well as the ASCII ones, since all of them run
// left to right within a number.
bool is_ascii_digit_set(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9);
}

bool is_explicit_mark(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

bool is_rtl_char(char32_t c) {
  // The Arabic digits lie inside the first range below, so they have to be ruled out first.
  if (is_ascii_digit_set(c)) return false;
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

bool is_combining_mark(char32_t c) {
  if (c >= 0x0300 && c <= 0x036F) return true;
  if ((c >= 0x0591 && c <= 0x05BD) || c == 0x05BF || c == 0x05C1 || c == 0x05C2 || c == 0x05C4 ||
      c == 0x05C5 || c == 0x05C7 || c == 0xFB1E) {
    return true;
  }
  if ((c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670) return true;
  if (c >= 0x06D6 && c <= 0x06ED) {
    // These five code points in the range are signs that stand on their own or modifier letters,
    // so they start a cluster instead of joining one.
    return c != 0x06DD && c != 0x06DE && c != 0x06E5 && c != 0x06E6 && c != 0x06E9;
  }
  return c >= 0xFE20 && c <= 0xFE2F;
}

// Digits are tested first, then right-to-left characters, because the ranges overlap. Examples:
// U+05D0 gives 0, é gives 1, 5 and U+0663 give 2, a space gives 3.
std::uint8_t char_direction_class(char32_t c) {
  if (is_ascii_digit_set(c)) return 2;
  if (is_rtl_char(c)) return 0;
  if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) return 1;
  if (c >= 0xAA && c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return 1;
  return 3;
}

// Applying it twice gives the character back, which reverse_clusters depends on. Characters
// outside this list are returned unchanged.
char32_t mirror_bracket(char32_t c) {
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

// Compares letters only; digits, spaces and punctuation have no vote. A tie, including text
// without letters, counts as left to right.
bool text_is_mostly_rtl(std::string_view text) {
  std::uint64_t rtl = 0, other = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    // Hebrew and Arabic marks fall in the right-to-left ranges, so without this a pointed letter
    // would count more than once.
    if (is_combining_mark(c)) continue;
    const std::uint8_t cls = char_direction_class(c);
    if (cls == 0 && rtl < UINT64_MAX) ++rtl;
    if (cls == 1 && other < UINT64_MAX) ++other;
  }
  return rtl > other;
}

// Works on bytes, which is sound in UTF-8 because the bytes of longer characters are never ASCII.
// Angle brackets and guillemets are not checked.
bool brackets_balanced(std::string_view text) {
  std::vector<char> stack;
  for (char ch : text) {
    if (ch == '(' || ch == '[' || ch == '{') {
      stack.push_back(ch);
    } else if (ch == ')' || ch == ']' || ch == '}') {
      const char open = ch == ')' ? '(' : (ch == ']' ? '[' : '{');
      if (stack.empty() || stack.back() != open) return false;
      stack.pop_back();
    }
  }
  return stack.empty();
}

// Joins each combining mark to the character before it, so that a reversal cannot move the mark to
// another letter. The class is that of the first character. A mark at the very start has nothing
// to join and becomes a cluster itself.
std::vector<Cluster> split_clusters(std::string_view text) {
  std::vector<Cluster> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (is_combining_mark(c) && !out.empty()) {
      out.back().text.append(text.substr(start, pos - start));
      continue;
    }
    Cluster cl;
    cl.text = std::string(text.substr(start, pos - start));
    cl.cls = char_direction_class(c);
    out.push_back(std::move(cl));
  }
  return out;
}

std::string mirror_cluster(std::string_view cluster) {
  if (cluster.empty()) return {};
  std::size_t pos = 0;
  const char32_t first = base::decode_utf8_lossy(cluster, pos);
  std::string out;
  base::append_utf8(out, mirror_bracket(first));
  out.append(cluster.substr(pos));
  return out;
}

// Reverses the half-open range from begin to end and mirrors its brackets. A range reversed twice
// is back as it was, brackets included; logical_candidate uses this to restore left-to-right runs
// after turning the whole line.
void reverse_clusters(std::vector<Cluster>& clusters, std::size_t begin, std::size_t end) {
  std::reverse(clusters.begin() + static_cast<std::ptrdiff_t>(begin),
               clusters.begin() + static_cast<std::ptrdiff_t>(end));
  for (std::size_t i = begin; i < end; ++i) clusters[i].text = mirror_cluster(clusters[i].text);
}

namespace {

bool is_letter_or_digit(std::uint8_t cls) { return cls == 1 || cls == 2; }

std::string join_clusters(const std::vector<Cluster>& clusters) {
  std::string out;
  for (const auto& c : clusters) out += c.text;
  return out;
}

// The size test limits this to a bare ASCII sign; one that carries a mark does not join digits.
bool is_number_joiner(const Cluster& c) {
  return c.text.size() == 1 && std::string_view("+,-./:").find(c.text[0]) != std::string_view::npos;
}

}  // namespace

// Undoes the display order by guesswork, since one drawn line can have several readings; the two
// variants differ in how far a run reaches across digits. The clusters are taken by value because
// they are reversed in place.
std::string logical_candidate(std::vector<Cluster> clusters, bool rtl_paragraph, bool variant) {
  const std::size_t n = clusters.size();
  if (rtl_paragraph) {
    // Turns the whole line first; the loop then turns the runs of letters and digits back, so that
    // they read left to right again.
    reverse_clusters(clusters, 0, n);
    std::size_t i = 0;
    while (i < n) {
      if (!is_letter_or_digit(clusters[i].cls)) {
        ++i;
        continue;
      }
      std::size_t last = i;  // last letter or digit of the run
      std::size_t j = i + 1;
      while (j < n) {
        const std::uint8_t cls = clusters[j].cls;
        if (cls == 0) break;
        if (is_letter_or_digit(cls)) {
          last = j;
          ++j;
          continue;
        }
        // class 3
        if (!variant) {
          // Without variant, a gap between a letter and a digit ends the run. If abc 12 is drawn
          // in a right-to-left line, the reversal gives 21 cba; this break turns 21 and cba
          // separately and yields 12 abc, while the variant turns them as one run and yields abc
          // 12.
          std::uint8_t before = clusters[last].cls;
          std::size_t k = j + 1;
          while (k < n && clusters[k].cls == 3) ++k;
          if (k < n && is_letter_or_digit(clusters[k].cls) && before != clusters[k].cls) break;
        }
        ++j;
      }
      // Stops at the last letter or digit, so spaces and punctuation after the run keep their
      // place in the right-to-left line.
      reverse_clusters(clusters, i, last + 1);
      i = last + 1;
    }
  } else {
    std::size_t i = 0;
    while (i < n) {
      if (clusters[i].cls != 0) {
        ++i;
        continue;
      }
      std::size_t last = i;
      std::size_t j = i + 1;
      while (j < n) {
        const std::uint8_t cls = clusters[j].cls;
        if (cls == 0) {
          // Passes over the character without extending the run: it is turned only if another
          // right-to-left letter follows. Writing R1 and R2 for such letters, the drawn R2 12 R1
          // is one run for the variant and reads R1 12 R2; without the variant the digits end the
          // run.
          last = j;
        } else if (cls == 3 || (variant && cls == 2)) {
        } else {
          break;
        }
        ++j;
      }
      reverse_clusters(clusters, i, last + 1);
      // Numbers inside the run read left to right again.
      std::size_t k = i;
      while (k <= last) {
        if (clusters[k].cls != 2) {
          ++k;
          continue;
        }
        std::size_t end = k + 1;
        while (end <= last) {
          if (clusters[end].cls == 2) {
            ++end;
          } else if (is_number_joiner(clusters[end]) && end + 1 <= last && clusters[end + 1].cls == 2) {
            ++end;
          } else {
            break;
          }
        }
        reverse_clusters(clusters, k, end);
        k = end;
      }
      i = last + 1;
    }
  }
  return join_clusters(clusters);
}

// Text of mixed direction says little about its line, so the majority in the old text decides,
// provided it has letters. A Hebrew line edited to hold three Hebrew and five Latin letters
// therefore stays right to left. In other cases the new text's own majority decides.
bool edited_text_is_rtl(std::string_view old_text, std::string_view new_text) {
  const auto directions = [](std::string_view text) {
    bool right = false, left = false;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::uint8_t cls = char_direction_class(base::decode_utf8_lossy(text, pos));
      right = right || cls == 0;
      left = left || cls == 1;
    }
    return std::pair{right, left};
  };
  const auto [new_right, new_left] = directions(new_text);
  const auto [old_right, old_left] = directions(old_text);
  if (new_right && new_left && (old_right || old_left)) return text_is_mostly_rtl(old_text);
  return text_is_mostly_rtl(new_text);
}

// Gives the display order of one line of logical text. Explicit direction marks are dropped from
// the result, and right_to_left overrides the direction that is otherwise taken from the letters.
// When ICU fails, the text comes back in logical order without the marks.
std::string bidi_reorder_line(std::string_view text, std::optional<bool> right_to_left) {
  std::u32string cleaned;
  bool any_rtl = false;
  {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const char32_t c = base::decode_utf8_lossy(text, pos);
      if (is_explicit_mark(c)) continue;
      cleaned.push_back(c);
      any_rtl = any_rtl || is_rtl_char(c);
    }
  }
  const std::string cleaned_text = from_u32(cleaned);
  if (!any_rtl) return cleaned_text;
  // UTF-16 for ICU, with the code point index of each unit.
  std::u16string units;
  std::vector<std::size_t> unit_char;
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    char32_t c = cleaned[i];
    // Replaces the value only in the copy for ICU. The output is cut from cleaned, so its length
    // and indexes do not change.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = base::replacement_char;
    if (c > 0xFFFF) {
      // Splits the character into a surrogate pair: U+10800 becomes D802 DC00. Both units map to
      // the same character index, so that run positions from ICU can be turned back into whole
      // characters.
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      unit_char.push_back(i);
      unit_char.push_back(i);
    } else {
      units.push_back(static_cast<char16_t>(c));
      unit_char.push_back(i);
    }
  }
  // ICU takes the length as a 32-bit signed integer.
  if (units.size() > static_cast<std::size_t>(INT32_MAX)) return cleaned_text;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_open(), ubidi_close);
  if (!bidi) return cleaned_text;
  // Level 1 makes the paragraph right to left, level 0 left to right.
  const UBiDiLevel level = right_to_left.value_or(text_is_mostly_rtl(cleaned_text)) ? 1 : 0;
  ubidi_setPara(bidi.get(), units.data(), static_cast<int32_t>(units.size()), level, nullptr, &status);
  if (U_FAILURE(status)) return cleaned_text;
  const int32_t runs = ubidi_countRuns(bidi.get(), &status);
  if (U_FAILURE(status)) return cleaned_text;
  std::string out;
  out.reserve(cleaned_text.size());
  // ICU numbers the visual runs from left to right, so appending them in turn builds the line as
  // it is shown.
  for (int32_t r = 0; r < runs; ++r) {
    int32_t start = 0, length = 0;
    const UBiDiDirection dir = ubidi_getVisualRun(bidi.get(), r, &start, &length);
    if (length <= 0) continue;
    const std::size_t first = unit_char[static_cast<std::size_t>(start)];
    // Looks up the run's last unit and adds one, because the unit after it may not exist.
    const std::size_t last = unit_char[static_cast<std::size_t>(start + length - 1)] + 1;
    const std::string piece = from_u32(std::u32string_view(cleaned).substr(first, last - first));
    if (dir == UBIDI_LTR) {
      out += piece;
    } else {
      std::vector<Cluster> clusters;
      // A character with the combining marks that follow it.
      std::size_t pos = 0;
      while (pos < piece.size()) {
        const std::size_t s = pos;
        const char32_t c = base::decode_utf8_lossy(piece, pos);
        if (is_combining_mark(c) && !clusters.empty()) {
          clusters.back().text.append(piece, s, pos - s);
        } else {
          clusters.push_back({piece.substr(s, pos - s), char_direction_class(c)});
        }
      }
      // Reverses by cluster, which leaves marks behind their letters, and mirrors brackets as the
      // display does.
      reverse_clusters(clusters, 0, clusters.size());
      out += join_clusters(clusters);
    }
  }
  return out;
}

// Returns the indexes of the runs in the order they stand from left to right in a right-to-left
// line. Runs get level 1 for right to left or 2 for left to right, as in the bidi algorithm. For
// levels 1, 2, 2, 1 the result is 3, 1, 2, 0: the left-to-right pair keeps its own order while the
// line is turned.
std::vector<std::size_t> right_to_left_run_order(std::span<const std::string> runs) {
  constexpr int neutral = -1;
  std::vector<int> levels;
  levels.reserve(runs.size());
  for (const std::string& run : runs) {
    int level = neutral;
    // One right-to-left letter settles the run at level 1, even after Latin letters or digits, so
    // the scan can stop there.
    for (std::size_t pos = 0; pos < run.size() && level != 1;) {
      const std::uint8_t cls = char_direction_class(base::decode_utf8_lossy(run, pos));
      if (cls == 0) level = 1;
      else if (cls == 1 || cls == 2) level = 2;
    }
    levels.push_back(level);
  }
  for (std::size_t i = 0; i < levels.size();) {
    if (levels[i] != neutral) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < levels.size() && levels[end] == neutral) ++end;
    // Runs without letters or digits take the level of their neighbours if both sides agree, else
    // the line's level 1. The ends of the line count as level 1.
    const int before = i == 0 ? 1 : levels[i - 1];
    const int after = end == levels.size() ? 1 : levels[end];
    for (std::size_t k = i; k < end; ++k) levels[k] = before == after ? before : 1;
    i = end;
  }
  std::vector<std::size_t> order(runs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Level 2 goes first. No neutral is left by now, so the pass for level 1 reverses the entire
  // list, which turns the left-to-right stretches a second time and restores them.
  for (int level = 2; level >= 1; --level) {
    for (std::size_t i = 0; i < order.size();) {
      if (levels[order[i]] < level) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < order.size() && levels[order[end]] >= level) ++end;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  }
  return order;
}

bool reorders_to(std::string_view candidate, std::string_view visual,
                 std::optional<bool> right_to_left) {
  return bidi_reorder_line(candidate, right_to_left) == visual;
}

namespace {

// The text with the characters of each glyph of right-to-left letters (and
// their marks) in the order they show, right to left: the glyph's own text
// gives them in reading order, and the reordering below turns every
// right-to-left letter round with its line, so the glyph comes out whole.
// Glyphs of other characters are read in the order they give them however
// their line runs, and stay as they are.
std::string glyphs_as_shown(std::string_view text, std::span<const GlyphText> glyphs) {
  // True when the offset falls inside a UTF-8 character. Glyph ranges are byte offsets, and one
  // that would cut a character is skipped.
  const auto continues = [&](std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  const auto right_to_left = [](const Cluster& c) { return c.cls == 0; };
  std::string out;
  std::size_t done = 0;
  for (const GlyphText& g : glyphs) {
    // Ranges must come in rising order: one that starts before the text already copied is ignored,
    // as are empty ones and those past the end.
    if (g.begin < done || g.end <= g.begin || g.end > text.size() || continues(g.begin) || continues(g.end)) {
      continue;
    }
    const std::string_view own = text.substr(g.begin, g.end - g.begin);
    std::size_t first_end = 0;
    // A glyph that starts with a mark puts it on the letter before.
    if (is_combining_mark(base::decode_utf8_lossy(own, first_end))) continue;
    std::vector<Cluster> letters = split_clusters(own);
    // A single letter has no order to change, and a glyph that mixes in other characters is left
    // for hold_mixed_glyphs.
    if (letters.size() < 2 || !std::all_of(letters.begin(), letters.end(), right_to_left)) continue;
    std::reverse(letters.begin(), letters.end());
    // Marks drawn after the glyph sit on it whole: they follow its last
    // letter, which now stands first.
    std::size_t end = g.end;
    // The decoder moves at, but end follows only when the character was a mark, so it stops right
    // behind the last mark. A glyph for letters A and B followed by mark m becomes B, m, A, which
    // the later reversal turns into A, B, m.
    for (std::size_t at = end; at < text.size() && is_combining_mark(base::decode_utf8_lossy(text, at));) end = at;
    letters.front().text.append(text.substr(g.end, end - g.end));
    out.append(text.substr(done, g.begin - done));
    out += join_clusters(letters);
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

// A glyph whose characters are right-to-left letters with others (a
// space, a Latin letter that a writer mapped to the one glyph with them)
// cannot be turned round with its line and come out whole: each such glyph
// is replaced by one letter of its own that the text does not hold, a
// right-to-left one when most of its letters are, else a left-to-right one,
// and its characters are put back in their place once the line is in
// reading order. A glyph that starts with a mark is left as it is (the mark
// goes on the letter before).
struct HeldGlyphs {
  std::string text;
  std::vector<std::pair<char32_t, std::string>> held;

  std::string put_back(std::string_view ordered) const {
    if (held.empty()) return std::string(ordered);
    std::string out;
    for (std::size_t pos = 0; pos < ordered.size();) {
      const std::size_t start = pos;
      const char32_t c = base::decode_utf8_lossy(ordered, pos);
      const auto it = std::find_if(held.begin(), held.end(), [c](const auto& h) { return h.first == c; });
      if (it == held.end()) {
        out.append(ordered.substr(start, pos - start));
      } else {
        out += it->second;
      }
    }
    return out;
  }
};

HeldGlyphs hold_mixed_glyphs(std::string_view text, std::span<const GlyphText> glyphs) {
  const auto continues = [&](std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  // Stand-ins: Samaritan letters read right to left, Latin small capitals
  // left to right.
  constexpr char32_t first_right = 0x0800, last_right = 0x0815, first_left = 0x1D00, last_left = 0x1D2B;
  std::vector<bool> in_text(last_right - first_right + 1 + last_left - first_left + 1);
  const auto slot = [&](char32_t c) -> std::optional<std::size_t> {
    if (c >= first_right && c <= last_right) return c - first_right;
    if (c >= first_left && c <= last_left) return last_right - first_right + 1 + (c - first_left);
    return std::nullopt;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    if (const auto s = slot(base::decode_utf8_lossy(text, pos))) in_text[*s] = true;
  }
  char32_t next_right = first_right, next_left = first_left;
  const auto stand_in = [&](bool right) -> std::optional<char32_t> {
    char32_t& next = right ? next_right : next_left;
    const char32_t last = right ? last_right : last_left;
    while (next <= last && in_text[*slot(next)]) ++next;
    if (next > last) return std::nullopt;
    return next++;
  };
  HeldGlyphs out;
  std::size_t done = 0;
  for (const GlyphText& g : glyphs) {
    if (g.begin < done || g.end <= g.begin || g.end > text.size() || continues(g.begin) || continues(g.end)) {
      continue;
    }
    const std::string_view own = text.substr(g.begin, g.end - g.begin);
    std::size_t right = 0, left = 0, others = 0;
    bool mark_first = false;
    for (std::size_t pos = 0; pos < own.size();) {
      const char32_t c = base::decode_utf8_lossy(own, pos);
      if (is_combining_mark(c)) {
        mark_first = mark_first || (right == 0 && left == 0 && others == 0);
        continue;
      }
      const std::uint8_t cls = char_direction_class(c);
      if (cls == 0) ++right;
      else if (cls == 1 || cls == 2) ++left;
      else ++others;
    }
    if (mark_first || right == 0 || left + others == 0) continue;
    const std::optional<char32_t> c = stand_in(right > left);
    if (!c) break;
    out.text.append(text.substr(done, g.begin - done));
    base::append_utf8(out.text, *c);
    out.held.emplace_back(*c, std::string(own));
    done = g.end;
  }
  out.text.append(text.substr(done));
  return out;
}

}  // namespace

// Recovers the reading order of a line from its drawn order; text without right-to-left characters
// is returned unchanged. A reading that reproduces the drawn line is preferred, and balanced
// brackets decide before the order of the variants does.
std::string logical_text_from_visual(std::string_view text, std::span<const GlyphText> glyphs,
                                     std::optional<bool> right_to_left) {
  bool any = false;
  {
    std::size_t pos = 0;
    while (pos < text.size() && !any) any = is_rtl_char(base::decode_utf8_lossy(text, pos));
  }
  if (!any) return std::string(text);
  const std::string shown = glyphs_as_shown(text, glyphs);
  // The glyph ranges still fit here: glyphs_as_shown only moves bytes about within a glyph and the
  // marks behind it, so the length and the offsets of other glyphs are the same.
  const HeldGlyphs held = hold_mixed_glyphs(shown, glyphs);
  text = held.text;
  const std::vector<Cluster> clusters = split_clusters(text);
  const bool rtl = right_to_left.value_or(text_is_mostly_rtl(text));
  const std::string a = logical_candidate(clusters, rtl, true);
  const std::string b = logical_candidate(clusters, rtl, false);
  const bool va = reorders_to(a, text, right_to_left);
  const bool vb = reorders_to(b, text, right_to_left);
  std::string chosen;
  if (va && brackets_balanced(a)) {
    chosen = a;
  } else if (vb && brackets_balanced(b)) {
    chosen = b;
  } else if (va) {
    chosen = a;
  } else if (vb) {
    chosen = b;
  } else {
    // Neither reading reproduces the line, so the first variant is taken as the best guess.
    chosen = a;
  }
  if (brackets_balanced(chosen)) return held.put_back(chosen);
  // Last try for unbalanced brackets: turn all of them, and keep the result only if it balances. A
  // reading with ) before the word and ( after it is repaired this way.
  std::string mirrored;
  std::size_t pos = 0;
  while (pos < chosen.size()) base::append_utf8(mirrored, mirror_bracket(base::decode_utf8_lossy(chosen, pos)));
  if (brackets_balanced(mirrored)) return held.put_back(mirrored);
  return held.put_back(chosen);
}

namespace {

// Vowel signs that are stored after their consonant but drawn to its left.
bool is_pre_base_vowel(char32_t c) {
  return c == 0x093F || c == 0x09BF || c == 0x09C7 || c == 0x09C8 || c == 0x0A3F || c == 0x0ABF ||
         c == 0x0B3F || (c >= 0x0BC6 && c <= 0x0BC8) || (c >= 0x0D46 && c <= 0x0D48);
}
// Signs such as candrabindu, anusvara and visarga, which move together with the vowel sign they
// follow.
bool is_following_sign(char32_t c) {
  return (c >= 0x0901 && c <= 0x0903) || (c >= 0x0981 && c <= 0x0983) || (c >= 0x0A01 && c <= 0x0A03) ||
         (c >= 0x0A81 && c <= 0x0A83) || (c >= 0x0B01 && c <= 0x0B03);
}
bool is_consonant(char32_t c) {
  return (c >= 0x0915 && c <= 0x0939) || (c >= 0x0958 && c <= 0x095F) || (c >= 0x0978 && c <= 0x097F) ||
         (c >= 0x0995 && c <= 0x09B9) || (c >= 0x09DC && c <= 0x09DF) || (c >= 0x0A15 && c <= 0x0A39) ||
         (c >= 0x0A59 && c <= 0x0A5E) || (c >= 0x0A95 && c <= 0x0AB9) || (c >= 0x0B15 && c <= 0x0B39) ||
         (c >= 0x0B5C && c <= 0x0B5F) || (c >= 0x0B95 && c <= 0x0BB9) || (c >= 0x0C15 && c <= 0x0C39) ||
         (c >= 0x0C58 && c <= 0x0C5A) || (c >= 0x0C95 && c <= 0x0CB9) || c == 0x0CDE ||
         (c >= 0x0D15 && c <= 0x0D3A);
}
bool is_nukta(char32_t c) { return c == 0x093C || c == 0x09BC || c == 0x0A3C || c == 0x0ABC || c == 0x0B3C; }
bool is_virama(char32_t c) {
  return c == 0x094D || c == 0x09CD || c == 0x0A4D || c == 0x0ACD || c == 0x0B4D || c == 0x0BCD ||
         c == 0x0C4D || c == 0x0CCD || c == 0x0D4D;
}
bool is_joiner(char32_t c) { return c == 0x200C || c == 0x200D; }

// The end of the consonant cluster starting at `at`; `at` itself when no
// consonant stands there.
std::size_t cluster_end(const std::u32string& s, std::size_t at) {
  if (at >= s.size() || !is_consonant(s[at])) return at;
  std::size_t i = at + 1;
  if (i < s.size() && is_nukta(s[i])) ++i;
  // Each virama may tie a further consonant to the cluster, with an optional joiner between them.
  // For U+0915 U+094D U+0937 the end is 3, so a vowel sign is moved past the whole conjunct and
  // not into it.
  while (i < s.size() && is_virama(s[i])) {
    std::size_t j = i + 1;
    if (j < s.size() && is_joiner(s[j])) ++j;
    if (j < s.size() && is_consonant(s[j])) {
      ++j;
      if (j < s.size() && is_nukta(s[j])) ++j;
      i = j;
      continue;
    }
    i = j;  // a trailing virama (and its joiner) stays in the cluster
    break;
  }
  return i;
}

}  // namespace

// Moves each pre-base vowel, with the signs after it, behind the consonant cluster it was drawn
// before: U+093F U+0915 becomes U+0915 U+093F. The input must be in drawn order; in logical text
// the vowel would jump to the next letter's cluster, as U+0915 U+093F U+0916 would become U+0915
// U+0916 U+093F.
std::string indic_visual_to_logical(std::string_view text) {
  const std::u32string s = to_u32(text);
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_pre_base_vowel(s[i])) {
      out.push_back(s[i++]);
      continue;
    }
    std::size_t e = i + 1;
    while (e < s.size() && is_following_sign(s[e])) ++e;
    const std::size_t f = cluster_end(s, e);
    if (e < f) {
      out.append(s, e, f - e);
      out.append(s, i, e - i);
      i = f;
    } else {
      // No consonant follows, so the vowel stays where it is and its signs are copied by the next
      // rounds.
      out.push_back(s[i++]);
    }
  }
  return from_u32(out);
}

// The opposite move: a pre-base vowel directly after a cluster goes in front of it, together with
// its signs. U+0915 U+094D U+0937 U+093F becomes U+093F U+0915 U+094D U+0937.
std::string indic_logical_to_visual(std::string_view text) {
  const std::u32string s = to_u32(text);
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_consonant(s[i])) {
      out.push_back(s[i++]);
      continue;
    }
    const std::size_t end = cluster_end(s, i);
    if (end < s.size() && is_pre_base_vowel(s[end])) {
      std::size_t signs = end + 1;
      while (signs < s.size() && is_following_sign(s[signs])) ++signs;
      out.append(s, end, signs - end);
      out.append(s, i, end - i);
      i = signs;
    } else {
      out.append(s, i, end - i);
      i = end;
    }
  }
  return from_u32(out);
}

// Shows the text with one Tj if the font can encode it whole. If that fails, or if spaces are to
// be gaps, the words are shown separately with pen moves between them, and ActualText records the
// reading. A word the font cannot encode fails the whole call.
std::expected<std::vector<content::ContentOperation>, EditError> write_fallback_glyphs(
    const fonts::PdfFont& font, std::string_view text, double font_size, double space_advance,
    double char_spacing, double word_spacing, bool spaces_as_gaps) {
  using content::new_content_operation;
  std::vector<content::ContentOperation> ops;
  if (!spaces_as_gaps || text.find(' ') == std::string_view::npos) {
    if (auto whole = fonts::encode_text_for_font(font, text)) {
      ops.push_back(new_content_operation("Tj", {pdf::CosObject::string(std::move(*whole))}));
      return ops;
    }
  }
  // TJ numbers are thousandths of the font size and are subtracted, so a negative one moves the
  // pen forward. An advance of 0.25 with spacings that sum to 1.2 at size 12 gives -350. A font
  // size of 0 makes the result infinite or NaN, which the check below rejects.
  const double n = -1000.0 * (space_advance + (char_spacing + word_spacing) / font_size);
  if (!std::isfinite(n)) {
    return std::unexpected(EditError::with_message("the source font's space advance is invalid"));
  }
  // Words drawn in the order they are read each carry their own ActualText,
  // so that extractors keep the words apart (the pen's gaps give them their
  // spaces); text drawn in visual order keeps one span for the whole, whose
  // logical order only the whole gives back.
  std::string actual = font.is_legacy_indic ? indic_visual_to_logical(text) : std::string(text);
  actual = logical_text_from_visual(actual);
  const bool per_word = !font.is_legacy_indic && actual == text;
  const auto span = [](std::string_view spoken) {
    pdf::CosDictionary props;
    pdf::dict_set_string(props, "ActualText", pdf::encode_text_string(spoken));
    return new_content_operation("BDC", {pdf::CosObject::name("Span"), pdf::CosObject::dictionary(std::move(props))});
  };
  std::vector<std::string_view> words;
  // Splits at every space, so two spaces in a row give an empty word between them, as do spaces at
  // either end.
  for (std::size_t start = 0;;) {
    const std::size_t space = text.find(' ', start);
    words.push_back(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  bool any_show = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Comes before the test for an empty word, so that each space adds its own gap even where
    // nothing is shown.
    if (i > 0) ops.push_back(new_content_operation("TJ", {pdf::CosObject::array({content::number_operand(n)})}));
    const std::string_view word = words[i];
    if (word.empty()) continue;
    auto encoded = fonts::encode_text_for_font(font, word);
    if (!encoded) return std::unexpected(EditError::with_message("the source font cannot show the replacement text"));
    if (per_word) ops.push_back(span(word));
    ops.push_back(new_content_operation("Tj", {pdf::CosObject::string(std::move(*encoded))}));
    if (per_word) ops.push_back(new_content_operation("EMC", {}));
    any_show = true;
  }
  // Text of spaces alone shows no glyphs and gets no span. Otherwise the opening operator goes in
  // at the front, so that the span takes in the gaps too.
  if (any_show && !per_word) {
    ops.insert(ops.begin(), span(actual));
    ops.push_back(new_content_operation("EMC", {}));
  }
  return ops;
}

}  // namespace varnosta::edit
