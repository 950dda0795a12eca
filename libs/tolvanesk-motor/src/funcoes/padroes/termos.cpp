#include "funcoes/padroes/termos.hpp"

#include "funcoes/texto.hpp"

#include "base/utf8.hpp"
#include "redact/word_matcher.hpp"
#include "render/search_text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>

namespace tolvanesk::motor {

namespace {

using varnosta::render::ExtractedPageText;
using varnosta::render::is_ignorable_char;
using varnosta::render::is_variation_selector;

std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();) out.push_back(base::decode_utf8_lossy(s, pos));
  return out;
}

bool is_combining_diacritic(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

char32_t stroke_base(char32_t c) {
  switch (c) {
    case 0x00F8: return U'o';  // ø
    case 0x00D8: return U'o';
    case 0x0142: return U'l';  // ł
    case 0x0141: return U'l';
    case 0x0111: return U'd';  // đ
    case 0x0110: return U'd';
    case 0x0127: return U'h';  // ħ
    case 0x0126: return U'h';
    case 0x0167: return U't';  // ŧ
    case 0x0166: return U't';
    default: return c;
  }
}

bool is_hyphen(char32_t c) { return c == U'-' || c == 0x2010; }

bool is_letter(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return c >= 0xAA && c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

// The character tests that every glyph's every character goes through,
// answered for ASCII from a table made by the tests themselves.
struct CharClass {
  std::array<bool, 128> ignorable{};
  std::array<bool, 128> variation{};
  std::array<bool, 128> white{};
};

CharClass ascii_classes() {
  CharClass t;
  for (char32_t c = 0; c < 128; ++c) {
    t.ignorable[c] = is_ignorable_char(c);
    t.variation[c] = is_variation_selector(c);
    t.white[c] = is_white_space(c);
  }
  return t;
}

const CharClass ascii = ascii_classes();

bool ignorable(char32_t c) { return c < 128 ? ascii.ignorable[c] : is_ignorable_char(c); }
bool variation(char32_t c) { return c < 128 ? ascii.variation[c] : is_variation_selector(c); }
bool white(char32_t c) { return c < 128 ? ascii.white[c] : is_white_space(c); }

std::optional<char32_t> last_visible(std::u32string_view s) {
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    if (!ignorable(*it)) return *it;
  }
  return std::nullopt;
}

std::optional<char32_t> first_visible(std::u32string_view s) {
  for (char32_t c : s) {
    if (!ignorable(c)) return c;
  }
  return std::nullopt;
}

// The page as the matcher reads it: folded glyph texts, lines and flags.
struct PageView {
  const ExtractedPageText& page;
  std::size_t n = 0;  // glyphs that have a line id and a flag
  // The folded texts of the glyphs one after another, glyph i's from
  // starts[i] to starts[i + 1].
  std::u32string chars;
  std::vector<std::size_t> starts;

  // Glyphs that drew nothing but an accent, which folding took away.
  std::vector<std::uint8_t> accent_only;  // one flag a glyph
  // Glyphs whose folded text is white space only (ignorable characters
  // aside), told once a glyph: the readings of the page ask it again and
  // again.
  std::vector<std::uint8_t> white_only;

  PageView(const ExtractedPageText& p, bool ignore_accents) : page(p) {
    n = std::min({p.spans.size(), p.line_ids.size(), p.space_before.size()});
    starts.reserve(n + 1);
    chars.reserve(n + n / 4);
    accent_only.assign(n, 0);
    white_only.assign(n, 0);
    // A page draws few different glyph texts: the one-byte ones are folded
    // once each.
    struct Folded {
      bool done = false;
      bool accent_only = false;
      bool white_only = false;
      std::u32string text;
    };
    std::array<Folded, 256> by_byte;
    const auto fold = [&](std::string_view text, Folded& out) {
      out.text = decode(varnosta::render::fold_for_search(text));
      out.accent_only = false;
      if (ignore_accents) {
        std::u32string plain = fold_accents(out.text);
        out.accent_only = plain.empty() && !out.text.empty();
        out.text = std::move(plain);
      }
      out.white_only = !out.text.empty() && std::all_of(out.text.begin(), out.text.end(), [](char32_t c) {
        return ignorable(c) || white(c);
      });
      out.done = true;
    };
    Folded other;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& text = p.spans[i].text;
      Folded* f = &other;
      if (text.size() == 1) {
        f = &by_byte[static_cast<unsigned char>(text[0])];
        if (!f->done) fold(text, *f);
      } else {
        fold(text, other);
      }
      starts.push_back(chars.size());
      chars += f->text;
      accent_only[i] = f->accent_only;
      white_only[i] = f->white_only;
    }
    starts.push_back(chars.size());
  }
  std::u32string_view folded(std::size_t i) const {
    return std::u32string_view(chars.data() + starts[i], starts[i + 1] - starts[i]);
  }
  std::uint32_t line(std::size_t i) const { return page.line_ids[i]; }
  bool space_before(std::size_t i) const { return page.space_before[i] != 0; }
};

bool hyphen_join_flag(const PageView& v, std::size_t i) {
  const std::u32string_view g = v.folded(i);
  // The last visible character and the one before it, within the glyph.
  std::size_t k = g.size();
  while (k > 0 && ignorable(g[k - 1])) --k;
  if (k == 0 || !is_hyphen(g[k - 1])) return false;
  std::size_t j = k - 1;
  while (j > 0 && ignorable(g[j - 1])) --j;
  std::optional<char32_t> before;
  if (j > 0) {
    before = g[j - 1];
  } else if (i > 0 && !v.space_before(i) && v.line(i - 1) == v.line(i)) {
    before = last_visible(v.folded(i - 1));
  }
  if (!before || !is_letter(*before)) return false;
  if (i + 1 >= v.n || v.line(i + 1) == v.line(i)) return false;
  const std::optional<char32_t> next = first_visible(v.folded(i + 1));
  return next && is_letter(*next);
}

// One flag a glyph: a line-end hyphen that may join the word it splits.
std::vector<std::uint8_t> hyphen_join_flags(const PageView& v, bool& any) {
  std::vector<std::uint8_t> join(v.n, 0);
  any = false;
  for (std::size_t i = 0; i < v.n; ++i) {
    join[i] = hyphen_join_flag(v, i);
    any = any || join[i];
  }
  return join;
}

struct Point {
  double x = 0, y = 0;
};

Point centre(const varnosta::render::TextSpan& s) {
  return {(double{s.quad[0]} + s.quad[2] + s.quad[4] + s.quad[6]) / 4.0,
          (double{s.quad[1]} + s.quad[3] + s.quad[5] + s.quad[7]) / 4.0};
}

Point direction(const varnosta::render::TextSpan& s) {
  const double dx = double{s.quad[2]} - s.quad[0];
  const double dy = double{s.quad[3]} - s.quad[1];
  const double len = std::hypot(dx, dy);
  if (!(len > 0) || !std::isfinite(len)) return {1, 0};
  return {dx / len, dy / len};
}

bool visible_glyph(const PageView& v, std::size_t i) {
  const std::u32string_view g = v.folded(i);
  return std::any_of(g.begin(), g.end(), [](char32_t c) { return !ignorable(c) && !variation(c); });
}

// Whether the line that glyph j starts continues the previous one without a
// space: both sides wide, and the new line sits right below in the same
// direction.
bool wide_continuation(const PageView& v, std::size_t j, std::optional<char32_t> last_appended) {
  if (j == 0 || !last_appended || !is_wide_char(*last_appended)) return false;
  std::optional<char32_t> first_new;
  for (std::size_t i = j; i < v.n && v.line(i) == v.line(j) && !first_new; ++i) first_new = first_visible(v.folded(i));
  if (!first_new || !is_wide_char(*first_new)) return false;
  // P: the last visible glyph of the previous line; N: the first of the new.
  std::optional<std::size_t> p;
  for (std::size_t i = j; i-- > 0 && v.line(i) == v.line(j - 1);) {
    if (visible_glyph(v, i)) {
      p = i;
      break;
    }
  }
  std::optional<std::size_t> nn;
  for (std::size_t i = j; i < v.n && v.line(i) == v.line(j); ++i) {
    if (visible_glyph(v, i)) {
      nn = i;
      break;
    }
  }
  if (!p || !nn) return false;
  const auto& gp = v.page.spans[*p];
  const auto& gn = v.page.spans[*nn];
  const Point dp = direction(gp), dn = direction(gn);
  if (!(dp.x * dn.x + dp.y * dn.y > 0.99)) return false;
  const double h = std::hypot(double{gp.quad[6]} - gp.quad[0], double{gp.quad[7]} - gp.quad[1]);
  const Point cp = centre(gp), cn = centre(gn);
  const Point c{cn.x - cp.x, cn.y - cp.y};
  const double along = c.x * dp.x + c.y * dp.y;
  const double across = c.y * dp.x - c.x * dp.y;
  return along < 0.5 * h && 0.5 * h < across && across <= 3 * h;
}

bool is_letter_or_digit(char32_t c) {
  return is_letter(c) || (c <= 0x10FFFF && u_isdigit(static_cast<UChar32>(c)));
}

// A glyph that draws letters only (a ligature draws several).
bool letters_glyph(const PageView& v, std::size_t i) {
  bool any = false;
  for (const char32_t c : v.folded(i)) {
    if (ignorable(c)) continue;
    if (!is_letter_or_digit(c)) return false;
    any = true;
  }
  return any;
}

bool white_glyph(const PageView& v, std::size_t i) { return v.white_only[i] != 0; }

// Each glyph's direction along its quad's base and its height in ems (a
// glyph's quad being `height_em` ems tall), worked out once a page: the
// gaps between neighbours ask for both of a glyph twice or more.
struct GlyphFrames {
  std::vector<Point> axis;
  std::vector<double> size;

  GlyphFrames(const PageView& v, double height_em) {
    axis.reserve(v.n);
    size.reserve(v.n);
    for (std::size_t i = 0; i < v.n; ++i) {
      const auto& q = v.page.spans[i].quad;
      const double dx = double{q[2]} - q[0], dy = double{q[3]} - q[1];
      const double length = std::sqrt(dx * dx + dy * dy);
      axis.push_back(length > 0 ? Point{dx / length, dy / length} : Point{1, 0});
      const double hx = double{q[6]} - q[0], hy = double{q[7]} - q[1];
      size.push_back(std::sqrt(hx * hx + hy * hy) / height_em);
    }
  }
};

// The gap from glyph i - 1's right edge to glyph i's left edge along the
// first one's direction, in ems of the smaller of the two; none at a line's
// start or where the two do not run the same way.
std::optional<double> gap_before(const PageView& v, const GlyphFrames& frames, std::size_t i) {
  if (i == 0 || i >= v.n || v.line(i - 1) != v.line(i)) return std::nullopt;
  const auto& a = v.page.spans[i - 1].quad;
  const auto& b = v.page.spans[i].quad;
  const Point da = frames.axis[i - 1], db = frames.axis[i];
  if (!(da.x * db.x + da.y * db.y > 0.99)) return std::nullopt;
  const double size = std::min(frames.size[i - 1], frames.size[i]);
  const double gap = (double{b[0]} - a[2]) * da.x + (double{b[1]} - a[3]) * da.y;
  if (!(size > 0) || !std::isfinite(size) || !std::isfinite(gap)) return std::nullopt;
  return gap / size;
}

// Glyph i's width along its direction, in ems of its own size.
double width_em(const PageView& v, std::size_t i, double height_em) {
  const auto& q = v.page.spans[i].quad;
  const double w = std::hypot(double{q[2]} - q[0], double{q[3]} - q[1]);
  const double h = std::hypot(double{q[6]} - q[0], double{q[7]} - q[1]) / height_em;
  return h > 0 && std::isfinite(w / h) ? w / h : 0.0;
}

// One flag a glyph: the space before it is read as none, it and the glyph
// before being letters set apart one by one, which the readers that lay out
// lines read as one word. Empty when no glyph is.
std::vector<std::uint8_t> spaced_letter_flags(const PageView& v, const GlyphFrames& frames,
                                              double height_em, bool& any) {
  any = false;
  // Most pages have no two letters apart one by one: they are told so from
  // the glyphs around their word spaces alone, as the whole reading below
  // tells which glyphs stand alone.
  const auto parted = [&](std::size_t i) {
    if (i == 0 || i >= v.n || v.line(i - 1) != v.line(i) || white_glyph(v, i - 1) ||
        white_glyph(v, i))
      return true;
    const std::optional<double> g = gap_before(v, frames, i);
    return !g || !(*g <= varnosta::redact::reader_word_break_em);
  };
  const auto lone = [&](std::size_t i) {
    return letters_glyph(v, i) && parted(i) && parted(i + 1);
  };
  bool candidate = false;
  for (std::size_t k = 1; k < v.n && !candidate; ++k) {
    candidate = v.line(k - 1) == v.line(k) &&
                ((v.space_before(k) && lone(k - 1) && lone(k)) ||
                 // a letter, a space glyph and a letter
                 (k >= 2 && white_glyph(v, k - 1) && v.line(k - 2) == v.line(k) &&
                  letters_glyph(v, k - 2) && letters_glyph(v, k)));
  }
  if (!candidate) return {};
  std::vector<varnosta::redact::LineGlyph> line(v.n);
  for (std::size_t i = 0; i < v.n; ++i) {
    line[i].letters = letters_glyph(v, i);
    line[i].white = white_glyph(v, i);
    line[i].gap_before = gap_before(v, frames, i);
    line[i].width = width_em(v, i, height_em);
  }
  std::vector<std::uint8_t> join = varnosta::redact::spaced_letter_joins(line);
  for (std::size_t i = 0; i < v.n; ++i) {
    // A join reads as one word letters that a space flag or a space glyph
    // parts; letters that touch are one word in every mode already.
    join[i] = join[i] && (v.space_before(i) || line[i].white || (i > 0 && line[i - 1].white));
    any = any || join[i];
  }
  return join;
}

// One flag a glyph: the readers that lay out lines end a word before it,
// the two glyphs being apart by a tenth of an em or more (as a kerning
// number of -100 leaves them), where the page's text has no space.
// Empty when no glyph is.
std::vector<std::uint8_t> reader_word_breaks(const PageView& v, const GlyphFrames& frames,
                                             bool& any) {
  // A gap measured at a tenth of an em may come out a hair narrower.
  constexpr double word_break = varnosta::redact::reader_word_break_em - 0.0025;
  any = false;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 1; i < v.n; ++i) {
    if (v.space_before(i) || v.line(i - 1) != v.line(i)) continue;
    const std::optional<double> g = gap_before(v, frames, i);
    if (!g || !(*g >= word_break) || white_glyph(v, i) || white_glyph(v, i - 1)) continue;
    if (out.empty()) out.assign(v.n, 0);
    out[i] = 1;
    any = true;
  }
  return out;
}

struct Find {
  GlyphRange range;
  int mode;
};

// Knuth-Morris-Pratt over the characters of a mode's text as they are made;
// after a find the search restarts right after it. The glyphs that own the
// last characters are kept in a ring as long as the term, where a find's
// first glyph is the oldest.
class TermMatcher {
 public:
  TermMatcher(const std::u32string& term, int mode, std::vector<Find>& out)
      : term_(term), mode_(mode), out_(out), fail_(term.size(), 0), owners_(term.size(), 0) {
    for (std::size_t i = 1, k = 0; i < term_.size(); ++i) {
      while (k > 0 && term_[i] != term_[k]) k = fail_[k - 1];
      if (term_[i] == term_[k]) ++k;
      fail_[i] = k;
    }
  }
  void push(char32_t c, std::size_t owner) {
    owners_[at_] = owner;
    if (++at_ == owners_.size()) at_ = 0;
    while (k_ > 0 && c != term_[k_]) k_ = fail_[k_ - 1];
    if (c == term_[k_]) ++k_;
    if (k_ == term_.size()) {
      out_.push_back({{owners_[at_], owner + 1}, mode_});
      k_ = 0;
    }
  }

 private:
  const std::u32string& term_;
  int mode_;
  std::vector<Find>& out_;
  std::vector<std::size_t> fail_;
  std::vector<std::size_t> owners_;
  std::size_t at_ = 0;
  std::size_t k_ = 0;
};

// What one mode has given its matcher so far.
struct ModeText {
  TermMatcher matcher;
  bool any = false;                       // a character was given
  bool last_space = false;                // the last one given was a space
  std::optional<char32_t> last_appended;  // variation selectors never count

  void push(char32_t c, std::size_t owner) {
    matcher.push(c, owner);
    any = true;
    last_space = c == U' ';
    if (!variation(c)) last_appended = c;
  }
  // push for a character that is not white space, `counts` telling whether
  // it is no variation selector.
  void push_visible(char32_t c, std::size_t owner, bool counts) {
    matcher.push(c, owner);
    any = true;
    last_space = false;
    if (counts) last_appended = c;
  }
};

constexpr int mode_count = 5;

// The page's text in the listed modes (0 as drawn, 1 with line-end hyphens
// taken out of words they split, 2 with the hyphens kept and the words
// joined, 3 with letters spaced apart one by one read as words, 4 with a
// space wherever the readers that lay out lines end a word), each
// character given to each mode's matcher with the glyph that owns it, the
// finds of mode m going to finds[m]. The modes differ only at the glyphs
// `join`, `spaced` or `parted` flag and the line breaks after them; the
// page is walked once for all of them, each mode with its own text so far.
void find_in_modes(const PageView& v, std::span<const int> modes,
                   const std::vector<std::uint8_t>& join, const std::vector<std::uint8_t>& spaced,
                   const std::vector<std::uint8_t>& parted, const std::u32string& term,
                   std::array<std::vector<Find>, mode_count>& finds) {
  std::vector<ModeText> texts;
  texts.reserve(modes.size());
  for (const int m : modes)
    texts.push_back(ModeText{TermMatcher(term, m, finds[static_cast<std::size_t>(m)])});
  for (std::size_t j = 0; j < v.n; ++j) {
    const bool new_line = j > 0 && v.line(j) != v.line(j - 1);
    bool soft_hyphen = false;
    if (new_line) {
      for (std::size_t i = j; i-- > 0 && v.line(i) == v.line(j - 1);) {
        if (const std::u32string_view g = v.folded(i); !g.empty()) {
          soft_hyphen = g.back() == 0x00AD;
          break;
        }
      }
    }
    const bool flagged = j > 0 && v.space_before(j);
    // Most glyphs follow the one before on its line with no space flagged:
    // no mode puts a space before them.
    const bool may_space = new_line || flagged || (!parted.empty() && parted[j]);
    for (std::size_t at = 0; may_space && at < modes.size(); ++at) {
      const int m = modes[at];
      ModeText& t = texts[at];
      bool space = false;
      if (new_line) {
        const bool wide = wide_continuation(v, j, t.last_appended);
        space = !(soft_hyphen || wide || ((m == 1 || m == 2) && join[j - 1]));
      }
      if (flagged && !(m == 3 && spaced[j])) space = true;
      if (m == 4 && parted[j]) space = true;
      if (space && t.any && !t.last_space) t.push(U' ', j);
    }
    const std::u32string_view g = v.folded(j);
    // Mode 1 leaves out the last visible character of a joined glyph.
    std::size_t skip = g.size();
    if (!join.empty() && join[j]) {
      std::size_t k = g.size();
      while (k > 0 && ignorable(g[k - 1])) --k;
      if (k > 0) skip = k - 1;
    }
    for (std::size_t k = 0; k < g.size(); ++k) {
      const char32_t c = g[k];
      if (ignorable(c)) continue;
      if (white(c)) {
        for (std::size_t at = 0; at < modes.size(); ++at) {
          const int m = modes[at];
          if (m == 1 && k == skip) continue;
          // A space glyph between letters read as one word is read as none.
          if (m == 3 && spaced[j]) continue;
          ModeText& t = texts[at];
          if (!t.last_space) t.push(U' ', j);
        }
        continue;
      }
      // Told once for every mode: a character that is not white space.
      const bool counts = !variation(c);
      for (std::size_t at = 0; at < modes.size(); ++at) {
        if (modes[at] == 1 && k == skip) continue;
        texts[at].push_visible(c, j, counts);
      }
    }
  }
}

}  // namespace

bool is_wide_char(char32_t c) {
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range wide[] = {
      {0x2E80, 0x2FFF},   {0x3001, 0x303E},   {0x3041, 0x30FF},   {0x3105, 0x312F},
      {0x3190, 0x31FF},   {0x4E00, 0x9FFF},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
      {0xFE30, 0xFE6F},   {0xFF01, 0xFF0F},   {0xFF1A, 0xFF20},   {0xFF3B, 0xFF40},
      {0xFF5B, 0xFF60},   {0xFF61, 0xFF9F},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FFF},
      {0x1AFF0, 0x1B2FF}, {0x20000, 0x3FFFD},
  };
  for (const Range& r : wide) {
    if (c >= r.lo && c <= r.hi) return true;
  }
  // U+3200..U+4DBF without the parenthesised and circled Hangul.
  return c >= 0x3200 && c <= 0x4DBF && !(c <= 0x321E) && !(c >= 0x3260 && c <= 0x327E);
}

std::u32string fold_accents(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  for (char32_t c : text) {
    c = stroke_base(c);
    if (c < 0xC0 || U_FAILURE(status) || c > 0x10FFFF) {
      if (!is_combining_diacritic(c)) out.push_back(c);
      continue;
    }
    icu::UnicodeString decomposed;
    if (!nfd->getDecomposition(static_cast<UChar32>(c), decomposed)) {
      if (!is_combining_diacritic(c)) out.push_back(c);
      continue;
    }
    for (std::int32_t i = 0; i < decomposed.length();) {
      const UChar32 d = decomposed.char32At(i);
      i += U16_LENGTH(d);
      if (!is_combining_diacritic(static_cast<char32_t>(d))) out.push_back(static_cast<char32_t>(d));
    }
  }
  return out;
}

std::u32string normalise_term(std::string_view term, bool ignore_accents) {
  std::u32string folded = decode(varnosta::render::fold_for_search(term));
  if (ignore_accents) folded = fold_accents(folded);
  std::u32string out;
  bool pending_space = false;
  for (char32_t c : folded) {
    if (is_ignorable_char(c)) continue;
    if (is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(U' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

namespace {

// What the search of every term reads from a page, whatever the term: the
// folded glyphs, the line-end hyphens that may join words, the letters set
// apart one by one, and the modes the page is read in.
struct TermPage {
  PageView v;
  std::vector<std::uint8_t> join;  // one flag a glyph; empty when none joins
  std::vector<std::uint8_t> spaced;
  std::vector<std::uint8_t> parted;
  std::vector<int> modes{0};

  TermPage(const ExtractedPageText& page, bool ignore_accents, double glyph_height_em)
      : v(page, ignore_accents) {
    bool any_join = false;
    join = hyphen_join_flags(v, any_join);
    const double height_em = glyph_height_em > 0 ? glyph_height_em : 1.0;
    const GlyphFrames frames(v, height_em);
    bool any_spaced = false;
    spaced = spaced_letter_flags(v, frames, height_em, any_spaced);
    if (any_join) modes.insert(modes.end(), {1, 2});
    if (any_spaced) modes.push_back(3);
    bool any_parted = false;
    parted = reader_word_breaks(v, frames, any_parted);
    if (any_parted) modes.push_back(4);
    if (!any_join) join.clear();
  }
};

std::vector<GlyphRange> find_normal_term(const std::u32string& t, const TermPage& read) {
  const PageView& v = read.v;
  const std::vector<int>& modes = read.modes;
  // A range that ends on a letter takes the glyphs right after it on its
  // line that drew only that letter's accent.
  const auto with_accents = [&](GlyphRange r) {
    while (r.end < v.n && v.accent_only[r.end] && !v.space_before(r.end) && r.end > 0 &&
           v.line(r.end) == v.line(r.end - 1)) {
      ++r.end;
    }
    return r;
  };
  std::array<std::vector<Find>, mode_count> by_mode;
  find_in_modes(v, modes, read.join, read.spaced, read.parted, t, by_mode);
  // The finds mode after mode, as the ties of the sort below keep them.
  std::vector<Find> finds = std::move(by_mode[0]);
  for (std::size_t m = 1; m < by_mode.size(); ++m)
    finds.insert(finds.end(), by_mode[m].begin(), by_mode[m].end());
  std::vector<GlyphRange> out;
  if (modes.size() == 1) {
    for (const Find& f : finds) out.push_back(with_accents(f.range));
    return out;
  }
  std::stable_sort(finds.begin(), finds.end(), [](const Find& a, const Find& b) {
    return a.range.first != b.range.first ? a.range.first < b.range.first : a.range.end < b.range.end;
  });
  std::array<std::size_t, mode_count> kept_end{};
  for (const Find& f : finds) {
    bool dropped = false;
    for (int m = 0; m < mode_count; ++m) {
      if (m != f.mode && f.range.first < kept_end[static_cast<std::size_t>(m)]) dropped = true;
    }
    if (dropped) continue;
    out.push_back(with_accents(f.range));
    auto& e = kept_end[static_cast<std::size_t>(f.mode)];
    e = std::max(e, f.range.end);
  }
  return out;
}

}  // namespace

std::vector<GlyphRange> find_term(std::string_view term, const ExtractedPageText& page,
                                  bool ignore_accents, double glyph_height_em) {
  const std::string terms[] = {std::string(term)};
  return std::move(find_terms(terms, page, ignore_accents, glyph_height_em).front());
}

std::vector<std::vector<GlyphRange>> find_terms(std::span<const std::string> terms,
                                                const ExtractedPageText& page, bool ignore_accents,
                                                double glyph_height_em) {
  std::vector<std::vector<GlyphRange>> out(terms.size());
  // The page is read once, when the first term that is not empty asks.
  std::optional<TermPage> read;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const std::u32string t = normalise_term(terms[k], ignore_accents);
    if (t.empty()) continue;
    if (!read) read.emplace(page, ignore_accents, glyph_height_em);
    out[k] = find_normal_term(t, *read);
  }
  return out;
}

}  // namespace tolvanesk::motor
