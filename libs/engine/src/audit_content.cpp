#include "engine/audit_content.hpp"
#include "engine/session_document.hpp"

#include "base/checked.hpp"
#include "base/utf8.hpp"
#include "content/annotation_appearance.hpp"
#include "content/content_walk.hpp"
#include "content/optional_content.hpp"
#include "content/pages.hpp"
#include "edit/page_text.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/security_handler.hpp"
#include "redact/interp.hpp"
#include "redact/page_tree.hpp"
#include "redact/shown_glyphs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace varnosta::engine {
namespace {

using content::CoverTextLine;
using content::Rect;

// A text line of the page as the cover tests read it, with where it is
// drawn in the content.
struct AuditLine {
  CoverTextLine line;
  std::array<double, 3> fill{0, 0, 0};
  std::pair<std::uint64_t, std::uint64_t> position{0, 0};
  std::uint64_t weight = 1;  // its share of the comparison work
  // The line again with each Type 3 glyph where its procedure paints, when
  // one paints away from its box: a cover over that painting hides the
  // glyph as one over its box would.
  std::optional<CoverTextLine> painted;
  // For a line read from the shown glyphs: where the content draws it, to
  // compare with where it draws each cover.
  std::optional<std::vector<std::uint64_t>> place;
};

Rect rect_of(const edit::Box& b) {
  return Rect{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
}

AuditLine audit_line(const edit::TextLine& source) {
  AuditLine out;
  out.line.text = source.text;
  bool first = true;
  for (const edit::Box& box : source.word_boxes) {
    const Rect r = rect_of(box);
    out.line.glyph_boxes.push_back(r);
    if (first) {
      out.line.bbox = r;
      first = false;
    } else {
      out.line.bbox = Rect{std::min(out.line.bbox.x0, r.x0), std::min(out.line.bbox.y0, r.y0),
                           std::max(out.line.bbox.x1, r.x1), std::max(out.line.bbox.y1, r.y1)};
    }
  }
  if (first) out.line.bbox = rect_of(source.page_box);
  std::size_t end = 0;
  for (const edit::TextPiece& piece : source.pieces) {
    end = base::saturating_add<std::size_t>(end, piece.word_box_count);
    out.line.spans.push_back(content::CoverTextSpan{piece.text, end, piece.space_before});
  }
  out.fill = source.fill_colour;
  const std::uint64_t first_operation =
      source.operations.empty() ? 0 : *std::min_element(source.operations.begin(), source.operations.end());
  out.position = {source.content_part, first_operation};
  out.weight = std::max<std::uint64_t>({1, source.word_boxes.size(), source.pieces.size()});
  return out;
}

// Whether the page may show text that its text lines do not place where
// it paints or do not hold: a Type 3 font among its fonts, a graphics state
// that sets a font, or a form XObject, whose text the page's lines leave
// out.
bool needs_shown_glyphs(const pdf::CosDocument& document, const pdf::CosDictionary& page) {
  pdf::SharedObject resources_held;
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(document, page.get("Resources"), resources_held);
  if (resources == nullptr) return false;
  pdf::SharedObject xobjects_held;
  if (const pdf::CosDictionary* xobjects =
          pdf::resolve_to_dictionary(document, resources->get("XObject"), xobjects_held)) {
    for (const auto& entry : xobjects->entries()) {
      const pdf::SharedObject xobject = pdf::resolve_object(document, entry.value);
      const pdf::CosStream* stream = xobject->as_stream();
      if (stream == nullptr) continue;
      const auto subtype = content::xobject_subtype(document, stream->dict);
      if (subtype && *subtype == "Form") return true;
    }
  }
  pdf::SharedObject fonts_held;
  if (const pdf::CosDictionary* fonts =
          pdf::resolve_to_dictionary(document, resources->get("Font"), fonts_held)) {
    for (const auto& entry : fonts->entries()) {
      if (redact::is_type3_font(document, entry.value)) return true;
    }
  }
  pdf::SharedObject states_held;
  if (const pdf::CosDictionary* states =
          pdf::resolve_to_dictionary(document, resources->get("ExtGState"), states_held)) {
    for (const auto& entry : states->entries()) {
      pdf::SharedObject state_held;
      const pdf::CosDictionary* state =
          pdf::resolve_to_dictionary(document, &entry.value, state_held);
      if (state != nullptr && state->get("Font") != nullptr) return true;
    }
  }
  return false;
}

bool text_allowed(const pdf::CosDocument& document) {
  const pdf::EffectivePermissions p = pdf::effective_permissions(document.security().get());
  return p.access != pdf::DocumentAccess::UserPassword || (p.permissions & 16) != 0;
}

struct PageAudit {
  const std::vector<AuditLine>& lines;
  std::uint64_t line_count = 0;
  std::uint64_t comparisons = 0;
  bool allowed = true;
};

constexpr const char* comparison_text = "page has more covers and text lines than the audit compares";

// The glyphs the page shows, by their box, with where each one paints:
// its box, or the pieces its Type 3 procedure paints.
struct PaintedGlyph {
  Rect box;
  Rect painted;
};

// Where a shown glyph paints: the pieces its Type 3 procedure paints, or
// its box.
Rect painted_extent(const redact::ShownGlyph& g) {
  if (g.painted.empty()) return g.box;
  Rect painted = g.painted.front();
  for (const Rect& piece : g.painted) painted = redact::joined_rects(painted, piece);
  return painted;
}

bool same_rect(const Rect& a, const Rect& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// A glyph the page's text lines hold: shown by the page's own content in a
// font set by Tf. The others (in forms, in a graphics state's font) are
// read from the shown glyphs alone.
bool in_page_lines(const redact::ShownGlyph& g) {
  return g.place.size() == 1 && !g.font_from_state && !g.in_soft_mask;
}

// Empty when no glyph of the page's lines paints away from its box.
std::vector<PaintedGlyph> painted_glyphs(const std::vector<redact::ShownGlyph>& shown) {
  std::vector<PaintedGlyph> out;
  bool away = false;
  for (const redact::ShownGlyph& g : shown) {
    if (!in_page_lines(g)) continue;
    const Rect painted = painted_extent(g);
    away = away || !same_rect(painted, g.box);
    out.push_back(PaintedGlyph{g.box, painted});
  }
  if (!away) return {};
  std::sort(out.begin(), out.end(),
            [](const PaintedGlyph& a, const PaintedGlyph& b) { return a.box.x0 < b.box.x0; });
  return out;
}

// Where the glyphs within word box `box` paint; none when none of them
// paints away from its box.
std::optional<Rect> painted_within(PageAudit& audit, const std::vector<PaintedGlyph>& glyphs,
                                   const Rect& box) {
  constexpr double near = 1e-3;
  auto it = std::lower_bound(glyphs.begin(), glyphs.end(), box.x0 - near,
                             [](const PaintedGlyph& g, double x) { return g.box.x0 < x; });
  std::optional<Rect> painted;
  bool away = false;
  for (; it != glyphs.end() && it->box.x0 <= box.x1 + near; ++it) {
    audit.comparisons = base::saturating_add<std::uint64_t>(audit.comparisons, 1);
    if (it->box.x1 > box.x1 + near || it->box.y0 < box.y0 - near || it->box.y1 > box.y1 + near)
      continue;
    painted = painted ? redact::joined_rects(*painted, it->painted) : it->painted;
    away = away || it->painted.x0 != it->box.x0 || it->painted.y0 != it->box.y0 ||
           it->painted.x1 != it->box.x1 || it->painted.y1 != it->box.y1;
  }
  if (!away) return std::nullopt;
  return painted;
}

std::expected<void, std::string> add_painted_line(PageAudit& audit, AuditLine& l,
                                                  const std::vector<PaintedGlyph>& glyphs) {
  if (glyphs.empty()) return {};
  CoverTextLine painted = l.line;
  bool moved = false;
  for (Rect& box : painted.glyph_boxes) {
    const std::optional<Rect> at = painted_within(audit, glyphs, box);
    if (audit.comparisons > audit_comparison_bound)
      return std::unexpected(std::string(comparison_text));
    if (!at) continue;
    box = *at;
    moved = true;
  }
  if (!moved) return {};
  painted.bbox = painted.glyph_boxes.front();
  for (const Rect& box : painted.glyph_boxes) painted.bbox = redact::joined_rects(painted.bbox, box);
  l.weight = base::saturating_add(l.weight, l.weight);
  l.painted = std::move(painted);
  return {};
}

// The lines of the glyphs that the page's text lines leave out, read as
// the search reads shown glyphs: a line goes on while the glyphs keep to
// one baseline in one colour within one drawing of one form, a word breaks
// at a blank or a gap, each text-showing operation is a span of its own.
std::vector<AuditLine> shown_lines(const std::vector<redact::ShownGlyph>& shown) {
  std::vector<AuditLine> lines;
  struct Open {
    AuditLine line;
    std::vector<Rect> painted;  // per word box
    bool away = false;
    const redact::ShownGlyph* last = nullptr;
    bool word_open = false;
  };
  std::optional<Open> open;
  const auto same_drawing = [](const redact::ShownGlyph& a, const redact::ShownGlyph& b) {
    return a.place.size() == b.place.size() &&
           std::equal(a.place.begin(), a.place.end() - 1, b.place.begin());
  };
  const auto close = [&] {
    if (!open) return;
    AuditLine& l = open->line;
    if (!l.line.glyph_boxes.empty() && !base::is_blank(l.line.text)) {
      l.line.bbox = l.line.glyph_boxes.front();
      for (const Rect& box : l.line.glyph_boxes)
        l.line.bbox = redact::joined_rects(l.line.bbox, box);
      l.line.text = std::string(base::trim_white_space(l.line.text));
      l.weight = std::max<std::uint64_t>({1, l.line.glyph_boxes.size(), l.line.spans.size()});
      if (open->away) {
        CoverTextLine painted = l.line;
        painted.glyph_boxes = std::move(open->painted);
        painted.bbox = painted.glyph_boxes.front();
        for (const Rect& box : painted.glyph_boxes)
          painted.bbox = redact::joined_rects(painted.bbox, box);
        l.painted = std::move(painted);
        l.weight = base::saturating_add(l.weight, l.weight);
      }
      lines.push_back(std::move(l));
    }
    open.reset();
  };
  for (const redact::ShownGlyph& g : shown) {
    if (in_page_lines(g) || g.in_soft_mask || g.place.empty()) {
      close();
      continue;
    }
    if (g.text.empty()) continue;
    bool space = false;
    if (open) {
      const redact::ShownGlyph& p = *open->last;
      const double size = std::max({p.size, g.size, 0.01});
      const double drop = std::fabs(g.y - p.y);
      const double gap = g.x - p.box.x1;
      if (!same_drawing(p, g) || p.fill != g.fill || !(drop <= 0.5 * size) || !(gap >= -size)) {
        close();
      } else {
        space = gap > 0.15 * size;
      }
    }
    if (!open) {
      open.emplace();
      open->line.fill = g.fill;
      open->line.place.emplace(g.place.begin(), g.place.end());
    }
    AuditLine& l = open->line;
    const bool new_run = open->last == nullptr || open->last->run != g.run;
    if (space || new_run) open->word_open = false;
    if (new_run) {
      l.line.spans.push_back(
          content::CoverTextSpan{std::string(), l.line.glyph_boxes.size(), space});
    }
    content::CoverTextSpan& span = l.line.spans.back();
    if (space && !l.line.text.empty()) {
      l.line.text += ' ';
      if (!new_run) span.text += ' ';
    }
    l.line.text += g.text;
    span.text += g.text;
    open->last = &g;
    if (base::is_blank(g.text)) {
      open->word_open = false;
      continue;
    }
    const Rect painted = painted_extent(g);
    open->away = open->away || !same_rect(painted, g.box);
    if (open->word_open) {
      l.line.glyph_boxes.back() = redact::joined_rects(l.line.glyph_boxes.back(), g.box);
      open->painted.back() = redact::joined_rects(open->painted.back(), painted);
    } else {
      l.line.glyph_boxes.push_back(g.box);
      open->painted.push_back(painted);
      open->word_open = true;
    }
    span.box_end = l.line.glyph_boxes.size();
  }
  close();
  return lines;
}

// The one of the first `count` lines (the page's own) that holds the text
// of `shown` where it stands, if any.
std::optional<std::size_t> held_by_page_lines(PageAudit& audit, const std::vector<AuditLine>& lines,
                                              std::size_t count, const AuditLine& shown) {
  for (std::size_t i = 0; i < count; ++i) {
    audit.comparisons = base::saturating_add<std::uint64_t>(audit.comparisons, 1);
    const CoverTextLine& line = lines[i].line;
    if (line.text == shown.line.text && content::overlap_area_sum({line.bbox}, shown.line.bbox) > 0)
      return i;
  }
  return std::nullopt;
}

// The text a cover hides, empty when it hides none; nothing once the page's
// comparison work is spent. `outlines`: what of `cover` is painted, when
// not all of it. `hides` decides for one line.
template <typename Hides>
std::expected<std::optional<std::string>, std::string> hidden_text(
    PageAudit& audit, const Rect& cover, std::span<const content::Outline> outlines, Hides hides) {
  audit.comparisons = base::saturating_add(audit.comparisons, audit.line_count);
  // A painted outline is measured against each box by its corners.
  std::uint64_t corners = 0;
  for (const content::Outline& outline : outlines)
    corners = base::saturating_add<std::uint64_t>(corners, outline.size());
  audit.comparisons = base::saturating_add(
      audit.comparisons, base::saturating_mul<std::uint64_t>(audit.line_count, corners / 8));
  if (audit.comparisons > audit_comparison_bound) return std::unexpected(std::string(comparison_text));
  std::string gathered;
  bool any = false;
  for (const AuditLine& l : audit.lines) {
    if (!hides(l)) continue;
    const CoverTextLine* hidden = &l.line;
    if (!content::cover_hides_text(cover, l.line, outlines)) {
      if (!l.painted || !content::cover_hides_text(cover, *l.painted, outlines)) continue;
      hidden = &*l.painted;
    }
    audit.comparisons = base::saturating_add<std::uint64_t>(audit.comparisons, l.line.text.size() / 16);
    if (audit.comparisons > audit_comparison_bound) return std::unexpected(std::string(comparison_text));
    if (!audit.allowed) {
      if (!base::is_blank(l.line.text)) return std::optional<std::string>(std::string());
      continue;
    }
    std::string part;
    content::covered_text(cover, *hidden, part, outlines);
    if (any && !gathered.empty() && !part.empty()) gathered += ' ';
    gathered += part;
    any = true;
  }
  if (!audit.allowed) return std::optional<std::string>();
  std::string text(base::trim_white_space(gathered));
  if (text.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

std::optional<double> finite_number(const pdf::CosDocument& document, const pdf::CosObject& value) {
  const pdf::SharedObject held = pdf::resolve_object(document, value);
  if (const auto* i = held->as_integer()) return static_cast<double>(*i);
  if (const auto* r = held->as_real(); r != nullptr && std::isfinite(*r)) return *r;
  return std::nullopt;
}

}  // namespace

double contrast_ratio(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const double la = content::relative_luminance(a[0], a[1], a[2]);
  const double lb = content::relative_luminance(b[0], b[1], b[2]);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::expected<std::vector<CoveredTextFinding>, std::string> audit_content(
    const SessionDocument& session_document, const content::PageListLimits& limits) {
  if (!session_document.document) return std::unexpected(std::string("the document can't be read"));
  const pdf::CosDocument& document = *session_document.document;
  const bool allowed = text_allowed(document);
  std::vector<CoveredTextFinding> findings;
  std::uint64_t report = 0;
  const auto add = [&](std::string text, std::uint64_t page, const Rect& r,
                       bool redaction) -> std::expected<void, std::string> {
    report = base::saturating_add<std::uint64_t>(report, base::saturating_add<std::uint64_t>(text.size(), 72));
    if (report > audit_report_bound) return std::unexpected(std::string("covered text exceeds the audit's report budget"));
    findings.push_back(CoveredTextFinding{std::move(text), page, {r.x0, r.y0, r.x1, r.y1}, redaction});
    return {};
  };
  // Each page object is judged once, under the first page number readers
  // show it as: a page the tree lists twice is one page drawn twice.
  content::PageListCut cut = content::PageListCut::None;
  const std::vector<content::PageEntry> pages = content::list_pages(document, limits, cut);
  if (cut != content::PageListCut::None) {
    return std::unexpected(content::page_list_cut_text(cut, limits) +
                           ", so not every page can be audited");
  }
  const redact::PageNumbering numbering = redact::number_pages(document, pages);
  redact::ShownGlyphReader shown(document);
  std::optional<std::vector<pdf::CosObjectId>> groups_off;
  for (std::size_t object = 0; object < pages.size(); ++object) {
    if (numbering.numbers_of_object[object].empty()) continue;
    const std::uint64_t index = numbering.numbers_of_object[object].front();
    const pdf::CosDictionary& page = pages[object].dictionary;
    auto text_lines = edit::build_page_text_blocks(document, page, true, false);
    if (!text_lines) return std::unexpected(fmt::format("page {}: {}", index, text_lines.error().text()));
    std::vector<AuditLine> lines;
    lines.reserve(text_lines->size());
    PageAudit audit{lines, 0, 0, allowed};
    // The covers first: a bound of their walk (a form that draws itself
    // among them) answers in its own words.
    pdf::DecodeBudget budget = pdf::new_decode_budget(audit_decode_bound, audit_form_entries);
    auto covers = content::page_covers(document, page, budget);
    if (!covers) return std::unexpected(covers.error().text());
    // The shown glyphs place Type 3 glyphs where they paint and hold the
    // text of forms and of fonts set by graphics states. A page whose
    // glyphs cannot be read is not judged as if they had been.
    std::vector<PaintedGlyph> painted;
    std::vector<AuditLine> more;
    if (needs_shown_glyphs(document, page)) {
      auto shown_glyphs = shown.page_glyphs(index);
      if (!shown_glyphs) {
        if (shown_glyphs.error().kind == redact::RedactionErrorKind::UnreadableContent) {
          return std::unexpected(
              fmt::format("page {}: the page has content that can't be read, so the text it "
                          "shows can't all be judged",
                          index));
        }
        if (shown_glyphs.error().kind == redact::RedactionErrorKind::ContentTooLarge) {
          return std::unexpected(
              fmt::format("page {}: the page has content larger than the 256 MiB that can be read, so "
                          "the text it shows can't all be judged",
                          index));
        }
        return std::unexpected(fmt::format("page {}: {}", index, shown_glyphs.error().text()));
      }
      painted = painted_glyphs(*shown_glyphs);
      more = shown_lines(*shown_glyphs);
    }
    for (const edit::TextLine& l : *text_lines) {
      lines.push_back(audit_line(l));
      if (auto added = add_painted_line(audit, lines.back(), painted); !added)
        return std::unexpected(added.error());
      audit.line_count = base::saturating_add(audit.line_count, lines.back().weight);
    }
    text_lines->clear();
    const std::size_t page_lines = lines.size();
    for (AuditLine& l : more) {
      // Text the page shows in a graphics state's font after a Tf font is
      // in the page's lines too, read in the Tf font: judged once, where
      // the font it is shown in places and paints it.
      if (l.place->size() == 1) {
        const std::optional<std::size_t> held = held_by_page_lines(audit, lines, page_lines, l);
        if (audit.comparisons > audit_comparison_bound)
          return std::unexpected(std::string(comparison_text));
        if (held && !lines[*held].place) {
          audit.line_count -= std::min(audit.line_count, lines[*held].weight);
          audit.line_count = base::saturating_add(audit.line_count, l.weight);
          lines[*held] = std::move(l);
          continue;
        }
        if (held) continue;
      }
      if (audit.comparisons > audit_comparison_bound) return std::unexpected(std::string(comparison_text));
      audit.line_count = base::saturating_add(audit.line_count, l.weight);
      lines.push_back(std::move(l));
    }
    more.clear();

    for (const content::ContentCover& cover : *covers) {
      const std::pair<std::uint64_t, std::uint64_t> at{cover.part, cover.operation};
      // Whatever its colour, an opaque fill or picture painted after the
      // text hides it: a white box on a white page is the commonest way.
      auto text = hidden_text(audit, cover.rect, cover.outlines, [&](const AuditLine& l) {
        return l.place ? *l.place < cover.place : l.position < at;
      });
      if (!text) return std::unexpected(std::move(text.error()));
      if (!*text) continue;
      if (auto r = add(std::move(**text), index, cover.rect, false); !r) return std::unexpected(std::move(r.error()));
    }

    const pdf::CosObject* annots = page.get("Annots");
    if (annots == nullptr) continue;
    // The comments' appearances are walked under the page's bounds.
    std::optional<content::WalkState> appearance_walk;
    const pdf::SharedObject annots_held = pdf::resolve_object(document, *annots);
    const pdf::CosArray* list = annots_held->as_array();
    if (list == nullptr) return std::unexpected(std::string("page has a malformed /Annots entry"));
    for (const pdf::CosObject& entry : *list) {
      pdf::SharedObject held;
      const pdf::CosDictionary* annotation = pdf::resolve_to_dictionary(document, &entry, held);
      if (annotation == nullptr) continue;
      const pdf::CosObject* rect_value = annotation->get("Rect");
      if (rect_value == nullptr) continue;
      const pdf::SharedObject rect_held = pdf::resolve_object(document, *rect_value);
      const pdf::CosArray* rect_array = rect_held->as_array();
      if (rect_array == nullptr || rect_array->size() != 4) continue;
      std::array<double, 4> n{};
      bool numbers = true;
      for (std::size_t k = 0; k < 4 && numbers; ++k) {
        const auto v = finite_number(document, (*rect_array)[k]);
        numbers = v.has_value();
        if (numbers) n[k] = *v;
      }
      if (!numbers) continue;
      const Rect r{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
      const pdf::CosObject* subtype_value = annotation->get("Subtype");
      if (subtype_value == nullptr) continue;
      const pdf::SharedObject subtype_held = pdf::resolve_object(document, *subtype_value);
      const pdf::CosName* subtype = subtype_held->as_name();
      if (subtype == nullptr) continue;
      std::optional<std::array<double, 3>> colour;
      bool redaction = false;
      const std::string_view kind = subtype->bytes;
      if (kind == "Square" || kind == "Circle" || kind == "FreeText" || kind == "Stamp") {
        if (const pdf::CosObject* f = annotation->get("F")) {
          if (const auto flags = content::resolve_as_integer(f, document); flags && (*flags & (2 | 32)) != 0) continue;
        }
        if (const pdf::CosObject* ca = annotation->get("CA")) {
          const auto v = finite_number(document, *ca);
          if (v && *v < 1) continue;
        }
        // A comment in optional content the default view turns off is not
        // shown.
        if (const pdf::CosObject* oc = annotation->get("OC")) {
          if (!groups_off) groups_off = content::hidden_optional_content_groups(document);
          const auto off = [&](const pdf::CosObjectId& id) {
            return std::find(groups_off->begin(), groups_off->end(), id) != groups_off->end();
          };
          if (content::optional_content_hides(document, off, *oc)) continue;
        }
        // A comment with a normal appearance shows what that appearance
        // paints, drawn above all the page's content: each opaque fill of
        // it hides the text under it, whatever its colour, as a fill on
        // the page does. Only a square without one is drawn from its
        // interior colour.
        if (const std::optional<pdf::CosObjectId> appearance_id = content::normal_appearance(document, *annotation)) {
          const pdf::SharedObject appearance_held =
              pdf::get_object(document, appearance_id->number, appearance_id->generation);
          const pdf::CosStream* appearance = appearance_held->as_stream();
          const std::optional<content::Matrix> placement =
              appearance != nullptr ? content::appearance_placement(document, *annotation, appearance->dict,
                                                                    content::page_rotation(page, document))
                                    : std::nullopt;
          if (!placement) continue;
          if (!appearance_walk) {
            appearance_walk.emplace();
            appearance_walk->document = &document;
            appearance_walk->budget = &budget;
          }
          auto painted_covers = content::appearance_covers(*appearance_walk, *appearance, *placement);
          if (!painted_covers) return std::unexpected(painted_covers.error().text());
          for (const content::ContentCover& cover : *painted_covers) {
            auto text = hidden_text(audit, cover.rect, cover.outlines,
                                    [](const AuditLine&) { return true; });
            if (!text) return std::unexpected(std::move(text.error()));
            if (!*text) continue;
            if (auto added = add(std::move(**text), index, cover.rect, false); !added) {
              return std::unexpected(std::move(added.error()));
            }
          }
          continue;
        }
        if (kind != "Square") continue;
        colour = content::annotation_interior_colour(*annotation, document);
        if (!colour) continue;
      } else if (kind == "Redact") {
        redaction = true;
      } else {
        continue;
      }
      auto text = hidden_text(audit, r, {}, [&](const AuditLine& l) {
        return redaction || contrast_ratio(l.fill, *colour) < 3;
      });
      if (!text) return std::unexpected(std::move(text.error()));
      if (!*text) continue;
      if (auto added = add(std::move(**text), index, r, redaction); !added) {
        return std::unexpected(std::move(added.error()));
      }
    }
  }
  return findings;
}

}  // namespace varnosta::engine
