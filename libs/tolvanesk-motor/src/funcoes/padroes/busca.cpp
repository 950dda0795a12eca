#include "funcoes/padroes/busca.hpp"

#include "funcoes/paginas_em_ordem.hpp"
#include "funcoes/texto.hpp"

#include "base/utf8.hpp"
#include "render/search_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tolvanesk::motor {

#define MOTOR_TRY_SEARCH(var, expr)                            \
  auto var = (expr);                                           \
  if (!var) return std::unexpected(std::move(var.error()))


namespace {

using varnosta::render::ExtractedPageText;

// The separators that the pattern text turns into plain spaces.
bool is_pattern_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

constexpr PatternKind acceptance_order[] = {PatternKind::Cnpj, PatternKind::Cpf, PatternKind::Email,
                                            PatternKind::Cep,  PatternKind::Rg,  PatternKind::Telefone};

struct Accepted {
  GlyphRange range;
  std::string kind;
};

bool overlaps(const GlyphRange& a, const GlyphRange& b) { return a.first < b.end && b.first < a.end; }

void accept(std::vector<Accepted>& accepted, GlyphRange r, std::string_view kind) {
  for (const Accepted& a : accepted) {
    if (overlaps(a.range, r)) return;
  }
  accepted.push_back({r, std::string(kind)});
}

bool page_has_text(const ExtractedPageText& page) {
  return std::any_of(page.spans.begin(), page.spans.end(),
                     [](const varnosta::render::TextSpan& s) { return !is_blank(s.text); });
}

double round_hundredths(float v) {
  const double d = static_cast<double>(v) * 100.0;
  return std::round(d) / 100.0;
}

}  // namespace

MotorResult<SearchOptions> search_options(const Json& options) {
  SearchOptions out;
  if (const Json* p = member(options, "padroes"); p != nullptr && p->is_array()) {
    for (const Json& e : *p) {
      std::optional<PatternKind> kind;
      if (e.is_string()) kind = pattern_kind_by_name(trim_white_space(e.get_ref<const std::string&>()));
      if (!kind) {
        return std::unexpected(option_error_from_string(fmt::format("padroes: {} não existe", json_text(e))));
      }
      out.patterns.push_back(*kind);
    }
  }
  if (const Json* t = member(options, "termos"); t != nullptr && t->is_array()) {
    for (const Json& e : *t) {
      if (!e.is_string()) continue;
      const std::string_view trimmed = trim_white_space(e.get_ref<const std::string&>());
      if (trimmed.empty()) continue;
      out.terms.emplace_back(trimmed);
      if (out.terms.size() > 500 || count_chars(trimmed) > 200) {
        return std::unexpected(option_error("termos: até 500, de até 200 caracteres"));
      }
    }
  }
  if (const Json* a = member(options, "ignorar_acentos"); a != nullptr && a->is_boolean()) {
    out.ignore_accents = a->get<bool>();
  }
  return out;
}

PatternText build_pattern_text(const ExtractedPageText& page) {
  PatternText t;
  const std::size_t n = page.spans.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      const bool flag = i < page.space_before.size() && page.space_before[i] != 0;
      const bool line_change = i < page.line_ids.size() && page.line_ids[i] != page.line_ids[i - 1];
      if ((flag || line_change) && !t.chars.empty() && t.chars.back() != U' ') {
        t.chars.push_back(U' ');
        t.origin.push_back(-1);
      }
    }
    const std::string& s = page.spans[i].text;
    for (std::size_t pos = 0; pos < s.size();) {
      const char32_t c = base::decode_utf8_lossy(s, pos);
      t.chars.push_back(is_pattern_space(c) ? U' ' : c);
      t.origin.push_back(static_cast<std::int64_t>(i));
    }
  }
  return t;
}

std::optional<GlyphRange> glyph_range_of(const PatternText& text, CharRange range) {
  std::optional<std::int64_t> first, last;
  for (std::size_t i = range.start; i < range.end && i < text.origin.size(); ++i) {
    if (text.origin[i] < 0) continue;
    if (!first) first = text.origin[i];
    last = text.origin[i];
  }
  if (!first) return std::nullopt;
  return GlyphRange{static_cast<std::size_t>(*first), static_cast<std::size_t>(*last) + 1};
}

std::vector<Rect> glyph_range_rectangles(const ExtractedPageText& page, GlyphRange range,
                                         std::span<const Rect> painted) {
  if (painted.empty()) painted = page.painted;
  std::vector<Rect> out;
  const std::size_t limit = std::min(page.spans.size(), page.line_ids.size());
  std::optional<std::size_t> last_extended;
  std::uint32_t last_line = 0;
  bool last_away = false;
  for (std::size_t i = range.first; i < range.end && i < limit; ++i) {
    const Rect& box = page.spans[i].box;
    const Rect& b = i < painted.size() ? painted[i] : box;
    const bool away = b != box;
    const std::uint32_t line = page.line_ids[i];
    if (!out.empty() && last_extended && *last_extended + 1 == i && last_line == line &&
        last_away == away) {
      Rect& r = out.back();
      r[0] = std::fmin(r[0], b[0]);
      r[1] = std::fmin(r[1], b[1]);
      r[2] = std::fmax(r[2], b[2]);
      r[3] = std::fmax(r[3], b[3]);
    } else {
      out.push_back(b);
      last_line = line;
    }
    last_extended = i;
    last_away = away;
  }
  return out;
}

std::vector<Rect> painted_places(const ExtractedPageText& shown, const ExtractedPageText& whole) {
  const std::size_t count = std::min(whole.spans.size(), whole.painted.size());
  // The shown glyphs by the left edge of their boxes.
  std::vector<std::size_t> by_left;
  std::vector<Rect> out;
  bool moved = false;
  for (std::size_t j = 0; j < count; ++j) {
    const Rect& box = whole.spans[j].box;
    const Rect& paints = whole.painted[j];
    if (paints == box) continue;
    if (out.empty()) {
      for (const auto& span : shown.spans) out.push_back(span.box);
      by_left.resize(shown.spans.size());
      for (std::size_t i = 0; i < by_left.size(); ++i) by_left[i] = i;
      std::sort(by_left.begin(), by_left.end(), [&](std::size_t a, std::size_t b) {
        return shown.spans[a].box[0] < shown.spans[b].box[0];
      });
    }
    const float x = (box[0] + box[2]) / 2;
    const float y = (box[1] + box[3]) / 2;
    // Boxes left of the middle, the nearest first: one wider than the
    // page's widest glyph box past it ends the look.
    auto it = std::upper_bound(by_left.begin(), by_left.end(), x,
                               [&](float v, std::size_t i) { return v < shown.spans[i].box[0]; });
    const float reach = std::fabs(box[2] - box[0]) * 4 + 1;
    while (it != by_left.begin()) {
      --it;
      const auto& span = shown.spans[*it];
      if (span.box[0] < x - reach) break;
      if (span.text != whole.spans[j].text || !(span.box[2] >= x) || !(span.box[1] <= y) ||
          !(span.box[3] >= y)) {
        continue;
      }
      out[*it] = paints;
      moved = true;
    }
  }
  if (!moved) return {};
  return out;
}

namespace {

// The ranges of one page's text that the patterns and terms accept, in
// glyph order; its glyph quads are `glyph_height_em` ems tall.
std::vector<Accepted> accepted_ranges(const ExtractedPageText& page, const SearchOptions& options,
                                      double glyph_height_em = 1.0) {
  std::vector<Accepted> accepted;
  bool any_pattern = false;
  PatternText text;
  for (const PatternKind kind : acceptance_order) {
    if (std::find(options.patterns.begin(), options.patterns.end(), kind) == options.patterns.end()) continue;
    if (!any_pattern) text = build_pattern_text(page);
    any_pattern = true;
    for (const CharRange& r : recognise_pattern(kind, text.chars)) {
      if (const auto g = glyph_range_of(text, r)) accept(accepted, *g, pattern_kind_name(kind));
    }
  }
  for (const std::vector<GlyphRange>& found :
       find_terms(options.terms, page, options.ignore_accents, glyph_height_em)) {
    for (const GlyphRange& g : found) {
      if (g.first < g.end) accept(accepted, g, "termo");
    }
  }
  std::stable_sort(accepted.begin(), accepted.end(),
                   [](const Accepted& a, const Accepted& b) { return a.range.first < b.range.first; });
  return accepted;
}

constexpr double whole_content_glyph_height_em = 1.15;

bool rects_meet(const Rect& a, const Rect& b) {
  return std::min(a[2], b[2]) > std::max(a[0], b[0]) && std::min(a[3], b[3]) > std::max(a[1], b[1]);
}

// A rectangle of at least a point each way around its centre: text drawn at
// no size still gets an area to mark.
Rect at_least_a_point(Rect r) {
  for (int axis = 0; axis < 2; ++axis) {
    float& lo = r[static_cast<std::size_t>(axis)];
    float& hi = r[static_cast<std::size_t>(axis + 2)];
    if (hi - lo < 1) {
      const float middle = (lo + hi) / 2;
      lo = middle - 0.5F;
      hi = middle + 0.5F;
    }
  }
  return r;
}

// The page as the source holds it, shared: copying a page's glyphs was a
// good part of the search.
MotorResult<std::shared_ptr<const ExtractedPageText>> read_page(const PageTextSource& source, std::uint32_t page_index) {
  auto extracted = source(page_index);
  if (!extracted) {
    return std::unexpected(motor_error(MotorErrorKind::Ilegivel,
                                       fmt::format("página {}: {}", page_index + std::uint64_t{1}, extracted.error())));
  }
  // A page read only in part may hold what was asked for in the rest: it is
  // refused, never answered as having no occurrence.
  if ((*extracted)->unreadable) {
    return std::unexpected(motor_error(
        MotorErrorKind::Ilegivel,
        fmt::format("página {}: {}", page_index + std::uint64_t{1}, damaged_page_content)));
  }
  if ((*extracted)->incomplete) {
    return std::unexpected(motor_error(
        MotorErrorKind::Ilegivel,
        fmt::format("página {}: o conteúdo é grande demais para ser lido por inteiro, então não dá para saber o que "
                    "ela contém",
                    page_index + std::uint64_t{1})));
  }
  return std::move(*extracted);
}

}  // namespace

namespace {

// Where the shown text draws the whole content's glyphs [first, end): the
// shown glyphs of the same texts, one after another (space glyphs aside),
// each box holding the middle of the other's. None where one of them is
// not shown: only then is an occurrence of the whole content unseen.
std::optional<GlyphRange> shown_range_of(const ExtractedPageText& shown,
                                         const ExtractedPageText& whole, GlyphRange range) {
  const auto draws = [&](std::size_t i, std::size_t j) {
    const Rect& a = shown.spans[i].box;
    const Rect& b = whole.spans[j].box;
    const float x = (b[0] + b[2]) / 2;
    const float y = (b[1] + b[3]) / 2;
    return shown.spans[i].text == whole.spans[j].text && a[0] <= x && x <= a[2] && a[1] <= y &&
           y <= a[3];
  };
  std::optional<GlyphRange> out;
  std::size_t next = 0;
  for (std::size_t j = range.first; j < range.end && j < whole.spans.size(); ++j) {
    if (is_blank(whole.spans[j].text)) continue;
    std::size_t i = next;
    if (!out) {
      while (i < shown.spans.size() && !draws(i, j)) ++i;
    } else {
      while (i < shown.spans.size() && is_blank(shown.spans[i].text) && !draws(i, j)) ++i;
      if (i < shown.spans.size() && !draws(i, j)) return std::nullopt;
    }
    if (i >= shown.spans.size()) return std::nullopt;
    if (!out) out = GlyphRange{i, i + 1};
    out->end = i + 1;
    next = i + 1;
  }
  return out;
}

// Whether the glyphs of `range` all stand on one line of `page`.
bool one_line(const ExtractedPageText& page, GlyphRange range) {
  const std::size_t end = std::min(range.end, page.line_ids.size());
  if (range.first >= end) return true;
  return std::all_of(page.line_ids.begin() + static_cast<std::ptrdiff_t>(range.first),
                     page.line_ids.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](std::uint32_t line) { return line == page.line_ids[range.first]; });
}

// Whether glyph box `b` stands right under `a` in one column (view space,
// y down): across, they share most of the narrower one's width; down, `b`
// starts within half a glyph of where `a` ends.
bool under_in_column(const Rect& a, const Rect& b) {
  const float across = std::fmin(a[2], b[2]) - std::fmax(a[0], b[0]);
  const float narrower = std::fmin(a[2] - a[0], b[2] - b[0]);
  const float tall = std::fmax(a[3] - a[1], b[3] - b[1]);
  const float gap = b[1] - a[3];
  return narrower > 0 && across > 0.5f * narrower && std::fabs(gap) < 0.5f * tall;
}

// The text of `range` as join_span_text gives it, but with no break between
// glyphs one under the other in a column (vertical writing, a glyph a line in
// the page's reading); none where no break falls between such glyphs.
std::optional<std::string> column_text(const ExtractedPageText& page, GlyphRange range) {
  const std::size_t end = std::min({range.end, page.spans.size(), page.line_ids.size()});
  if (range.first >= end) return std::nullopt;
  std::string out = page.spans[range.first].text;
  bool joined = false;
  for (std::size_t t = range.first + 1; t < end; ++t) {
    if (page.line_ids[t] != page.line_ids[t - 1]) {
      if (under_in_column(page.spans[t - 1].box, page.spans[t].box)) {
        joined = true;
      } else {
        out.push_back('\n');
      }
    } else if (t < page.space_before.size() && page.space_before[t] == 1) {
      out.push_back(' ');
    }
    out += page.spans[t].text;
  }
  if (!joined) return std::nullopt;
  return out;
}

SearchMatch new_match(const ExtractedPageText& page, std::uint32_t page_index, Accepted& a, std::vector<Rect> rects,
                      bool unseen) {
  SearchMatch m;
  m.id = fmt::format("{}:{}{}", page_index + std::uint64_t{1}, unseen ? "o" : "", a.range.first);
  m.text = varnosta::render::join_span_text(page, a.range.first, a.range.end);
  m.rectangles = std::move(rects);
  m.kind = std::move(a.kind);
  m.page = page_index;
  m.first = a.range.first;
  m.end = a.range.end;
  m.unseen = unseen;
  return m;
}

// One page as read for the search: its shown text and, when the whole
// content is searched too, that text; or the error of the first that could
// not be read.
struct ReadPage {
  std::uint32_t index = 0;
  MotorResult<std::shared_ptr<const ExtractedPageText>> shown;
  std::optional<MotorResult<std::shared_ptr<const ExtractedPageText>>> whole;
};

// What one page adds to the search: its occurrences in the shown text, then
// those of its whole content that the shown text did not give.
struct PageFinds {
  std::vector<SearchMatch> shown;
  std::vector<SearchMatch> unseen;
  bool without_text = false;
};

PageFinds search_page(const ReadPage& read, const SearchOptions& options) {
  PageFinds finds;
  if (!read.shown) return finds;
  const ExtractedPageText& page = **read.shown;
  const bool has_text = page_has_text(page);
  // A mark stands where the glyphs paint, which the page's content read
  // glyph by glyph knows for Type 3 glyphs painting away from their boxes.
  std::vector<Rect> painted;
  if (has_text && read.whole && *read.whole) painted = painted_places(page, ***read.whole);
  if (has_text) {
    for (Accepted& a : accepted_ranges(page, options)) {
      std::vector<Rect> rects = glyph_range_rectangles(page, a.range, painted);
      if (rects.empty()) continue;
      finds.shown.push_back(new_match(page, read.index, a, std::move(rects), false));
    }
  }
  // What the page's content holds but a reader does not show: at no size,
  // out of the crop box, in layers that are off. Occurrences the page
  // already gave (shown, or found in the content before) are not given
  // twice.
  bool hidden_text = false;
  if (read.whole && *read.whole) {
    const ExtractedPageText& unseen = ***read.whole;
    hidden_text = page_has_text(unseen);
    if (hidden_text) {
      const auto meets_one = [&](const std::vector<SearchMatch>& matches, const std::vector<Rect>& rects) {
        return std::any_of(matches.begin(), matches.end(), [&](const SearchMatch& m) {
          for (const Rect& a_rect : m.rectangles) {
            for (const Rect& b_rect : rects) {
              if (rects_meet(a_rect, b_rect)) return true;
            }
          }
          return false;
        });
      };
      // That reading's glyphs are as tall as their fonts' boxes, which
      // reach about 1.15 em (Helvetica's 1.156, Arial's 1.13, Times's 1.11).
      for (Accepted& a : accepted_ranges(unseen, options, whole_content_glyph_height_em)) {
        // Found in the whole content where the shown text draws it, the
        // shown text having parted or joined its words otherwise: a visible
        // occurrence, unless the page already gave one there.
        if (const std::optional<GlyphRange> drawn =
                has_text ? shown_range_of(page, unseen, a.range) : std::nullopt) {
          const auto taken = std::find_if(
              finds.shown.begin(), finds.shown.end(),
              [&](const SearchMatch& m) { return m.first < drawn->end && drawn->first < m.end; });
          // The content writes on one line what the page's reading breaks
          // line by line (a vertical column, read glyph by glyph): the find
          // reads as the content writes it, as a find on a line does.
          const bool joined = one_line(unseen, a.range) && !one_line(page, *drawn);
          if (taken != finds.shown.end()) {
            if (joined && taken->first == drawn->first && taken->end == drawn->end &&
                taken->page_text.empty()) {
              taken->page_text = std::exchange(
                  taken->text,
                  varnosta::render::join_span_text(unseen, a.range.first, a.range.end));
            }
            continue;
          }
          Accepted visible{*drawn, std::move(a.kind)};
          std::vector<Rect> rects = glyph_range_rectangles(page, *drawn, painted);
          if (rects.empty()) continue;
          const auto at = std::upper_bound(
              finds.shown.begin(), finds.shown.end(), drawn->first,
              [](std::size_t first, const SearchMatch& m) { return first < m.first; });
          SearchMatch m = new_match(page, read.index, visible, std::move(rects), false);
          if (joined) {
            m.page_text = std::exchange(
                m.text, varnosta::render::join_span_text(unseen, a.range.first, a.range.end));
          }
          finds.shown.insert(at, std::move(m));
          continue;
        }
        std::vector<Rect> rects;
        for (const Rect& r : glyph_range_rectangles(unseen, a.range)) rects.push_back(at_least_a_point(r));
        if (rects.empty()) continue;
        if (meets_one(finds.shown, rects) || meets_one(finds.unseen, rects)) continue;
        finds.unseen.push_back(new_match(unseen, read.index, a, std::move(rects), true));
      }
    }
  }
  // Upright glyphs set down a column one by one read as one line.
  for (SearchMatch& m : finds.shown) {
    if (!m.page_text.empty()) continue;
    if (std::optional<std::string> joined = column_text(page, GlyphRange{m.first, m.end})) {
      m.page_text = std::exchange(m.text, std::move(*joined));
    }
  }
  finds.without_text = !has_text && !hidden_text;
  return finds;
}

}  // namespace

MotorResult<SearchResult> find_patterns(const PageTextSource& pages, std::span<const std::uint32_t> page_list,
                                        const SearchOptions& options, const PageTextSource* hidden) {
  SearchResult result;
  std::optional<MotorError> failed;
  // Each page's matches in turn; past the most a search gives, it fails.
  const auto add = [&](std::vector<SearchMatch>& matches) {
    for (SearchMatch& m : matches) {
      if (result.matches.size() >= max_search_matches) {
        failed = option_error_from_string(
            fmt::format("mais de {} ocorrências: escolha menos padrões ou menos páginas", max_search_matches));
        return false;
      }
      result.matches.push_back(std::move(m));
    }
    return true;
  };
  // The pages are read in order here, and searched several at a time; a
  // page that cannot be read ends the reading, and the search, once the
  // pages before it are taken.
  take_in_order<ReadPage, PageFinds>(
      page_list.size(), page_work_threads(page_list.size()),
      [&](std::size_t i, bool& last) {
        ReadPage read{page_list[i], read_page(pages, page_list[i]), std::nullopt};
        if (read.shown && hidden != nullptr) read.whole = read_page(*hidden, read.index);
        last = !read.shown || (read.whole && !*read.whole);
        return read;
      },
      [&](const ReadPage& read) { return search_page(read, options); },
      [&](std::size_t, ReadPage& read, PageFinds& finds) {
        if (!read.shown) {
          failed = std::move(read.shown.error());
          return false;
        }
        if (!add(finds.shown)) return false;
        if (read.whole && !*read.whole) {
          failed = std::move(read.whole->error());
          return false;
        }
        if (!add(finds.unseen)) return false;
        if (finds.without_text) result.pages_without_text.push_back(read.index);
        return true;
      });
  if (failed) return std::unexpected(std::move(*failed));
  return result;
}

Json rect_to_json_rounded(const Rect& r) {
  Json a = Json::array();
  for (float v : r) {
    const double d = round_hundredths(v);
    if (std::isfinite(d)) {
      a.push_back(d);
    } else {
      a.push_back(nullptr);
    }
  }
  return a;
}

Json localizar_report(const std::vector<SearchMatch>& matches) {
  Json out = Json::array();
  for (const SearchMatch& m : matches) {
    Json rects = Json::array();
    for (const Rect& r : m.rectangles) rects.push_back(rect_to_json_rounded(r));
    Json entry{{"glifos", Json::array({m.first, m.end})},
               {"id", m.id},
               {"pagina", m.page + std::uint64_t{1}},
               {"retangulos", std::move(rects)},
               {"texto", m.text},
               {"tipo", m.kind}};
    // Text the page does not show (no size, out of its box, a layer that is
    // off) is still in the file.
    if (m.unseen) entry["oculta"] = true;
    out.push_back(std::move(entry));
  }
  return out;
}

Json localizar_full_report(const SearchResult& result) {
  Json by_kind = Json::object();
  for (const SearchMatch& m : result.matches) {
    Json& n = by_kind[m.kind];
    n = n.is_null() ? std::uint64_t{1} : n.get<std::uint64_t>() + 1;
  }
  Json without = Json::array();
  for (std::uint32_t p : result.pages_without_text) without.push_back(p + std::uint64_t{1});
  return Json{{"ocorrencias", localizar_report(result.matches)},
              {"paginas_sem_texto", std::move(without)},
              {"por_tipo", std::move(by_kind)}};
}

}  // namespace tolvanesk::motor
#undef MOTOR_TRY_SEARCH
