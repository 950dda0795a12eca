/*
 * Measures comment text and breaks it into lines for a given width. wrap_text_in_font splits the
 * text into paragraphs, fills lines word by word and breaks a word that does not fit into
 * clusters, taking its widths from comment_text_width. Text with Thai characters is measured
 * through shaping, other text directly from the standard font. Widths and sizes have to be in the
 * same unit.
 */
#include "annot/comment_text.hpp"

#include "base/utf8.hpp"
#include "fonts/glyph_outline.hpp"
#include "fonts/script_runs.hpp"

#include <algorithm>
#include <variant>

namespace varnosta::annot {
namespace {

bool has_thai(std::string_view text) {
  // The decoder moves pos forward itself, which is why the loop has no step of its own.
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c >= 0x0E00 && c <= 0x0E7F) return true;
  }
  return false;
}

// The Thai vowel and tone marks that stay with the letter before them.
bool joins_previous(char32_t c) {
  // U+0E32 is left out, so that vowel may start a new line, while U+0E33 stays with its letter.
  return c == 0x0E31 || (c >= 0x0E33 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E);
}

bool only_white_space(std::string_view text) { return base::is_blank(text); }

// Paragraphs at LF, CR LF and lone CR; an empty text is one empty paragraph.
std::vector<std::string_view> paragraphs_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      out.push_back(text.substr(start, i - start));
      // Skips the LF of a CR LF pair, so "a\r\nb" gives two paragraphs and not an empty one
      // between them.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  // Text that ends in a line break gets an empty last paragraph here. The views point into the
  // caller's text.
  out.push_back(text.substr(start));
  return out;
}

}  // namespace

double comment_text_width(std::string_view text, fonts::StandardFont font, double size) {
  if (!has_thai(text)) return fonts::standard_text_width(font, text, size);
  auto runs = fonts::shape_text_runs(text);
  // If shaping fails, the plain width stands in, so the caller still gets a number.
  if (!runs) return fonts::standard_text_width(font, text, size);
  double width = 0;
  for (const fonts::ShapedRun& run : *runs) {
    if (const auto* plain = std::get_if<fonts::PlainRun>(&run)) {
      width += fonts::standard_text_width(font, plain->text, size);
    } else {
      for (const fonts::ShapedCluster& cluster : std::get<std::vector<fonts::ShapedCluster>>(run)) {
        // Advances are in units of the font size: 0.5 at size 12 adds 6.
        width += cluster.advance * size;
      }
    }
  }
  return width;
}

// Lines end at LF here, with a CR just before it dropped. A lone CR does not break the line,
// unlike in wrap_text_in_font.
double widest_line_width(std::string_view text, fonts::StandardFont font, double size) {
  double widest = 0;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r' && lf != std::string_view::npos) line.remove_suffix(1);
    widest = std::max(widest, comment_text_width(line, font, size));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return widest;
}

std::vector<std::string> wrap_text_in_font(std::string_view text, fonts::StandardFont font,
                                           double size, double max_width) {
  std::vector<std::string> lines;
  const double space = comment_text_width(" ", font, size);
  for (std::string_view paragraph : paragraphs_of(text)) {
    std::string line;
    double line_width = 0;
    bool empty = true;
    std::size_t start = 0;
    while (true) {
      const std::size_t end = paragraph.find(' ', start);
      const std::string_view word = paragraph.substr(start, end == std::string_view::npos
                                                                ? std::string_view::npos
                                                                : end - start);
      const double w = comment_text_width(word, font, size);
      // With a space of 3, a line of 20 and a word of 15 the candidate is 38, which fits a width
      // of 40 but not 37.
      const double candidate = empty ? w : line_width + space + w;
      if (max_width >= candidate) {
        if (!empty) line.push_back(' ');
        line.append(word);
        line_width = candidate;
        // This flag is not the same as line.empty(): a leading space gives an empty word that
        // counts as placed, so the next word adds the space and the indent survives.
        empty = false;
      } else {
        // A line of nothing but spaces is dropped when the next word does not fit after it.
        if (!only_white_space(line)) lines.push_back(line);
        line.clear();
        line_width = 0;
        empty = true;
        // The word is broken into clusters: each character, with the Thai
        // marks kept on the letter before them.
        std::size_t pos = 0;
        while (pos < word.size()) {
          const std::size_t cluster_start = pos;
          base::decode_utf8_lossy(word, pos);
          while (pos < word.size()) {
            std::size_t next = pos;
            if (!joins_previous(base::decode_utf8_lossy(word, next))) break;
            pos = next;
          }
          const std::string_view cluster = word.substr(cluster_start, pos - cluster_start);
          const double c = comment_text_width(cluster, font, size);
          // The test for empty lets a cluster wider than max_width stand alone on a line, instead
          // of pushing blank lines before it. A word that fits a fresh line stays whole.
          if (!empty && line_width + c > max_width) {
            lines.push_back(line);
            line.clear();
            line_width = 0;
          }
          line.append(cluster);
          line_width += c;
          empty = false;
        }
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    // Each paragraph ends with a push, so an empty one still takes up a line. The rest of a broken
    // word stays in line until here, and following words may join it.
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> wrap_comment_text(std::string_view text, double size, double max_width) {
  return wrap_text_in_font(text, fonts::helvetica, size, max_width);
}

// Only the outer edges of the block count: the first line can raise the ascent above 0.9 and the
// last can deepen the descent past 0.3. The glyph's low edge is negative below the baseline, hence
// the change of sign.
std::pair<double, double> line_block_extent(const std::vector<std::string>& lines) {
  double ascent = 0.9;
  double descent = 0.3;
  if (lines.empty()) return {ascent, descent};
  if (auto first = fonts::thai_glyph_extent(lines.front())) ascent = std::max(ascent, first->second);
  if (auto last = fonts::thai_glyph_extent(lines.back())) descent = std::max(descent, -last->first);
  return {ascent, descent};
}

}  // namespace varnosta::annot
