/*
 * Measures the text objects of a page and picks out headings by size and weight. measure_page_text
 * replays the page's operators, tracking matrices, font and line moves, and gathers for each text
 * object a histogram of characters by effective size. close_text_object reduces that to one size,
 * a bold flag and counts. classify_text_objects then takes the commonest size as body text and
 * ranks the styles that stand out as H1 to H6, leaving the rest as P.
 */
#include "a11y/text_measure.hpp"

#include "base/checked.hpp"
#include "base/utf8.hpp"
#include "content/operands.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace varnosta::a11y {
namespace {

using content::Matrix;
using pdf::CosDictionary;
using pdf::CosObject;

Matrix translate(double tx, double ty) { return Matrix{1, 0, 0, 1, tx, ty}; }

std::optional<double> first_number(const std::vector<CosObject>& operands) {
  if (operands.empty()) return std::nullopt;
  return content::operand_number(operands.front());
}

// The font of a resource name, through the page's and the edit's caches.
class FontLookup {
 public:
  FontLookup(const pdf::CosDocument& document, const CosDictionary& fonts, FontCache& cache)
      : document_(document), fonts_(fonts), cache_(cache) {}

  // A null font is remembered too, so a name that can't be loaded is tried once per lookup object.
  SharedFont find(const std::string& name) {
    if (auto it = by_name_.find(name); it != by_name_.end()) return it->second;
    SharedFont font = load(name);
    by_name_.emplace(name, font);
    return font;
  }

 private:
  SharedFont load(const std::string& name) {
    const CosObject* value = fonts_.get(name);
    if (value == nullptr) return nullptr;
    const pdf::CosObjectId* ref = value->as_reference();
    // A font reached by reference is cached by object id, so pages sharing the cache load it once.
    // A direct dictionary has no id and is remembered only by name.
    if (ref != nullptr) {
      if (auto it = cache_.by_id.find(*ref); it != cache_.by_id.end()) return it->second;
    }
    if (cache_.loaded >= font_load_limit) return nullptr;
    ++cache_.loaded;
    SharedFont font;
    const pdf::SharedObject resolved = pdf::resolve_object(document_, *value);
    if (const CosDictionary* dict = resolved->dictionary_or_stream_dict()) {
      font = std::make_shared<const fonts::PdfFont>(fonts::load_pdf_font(document_, *dict));
    }
    if (ref != nullptr) cache_.by_id.emplace(*ref, font);
    return font;
  }

  const pdf::CosDocument& document_;
  const CosDictionary& fonts_;
  FontCache& cache_;
  std::map<std::string, SharedFont> by_name_;
};

}  // namespace

std::string_view text_tag_name(TextTag tag) {
  switch (tag) {
    case TextTag::P:
      return "P";
    case TextTag::H1:
      return "H1";
    case TextTag::H2:
      return "H2";
    case TextTag::H3:
      return "H3";
    case TextTag::H4:
      return "H4";
    case TextTag::H5:
      return "H5";
    case TextTag::H6:
      return "H6";
  }
  return "P";
}

// Sizes are counted in half units so that near-equal ones fall together: 11.9 and 12.2 both give
// 24, while 12.25 gives 25. The bounds keep the cast in range, and the negated comparison also
// catches not-a-number, which becomes 0.
std::int64_t size_key(double size) {
  const double twice = std::round(2 * size);
  if (!(twice > -9.2e18)) return twice != twice ? 0 : INT64_MIN;
  if (twice >= 9.2e18) return INT64_MAX;
  return static_cast<std::int64_t>(twice);
}

void measure_shown_text(TextObjectAccumulator& acc, const TextGeometryState& state,
                        std::string_view bytes) {
  if (!state.font || state.invisible) return;
  const std::string text = fonts::decode_font_text(*state.font, bytes);
  std::uint64_t visible = 0;
  bool letters = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    const auto code = static_cast<UChar32>(c);
    if (!u_hasBinaryProperty(code, UCHAR_WHITE_SPACE)) ++visible;
    if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) letters = true;
  }
  // Text of white space alone returns before line_changed is cleared, so a pending line change
  // waits for text that can be seen.
  if (visible == 0) return;
  if (letters) acc.has_letters = true;
  // Segments count lines that hold visible text: the first text gives 1, and later text adds one
  // only after a line change, however many strings share the line.
  if (!acc.seen) {
    acc.seen = true;
    acc.segments = 1;
  } else if (acc.line_changed) {
    acc.segments = base::saturating_add<std::uint64_t>(acc.segments, 1);
  }
  acc.line_changed = false;
  const Matrix& tm = state.text_matrix;
  const Matrix& ctm = state.ctm;
  // The length of the vector (0, 1) after both matrices, times the font size. A font size of 1
  // under a text matrix scaled by 12 and an identity CTM gives 12.
  const double e = std::hypot(tm.c * ctm.a + tm.d * ctm.c, tm.c * ctm.b + tm.d * ctm.d) *
                   state.font_size;
  // The segment is already counted here; an unusable size is left out of the histogram alone.
  if (!std::isfinite(e) || e == 0 || std::fabs(e) > 1000000) return;
  SizeCounts& counts = acc.histogram[size_key(std::fabs(e))];
  counts.characters = base::saturating_add(counts.characters, visible);
  if (state.font->is_bold) counts.bold_characters = base::saturating_add(counts.bold_characters, visible);
}

TextObjectStats close_text_object(const TextObjectAccumulator& acc) {
  if (acc.histogram.empty()) return {};
  auto dominant = acc.histogram.begin();
  std::uint64_t total = 0;
  for (auto it = acc.histogram.begin(); it != acc.histogram.end(); ++it) {
    total = base::saturating_add(total, it->second.characters);
    // Ascending keys: a later entry with as many characters wins the tie.
    if (it->second.characters >= dominant->second.characters) dominant = it;
  }
  TextObjectStats stats;
  stats.size = static_cast<double>(dominant->first) * 0.5;
  stats.characters = total;
  // Bold needs more than half of the characters at the dominant size: 5 of 10 isn't enough, 6 is.
  stats.bold = base::saturating_mul<std::uint64_t>(dominant->second.bold_characters, 2) >
               dominant->second.characters;
  stats.segments = acc.segments;
  stats.has_letters = acc.has_letters;
  return stats;
}

std::vector<TextObjectStats> measure_page_text(const pdf::CosDocument& document,
                                               const PageScan& scan, FontCache& cache) {
  std::vector<TextObjectStats> out;
  out.reserve(scan.text_objects.size());
  FontLookup fonts(document, scan.fonts, cache);
  TextGeometryState state;
  std::vector<TextGeometryState> saved;
  std::uint64_t overflow = 0;
  std::optional<TextObjectAccumulator> acc;
  std::size_t next_span = 0;
  auto line_change = [&] {
    if (acc) acc->line_changed = acc->seen;
  };
  auto show = [&](const CosObject& operand) {
    if (!acc) return;
    if (const pdf::CosString* s = operand.as_string()) measure_shown_text(*acc, state, s->bytes);
  };
  auto next_line = [&] {
    state.line_matrix = content::concat_matrix(translate(0, -state.leading), state.line_matrix);
    state.text_matrix = state.line_matrix;
    line_change();
  };
  for (std::size_t i = 0; i < scan.operations.size(); ++i) {
    // The accumulator opens before the operator is handled and closes after it, so the operators
    // at both ends of a span belong to it. Spans have to come in ascending order, as only the next
    // one is watched.
    if (next_span < scan.text_objects.size() && scan.text_objects[next_span].start == i) {
      acc.emplace();
    }
    const content::ContentOperation& operation = scan.operations[i];
    const std::string_view op = operation.op;
    const auto& operands = operation.operands;
    // Font, size and leading outlive a text object; only the two matrices start afresh.
    if (op == "BT") {
      state.text_matrix = Matrix{};
      state.line_matrix = Matrix{};
    } else if (op == "cm") {
      if (auto m = content::last_operands_as_matrix(operands)) {
        state.ctm = content::concat_matrix(*m, state.ctm);
      }
    } else if (op == "q") {
      // Saves beyond the limit are only counted, and the Q operators use up that count first, so
      // each restore still meets its own save.
      if (saved.size() < saved_state_limit) {
        saved.push_back(state);
      } else {
        overflow = base::saturating_add<std::uint64_t>(overflow, 1);
      }
    } else if (op == "Q") {
      if (overflow > 0) {
        --overflow;
      } else if (!saved.empty()) {
        state = std::move(saved.back());
        saved.pop_back();
      }
    } else if (op == "Td" || op == "TD") {
      if (auto pair = content::read_trailing_number_pair(operands)) {
        const auto [tx, ty] = *pair;
        // After 0 -14 TD the leading is 14, and a following T* moves down by 14 again.
        if (op == "TD") state.leading = -ty;
        state.line_matrix = content::concat_matrix(translate(tx, ty), state.line_matrix);
        state.text_matrix = state.line_matrix;
        if (ty != 0) line_change();
      }
    } else if (op == "Tm") {
      if (auto m = content::last_operands_as_matrix(operands)) {
        // Only the vertical offset is compared, so a jump along the same line doesn't count as a
        // new line.
        const bool moved = m->f != state.line_matrix.f;
        state.text_matrix = *m;
        state.line_matrix = *m;
        if (moved) line_change();
      }
    } else if (op == "T*") {
      next_line();
    } else if (op == "'" || op == "\"") {
      next_line();
      if (!operands.empty()) show(operands.back());
    } else if (op == "Tj") {
      if (!operands.empty()) show(operands.front());
    } else if (op == "TJ") {
      if (!operands.empty()) {
        if (const pdf::CosArray* array = operands.front().as_array()) {
          for (const CosObject& element : *array) show(element);
        }
      }
    } else if (op == "TL") {
      if (auto n = first_number(operands)) state.leading = *n;
    } else if (op == "Tr") {
      const auto mode = first_number(operands);
      // Modes 3 and 7 paint no glyphs. A missing or non-numeric operand makes text count as
      // visible again.
      state.invisible = mode && (*mode == 3 || *mode == 7);
    } else if (op == "Tf") {
      if (operands.size() >= 2) {
        if (auto size = content::operand_number(operands[1])) state.font_size = *size;
      }
      const pdf::CosName* name = operands.empty() ? nullptr : operands.front().as_name();
      // A name that finds nothing clears the font, so later text isn't measured with the previous
      // one.
      state.font = name != nullptr ? fonts.find(name->bytes) : nullptr;
    }
    if (acc && scan.text_objects[next_span].end == i) {
      out.push_back(close_text_object(*acc));
      acc.reset();
      ++next_span;
    }
  }
  return out;
}

std::optional<BodyStyle> body_style(std::span<const TextObjectStats> stats) {
  SizeHistogram histogram;
  for (const TextObjectStats& s : stats) {
    if (s.characters == 0) continue;
    SizeCounts& counts = histogram[size_key(s.size)];
    counts.characters = base::saturating_add(counts.characters, s.characters);
    if (s.bold) counts.bold_characters = base::saturating_add(counts.bold_characters, s.characters);
  }
  std::optional<SizeHistogram::const_iterator> body;
  // Starting at key 1 keeps sizes that round to zero from becoming the body size. Ties go to the
  // larger size.
  for (auto it = histogram.lower_bound(1); it != histogram.end(); ++it) {
    if (!body || it->second.characters >= (*body)->second.characters) body = it;
  }
  if (!body) return std::nullopt;
  const SizeCounts& counts = (*body)->second;
  return BodyStyle{static_cast<double>((*body)->first) * 0.5,
                   base::saturating_mul<std::uint64_t>(counts.bold_characters, 2) > counts.characters};
}

// With a body size of 12, a short text object qualifies from 13.8 up, thus at 14 but not at 13.5.
// If the body isn't bold, bold text of at most two segments qualifies from 10.8, thus at 11.
bool is_heading_candidate(const BodyStyle& body, const TextObjectStats& s) {
  const bool eligible = s.segments >= 1 && s.segments <= 3 && s.characters <= 200 && s.has_letters;
  if (!eligible) return false;
  if (s.size >= 1.15 * body.size) return true;
  return s.bold && s.segments <= 2 && !body.bold && s.size >= 0.9 * body.size;
}

// Larger sizes come first, and bold before regular at the same size. The position after sorting is
// the heading rank, so the sort and the later binary search have to share this order.
bool heading_style_order(const HeadingStyle& a, const HeadingStyle& b) {
  if (a.size_key != b.size_key) return a.size_key > b.size_key;
  return a.bold && !b.bold;
}

std::vector<TextTag> classify_text_objects(std::span<const TextObjectStats> stats) {
  std::vector<TextTag> tags(stats.size(), TextTag::P);
  const std::optional<BodyStyle> body = body_style(stats);
  if (!body) return tags;
  std::vector<bool> heading(stats.size(), false);
  std::vector<HeadingStyle> styles;
  for (std::size_t i = 0; i < stats.size(); ++i) {
    if (!is_heading_candidate(*body, stats[i])) continue;
    heading[i] = true;
    styles.push_back({size_key(stats[i].size), stats[i].bold});
  }
  std::stable_sort(styles.begin(), styles.end(), heading_style_order);
  styles.erase(std::unique(styles.begin(), styles.end()), styles.end());
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < stats.size(); ++i) {
    if (!heading[i]) continue;
    const HeadingStyle style{size_key(stats[i].size), stats[i].bold};
    const auto rank = static_cast<std::uint64_t>(
        std::lower_bound(styles.begin(), styles.end(), style, heading_style_order) - styles.begin());
    // A heading goes at most one level deeper than the one before it, and the first is H1. With
    // styles 18 and 14, the sequence 14, 18, 14 gives H1, H1, H2: the first 14 has rank 1, but
    // previous is still 0. P objects in between don't reset previous.
    const std::uint64_t level = std::min<std::uint64_t>({rank + 1, previous + 1, 6});
    previous = level;
    // Relies on the enumerators H1 to H6 having the values 1 to 6.
    tags[i] = static_cast<TextTag>(level);
  }
  return tags;
}

}  // namespace varnosta::a11y
