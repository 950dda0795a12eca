/*
 * Holds the rules of line layout that need no measuring: where a line may break, which lines are
 * justified, which style a space takes and which font size is largest. The functions keep no state
 * between calls and take lines that are already split into characters, apart from the break test,
 * which works on UTF-8 bytes. Only the styling of spaces changes its input, and it returns the
 * sources it replaced.
 */
#include "edit/styled_layout.hpp"

#include "base/utf8.hpp"
#include "fonts/pdf_font.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace varnosta::edit {

namespace {

// Both ends are included, so a single character has `first` equal to `last`.
struct CharRange {
  char32_t first, last;
};

// The {0, 0} entries at the end fill up the array; they match only code 0, which cannot_start_line
// answers before it searches.
constexpr std::array<CharRange, 88> no_start = {{
    {0x21, 0x21},     {0x25, 0x25},     {0x29, 0x29},     {0x2C, 0x2C},     {0x2E, 0x2E},     {0x3A, 0x3B},
    {0x3F, 0x3F},     {0x5D, 0x5D},     {0x7D, 0x7D},     {0xB0, 0xB0},     {0xBB, 0xBB},     {0x2010, 0x2010},
    {0x2013, 0x2013}, {0x2019, 0x2019}, {0x201D, 0x201D}, {0x2030, 0x2030}, {0x203C, 0x203C}, {0x2047, 0x2049},
    {0x2103, 0x2103}, {0x3000, 0x3003}, {0x3005, 0x3006}, {0x3009, 0x3009}, {0x300B, 0x300B}, {0x300D, 0x300D},
    {0x300F, 0x300F}, {0x3011, 0x3011}, {0x3015, 0x3015}, {0x3017, 0x3017}, {0x3019, 0x3019}, {0x301C, 0x301C},
    {0x301E, 0x301F}, {0x303B, 0x303B}, {0x3041, 0x3041}, {0x3043, 0x3043}, {0x3045, 0x3045}, {0x3047, 0x3047},
    {0x3049, 0x3049}, {0x3063, 0x3063}, {0x3083, 0x3083}, {0x3085, 0x3085}, {0x3087, 0x3087}, {0x308E, 0x308E},
    {0x3095, 0x3096}, {0x309B, 0x309E}, {0x30A0, 0x30A1}, {0x30A3, 0x30A3}, {0x30A5, 0x30A5}, {0x30A7, 0x30A7},
    {0x30A9, 0x30A9}, {0x30C3, 0x30C3}, {0x30E3, 0x30E3}, {0x30E5, 0x30E5}, {0x30E7, 0x30E7}, {0x30EE, 0x30EE},
    {0x30F5, 0x30F6}, {0x30FB, 0x30FE}, {0x31F0, 0x31FF}, {0xFF01, 0xFF01}, {0xFF05, 0xFF05}, {0xFF09, 0xFF09},
    {0xFF0C, 0xFF0C}, {0xFF0E, 0xFF0E}, {0xFF1A, 0xFF1B}, {0xFF1F, 0xFF1F}, {0xFF3D, 0xFF3D}, {0xFF5D, 0xFF5E},
    {0xFF60, 0xFF61}, {0xFF63, 0xFF65}, {0xFF67, 0xFF70}, {0xFF9E, 0xFF9F}, {0, 0},           {0, 0},
    {0, 0},           {0, 0},           {0, 0},           {0, 0},           {0, 0},           {0, 0},
    {0, 0},           {0, 0},           {0, 0},           {0, 0},           {0, 0},           {0, 0},
    {0, 0},           {0, 0},           {0, 0},           {0, 0},
}};

constexpr std::array<char32_t, 27> no_end = {0x24,   0x28,   0x5B,   0x7B,   0xA3,   0xA5,   0xAB,
                                             0x2018, 0x201C, 0x20AC, 0x3008, 0x300A, 0x300C, 0x300E,
                                             0x3010, 0x3014, 0x3016, 0x3018, 0x301D, 0xFF04, 0xFF08,
                                             0xFF3B, 0xFF5B, 0xFF5F, 0xFF62, 0xFFE1, 0xFFE5};

bool is_thai_char(char32_t c) { return c >= 0x0E01 && c <= 0x0E5B; }
bool is_thai_following_mark(char32_t c) { return (c >= 0x0E2F && c <= 0x0E3A) || (c >= 0x0E45 && c <= 0x0E4E); }
bool is_thai_leading_vowel(char32_t c) { return c >= 0x0E40 && c <= 0x0E44; }
// UTF-8 continuation bytes have 10 as their top bits: 0xE0 starts a character, 0xB8 does not.
bool is_char_start(unsigned char byte) { return (byte & 0xC0) != 0x80; }

}  // namespace

bool cannot_start_line(char32_t c) {
  if (c == 0) return false;
  return std::any_of(no_start.begin(), no_start.end(), [c](const CharRange& r) { return c >= r.first && c <= r.last; });
}

bool cannot_end_line(char32_t c) { return std::find(no_end.begin(), no_end.end(), c) != no_end.end(); }

// `position` is a byte offset, and a break there must fall between two whole characters. In two
// Thai consonants of three bytes each, offset 3 is allowed and offset 1 is not. This finds no word
// boundaries; it only rules out places where a break would split what belongs together.
bool thai_break_allowed(std::string_view text, std::size_t position) {
  if (position == 0 || position >= text.size()) return false;
  if (!is_char_start(static_cast<unsigned char>(text[position]))) return false;
  std::size_t before = position - 1;
  while (before > 0 && !is_char_start(static_cast<unsigned char>(text[before]))) --before;
  // Decoding moves its offset, so it works on `pos` and leaves `position` for the second
  // character.
  std::size_t pos = before;
  const char32_t a = base::decode_utf8_lossy(text, pos);
  pos = position;
  const char32_t d = base::decode_utf8_lossy(text, pos);
  // One Thai neighbour is enough, so a border between Latin and Thai text can pass.
  if (!is_thai_char(a) && !is_thai_char(d)) return false;
  // A following mark must stay with the character before it, and a leading vowel with the one
  // after it.
  if (is_thai_following_mark(d) || is_thai_leading_vowel(a) || cannot_start_line(d)) return false;
  return !cannot_end_line(a);
}

// A line is stretched only when its alignment is 3, the next line continues it after a soft wrap
// and it has white space to widen. The last line and one before a hard break therefore keep their
// natural width.
std::vector<bool> justified_lines(std::span<const std::vector<StyledChar>> lines,
                                  std::span<const std::uint64_t> hard_paragraphs,
                                  std::span<const std::uint8_t> row_alignments, std::uint8_t alignment,
                                  const std::vector<bool>& soft_wrapped) {
  std::vector<bool> out(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::uint8_t own = alignment;
    // A row alignment of 4, or a line without a row entry, falls back to the common `alignment`.
    if (i < hard_paragraphs.size() && hard_paragraphs[i] < row_alignments.size() &&
        row_alignments[hard_paragraphs[i]] != 4) {
      own = row_alignments[hard_paragraphs[i]];
    }
    if (own != 3 || i + 1 >= lines.size()) continue;
    // Line i + 1 continues line i after a soft wrap.
    const bool soft = i + 1 < soft_wrapped.size() && soft_wrapped[i + 1];
    if (!soft) continue;
    out[i] = std::any_of(lines[i].begin(), lines[i].end(), [](const StyledChar& c) { return base::is_white_space(c.code); });
  }
  return out;
}

// Restyles a space only when its font is known and cannot encode it. The result has the shape of
// `lines`, with the former source where it changed.
std::vector<std::vector<std::optional<std::uint64_t>>> style_spaces_from_neighbours(
    std::vector<std::vector<StyledChar>>& lines, const PageFonts& fonts) {
  std::vector<std::vector<std::optional<std::uint64_t>>> changes;
  changes.reserve(lines.size());
  for (auto& line : lines) {
    std::vector<std::optional<std::uint64_t>> previous(line.size());
    std::vector<std::optional<std::pair<std::uint64_t, std::string>>> following(line.size());
    std::optional<std::pair<std::uint64_t, std::string>> next;
    // The backward pass notes for each space the nearest character after it that is not a space,
    // for spaces that open a line.
    for (std::size_t i = line.size(); i-- > 0;) {
      if (line[i].code == U' ') {
        following[i] = next;
      } else {
        next = std::pair{line[i].source, line[i].font_resource};
      }
    }
    std::optional<std::pair<std::uint64_t, std::string>> latest;
    for (std::size_t i = 0; i < line.size(); ++i) {
      StyledChar& c = line[i];
      if (c.code != U' ') {
        latest = std::pair{c.source, c.font_resource};
        continue;
      }
      const auto font = fonts.find(c.font_resource);
      if (font == fonts.end() || !font->second) continue;
      if (fonts::encode_text_for_font(*font->second, " ")) continue;
      // The character before wins: in "a  b" both spaces take the style of "a", while in " b" the
      // space takes that of "b". A line of spaces alone stays as it is.
      const auto& take = latest ? latest : following[i];
      if (!take) continue;
      // A change of font under the same source leaves the slot empty.
      if (take->first != c.source) previous[i] = c.source;
      c.source = take->first;
      c.font_resource = take->second;
    }
    changes.push_back(std::move(previous));
  }
  return changes;
}

// NaN counts as no size: start NaN with sizes 10 and 12 gives 12, and NaN comes back only when no
// number is found.
double largest_font_size(double start, std::span<const std::uint64_t> indices, std::span<const TextLine> lines,
                         std::span<const StyleRange> ranges) {
  double best = start;
  const auto take = [&](double v) {
    if (std::isnan(v)) return;
    if (std::isnan(best) || v > best) best = v;
  };
  for (std::uint64_t i : indices) {
    // Indices past the last line are passed over.
    if (i < lines.size()) take(lines[i].font_size);
  }
  for (const StyleRange& r : ranges) {
    if (r.font_size) take(*r.font_size);
  }
  return best;
}

}  // namespace varnosta::edit
