#include "covered_content.hpp"

#include "content/annotation_appearance.hpp"
#include "content/content_walk.hpp"
#include "content/optional_content.hpp"
#include "content/pages.hpp"
#include "edit/page_text.hpp"
#include "pdf/decode_budget.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace varnosta::sign::detail {

namespace {

// What the walks of one page may decode, and how many forms they may enter.
constexpr std::uint64_t walk_decode_bound = 64u << 20;
constexpr std::uint64_t walk_form_entries = 4096;

// A word's box reaches from the descender to the ascender; its letters'
// ink lies in the middle band, which a comment drawn right above or below
// the line does not reach.
content::Rect ink_band(const edit::Box& b) {
  const double y0 = std::min(b[1], b[3]);
  const double h = std::max(b[1], b[3]) - y0;
  return content::Rect{std::min(b[0], b[2]), y0 + 0.25 * h, std::max(b[0], b[2]), y0 + 0.65 * h};
}

bool white(const std::array<double, 3>& colour) {
  return std::all_of(colour.begin(), colour.end(), [](double c) { return c >= 1.0; });
}

// What one comment's normal appearance paints opaquely on its page, in the
// document given; nothing when it is not drawn there.
std::vector<content::ContentCover> comment_covers(const pdf::CosDocument& document, const pdf::CosDictionary& page,
                                                  const pdf::CosObjectId& id, pdf::DecodeBudget& budget,
                                                  std::optional<std::vector<pdf::CosObjectId>>& groups_off) {
  const pdf::SharedObject held = pdf::get_object(document, id.number, id.generation);
  const pdf::CosDictionary* annotation = held->dictionary_or_stream_dict();
  if (annotation == nullptr || !content::annotation_shown(*annotation)) return {};
  // One in optional content that the default view turns off is not drawn.
  if (const pdf::CosObject* oc = annotation->get("OC")) {
    if (!groups_off) groups_off = content::hidden_optional_content_groups(document);
    const auto off = [&](const pdf::CosObjectId& group) {
      return std::find(groups_off->begin(), groups_off->end(), group) != groups_off->end();
    };
    if (content::optional_content_hides(document, off, *oc)) return {};
  }
  const std::optional<pdf::CosObjectId> look = content::normal_appearance(document, *annotation);
  if (!look) return {};
  const pdf::SharedObject look_held = pdf::get_object(document, look->number, look->generation);
  const pdf::CosStream* appearance = look_held->as_stream();
  if (appearance == nullptr) return {};
  const std::optional<content::Matrix> placement = content::appearance_placement(
      document, *annotation, appearance->dict, content::page_rotation(page, document));
  if (!placement) return {};
  content::WalkState walk;
  walk.document = &document;
  walk.budget = &budget;
  auto covers = content::appearance_covers(walk, *appearance, *placement);
  if (!covers) return {};
  return std::move(*covers);
}

// The area of `box` that `now` paints and `before` did not, taken
// together rather than one cover at a time: a look redrawn as several
// pieces paints all the pieces. The box is cut at the edges of the covers
// that reach into it (or, past a bound, into an even grid), and each piece
// counts what the most of `now` paints of it beyond the most of `before`;
// pieces of rectangles are wholly in or out, so their sum is exact. With
// `under`, only the pieces it paints count.
double newly_painted_area(const content::Rect& box, std::span<const content::ContentCover* const> now,
                          std::span<const content::ContentCover> before, const content::ContentCover* under) {
  const auto reaches = [&](const content::ContentCover& c) { return content::covered_area(box, c.rect, {}) > 0; };
  std::vector<const content::ContentCover*> painting;
  for (const content::ContentCover* c : now) {
    if (reaches(*c)) painting.push_back(c);
  }
  if (painting.empty()) return 0;
  std::vector<const content::ContentCover*> earlier;
  for (const content::ContentCover& c : before) {
    if (reaches(c)) earlier.push_back(&c);
  }
  constexpr std::size_t most_cuts = 48;
  const auto cuts = [&](double lo, double hi, auto edge) {
    std::vector<double> at{lo, hi};
    for (const auto* list : {&painting, &earlier}) {
      for (const content::ContentCover* c : *list) {
        for (const double v : edge(*c)) {
          if (v > lo && v < hi) at.push_back(v);
        }
      }
    }
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    if (at.size() > most_cuts + 1) {
      at.clear();
      for (std::size_t i = 0; i <= most_cuts; ++i) at.push_back(lo + (hi - lo) * double(i) / most_cuts);
    }
    return at;
  };
  const std::vector<double> xs =
      cuts(box.x0, box.x1, [](const content::ContentCover& c) { return std::array{c.rect.x0, c.rect.x1}; });
  const std::vector<double> ys =
      cuts(box.y0, box.y1, [](const content::ContentCover& c) { return std::array{c.rect.y0, c.rect.y1}; });
  double area = 0;
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      const content::Rect piece{xs[i], ys[j], xs[i + 1], ys[j + 1]};
      if (under != nullptr && !(content::covered_area(piece, under->rect, under->outlines) > 0)) continue;
      double painted = 0;
      for (const content::ContentCover* c : painting) {
        painted = std::max(painted, content::covered_area(piece, c->rect, c->outlines));
      }
      if (!(painted > 0)) continue;
      double was = 0;
      for (const content::ContentCover* c : earlier) {
        was = std::max(was, content::covered_area(piece, c->rect, c->outlines));
      }
      area += std::max(0.0, painted - was);
    }
  }
  return area;
}

// Whether two paints show alike: pictures never do, fills of one colour
// (to a step of 8 bits) do.
bool same_look(const content::ContentCover& a, const content::ContentCover& b) {
  if (a.image || b.image) return false;
  for (std::size_t i = 0; i < a.colour.size(); ++i) {
    if (std::fabs(a.colour[i] - b.colour[i]) > 0.5 / 255) return false;
  }
  return true;
}

// An area counts as newly painted when it grows by more than this, in
// square points: the same look measured twice differs by rounding only.
constexpr double area_tolerance = 1e-6;

}  // namespace

bool comments_cover_content(const pdf::CosDocument& current, const pdf::CosDictionary& current_page,
                            const pdf::CosDocument& signed_revision, const pdf::CosDictionary& signed_page,
                            std::span<const pdf::CosObjectId> comments, bool as_signed) {
  pdf::DecodeBudget budget = pdf::new_decode_budget(walk_decode_bound, walk_form_entries);
  pdf::DecodeBudget signed_budget = pdf::new_decode_budget(walk_decode_bound, walk_form_entries);
  std::optional<std::vector<pdf::CosObjectId>> groups_off;
  std::optional<std::vector<pdf::CosObjectId>> signed_groups_off;
  // Each comment's paint now, and what its signed look painted.
  struct Look {
    std::vector<content::ContentCover> now;
    std::vector<content::ContentCover> before;
    std::vector<const content::ContentCover*> all_now;  // into `now`, made once it is whole
  };
  std::vector<Look> looks;
  for (const pdf::CosObjectId& id : comments) {
    Look look{comment_covers(current, current_page, id, budget, groups_off), {}, {}};
    if (look.now.empty()) continue;
    if (as_signed) look.before = comment_covers(signed_revision, signed_page, id, signed_budget, signed_groups_off);
    looks.push_back(std::move(look));
  }
  if (looks.empty()) return false;
  // Pointers taken once every look has its place: each word asks them all.
  for (Look& look : looks) {
    for (const content::ContentCover& c : look.now) look.all_now.push_back(&c);
  }
  const auto newly_painted = [&](const content::Rect& box) {
    return std::any_of(looks.begin(), looks.end(), [&](const Look& look) {
      return newly_painted_area(box, look.all_now, look.before, nullptr) > area_tolerance;
    });
  };
  if (auto lines = edit::build_page_text_blocks(signed_revision, signed_page, true, false)) {
    for (const edit::TextLine& line : *lines) {
      for (const edit::Box& box : line.word_boxes) {
        if (newly_painted(ink_band(box))) return true;
      }
    }
  }
  pdf::DecodeBudget page_budget = pdf::new_decode_budget(walk_decode_bound, walk_form_entries);
  if (auto drawn = content::page_covers(signed_revision, signed_page, page_budget)) {
    for (const content::ContentCover& cover : *drawn) {
      if (!cover.image && white(cover.colour)) continue;
      for (const Look& look : looks) {
        // Paint of the colour it lies on hides nothing of that fill.
        std::vector<const content::ContentCover*> hiding;
        for (const content::ContentCover& over : look.now) {
          if (!same_look(cover, over)) hiding.push_back(&over);
        }
        if (newly_painted_area(cover.rect, hiding, look.before, &cover) > area_tolerance) return true;
      }
    }
  }
  return false;
}

}  // namespace varnosta::sign::detail
