#include "covered_content.hpp"

#include "content/annotation_appearance.hpp"
#include "content/content_walk.hpp"
#include "content/optional_content.hpp"
#include "content/pages.hpp"
#include "edit/page_text.hpp"
#include "pdf/decode_budget.hpp"

#include <algorithm>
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

}  // namespace

bool added_annotations_cover_content(const pdf::CosDocument& current,
                                     const pdf::CosDictionary& current_page,
                                     const pdf::CosDocument& signed_revision,
                                     const pdf::CosDictionary& signed_page,
                                     std::span<const pdf::CosObjectId> added) {
  pdf::DecodeBudget budget = pdf::new_decode_budget(walk_decode_bound, walk_form_entries);
  content::WalkState walk;
  walk.document = &current;
  walk.budget = &budget;
  const int rotation = content::page_rotation(current_page, current);
  std::vector<content::ContentCover> painted;
  std::optional<std::vector<pdf::CosObjectId>> groups_off;
  for (const pdf::CosObjectId& id : added) {
    const pdf::SharedObject held = pdf::get_object(current, id.number, id.generation);
    const pdf::CosDictionary* annotation = held->dictionary_or_stream_dict();
    if (annotation == nullptr || !content::annotation_shown(*annotation)) continue;
    // One in optional content that the default view turns off is not drawn.
    if (const pdf::CosObject* oc = annotation->get("OC")) {
      if (!groups_off) groups_off = content::hidden_optional_content_groups(current);
      const auto off = [&](const pdf::CosObjectId& group) {
        return std::find(groups_off->begin(), groups_off->end(), group) != groups_off->end();
      };
      if (content::optional_content_hides(current, off, *oc)) continue;
    }
    const std::optional<pdf::CosObjectId> look = content::normal_appearance(current, *annotation);
    if (!look) continue;
    const pdf::SharedObject look_held = pdf::get_object(current, look->number, look->generation);
    const pdf::CosStream* appearance = look_held->as_stream();
    if (appearance == nullptr) continue;
    const std::optional<content::Matrix> placement =
        content::appearance_placement(current, *annotation, appearance->dict, rotation);
    if (!placement) continue;
    auto covers = content::appearance_covers(walk, *appearance, *placement);
    if (!covers) continue;
    painted.insert(painted.end(), covers->begin(), covers->end());
  }
  if (painted.empty()) return false;
  const auto covered = [&](const content::Rect& box) {
    return std::any_of(painted.begin(), painted.end(), [&](const content::ContentCover& cover) {
      return content::covered_area(box, cover.rect, cover.outlines) > 0;
    });
  };
  if (auto lines = edit::build_page_text_blocks(signed_revision, signed_page, true, false)) {
    for (const edit::TextLine& line : *lines) {
      for (const edit::Box& box : line.word_boxes) {
        if (covered(ink_band(box))) return true;
      }
    }
  }
  pdf::DecodeBudget page_budget = pdf::new_decode_budget(walk_decode_bound, walk_form_entries);
  if (auto drawn = content::page_covers(signed_revision, signed_page, page_budget)) {
    for (const content::ContentCover& cover : *drawn) {
      if (!cover.image && white(cover.colour)) continue;
      if (std::any_of(painted.begin(), painted.end(), [&](const content::ContentCover& over) {
            const content::Rect overlap{
                std::max(cover.rect.x0, over.rect.x0), std::max(cover.rect.y0, over.rect.y0),
                std::min(cover.rect.x1, over.rect.x1), std::min(cover.rect.y1, over.rect.y1)};
            return overlap.x0 < overlap.x1 && overlap.y0 < overlap.y1 &&
                   content::covered_area(overlap, over.rect, over.outlines) > 0 &&
                   content::covered_area(overlap, cover.rect, cover.outlines) > 0;
          })) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace varnosta::sign::detail
