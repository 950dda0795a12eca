/*
 * Draws an existing annotation's appearance anew from its dictionary. The rebuild loads the
 * annotation, finds the page's box for the kinds that need it, replaces indirect entries under one
 * budget, builds the stream, decides whether Rect must follow the new BBox and hands the result to
 * draw_annotation. redraw_annotation_appearance puts a check of the text in front of this, which
 * the rebuild does not make itself.
 */
#include "annot/redraw.hpp"

#include "annot/appearance.hpp"
#include "annot/appearance_inputs.hpp"
#include "annot/comment_access.hpp"
#include "annot/drawn_text.hpp"
#include "base/utf8.hpp"
#include "content/pages.hpp"
#include "entry_numbers.hpp"
#include "fonts/text_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_set>

namespace varnosta::annot {
namespace {

constexpr std::uint64_t entry_budget = 65536;
// Ancestors visited at most when looking for a page's boxes; the visited set starts with the page
// itself, so the walk stops once it holds 65 ids.
constexpr std::size_t parent_walk_limit = 64;

// Compares references only, so a comment written in place in the list never matches.
bool lists_comment(const pdf::CosDocument& document, pdf::CosObjectId page, pdf::CosObjectId id) {
  for (const pdf::CosObject& entry : page_annotation_refs(document, page)) {
    const pdf::CosObjectId* ref = entry.as_reference();
    if (ref != nullptr && *ref == id) return true;
  }
  return false;
}

// The page's dictionary with MediaBox and CropBox taken from the nearest
// ancestor that has them when the page lacks them.
std::optional<pdf::CosDictionary> page_with_boxes(const pdf::CosDocument& document,
                                                  pdf::CosObjectId page) {
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  pdf::CosDictionary copy = *dict;
  // Seeding the set with the page ends the walk when a Parent leads back to it, just as for a loop
  // among the ancestors.
  std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> visited{page};
  pdf::SharedObject node = object;
  while (visited.size() <= parent_walk_limit) {
    const pdf::CosDictionary* current = node->dictionary_or_stream_dict();
    const pdf::CosObject* parent = current != nullptr ? current->get("Parent") : nullptr;
    const pdf::CosObjectId* parent_id = parent != nullptr ? parent->as_reference() : nullptr;
    if (parent_id == nullptr || !visited.insert(*parent_id).second) break;
    node = pdf::get_object(document, parent_id->number, parent_id->generation);
    const pdf::CosDictionary* parent_dict = node->dictionary_or_stream_dict();
    if (parent_dict == nullptr) break;
    for (std::string_view key : {std::string_view("MediaBox"), std::string_view("CropBox")}) {
      // A key found lower down is already in `copy`, which is what makes the nearest ancestor win.
      // The two boxes are settled separately: MediaBox may come from the parent and CropBox from
      // the grandparent.
      if (copy.get(key) != nullptr) continue;
      if (const pdf::CosObject* value = parent_dict->get(key)) {
        pdf::dict_set(copy, std::string(key), pdf::clone_object(*value));
      }
    }
  }
  return copy;
}

Rect as_rect(const content::Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

std::optional<pdf::CosDictionary> appearance_dict(const pdf::CosDocument& document,
                                                  const pdf::CosDictionary& dictionary,
                                                  pdf::SharedObject& holder) {
  const pdf::CosDictionary* ap = pdf::resolve_to_dictionary(document, dictionary.get("AP"), holder);
  if (ap == nullptr) return std::nullopt;
  return *ap;
}

}  // namespace

// Decides two things: whether the rebuild looks for the page's box, and whether
// appearance_bbox_for_rect compares the BBox with Rect. A dictionary without a Subtype name is not
// of these kinds.
bool is_page_geometry_kind(const pdf::CosDictionary& dictionary) {
  const auto subtype = pdf::dict_get_name(dictionary, "Subtype");
  if (!subtype) return false;
  static constexpr std::array<std::string_view, 8> kinds = {
      "Ink", "Line", "Polygon", "PolyLine", "Highlight", "Underline", "StrikeOut", "Squiggly"};
  return std::find(kinds.begin(), kinds.end(), *subtype) != kinds.end();
}

std::expected<void, AnnotationError> check_annotation_redraw(const pdf::CosDocument& document,
                                                             const pdf::CosDictionary& dictionary) {
  pdf::SharedObject holder;
  const std::optional<pdf::CosDictionary> ap = appearance_dict(document, dictionary, holder);
  // A refusal needs three things together: a normal appearance that a redraw would replace, no
  // undrawn marker on the annotation, and a character the standard fonts can't draw. N only has to
  // be present; it is not resolved here.
  if (!ap || ap->get("N") == nullptr) return {};
  if (fonts::read_undrawn_marker(dictionary)) return {};
  const std::optional<UndrawableText> undrawable = annotation_texts_to_draw(dictionary);
  if (!undrawable) return {};
  // The code point is padded to at least four hex digits, so é is reported as U+00E9.
  return std::unexpected(AnnotationError::undrawable(fmt::format(
      "Varnosta can't redraw this comment: the standard fonts can't draw \"{}\" (U+{:04X}) in "
      "{}, which would then show as ? (the comment was left as it is)",
      fonts::escaped_message_char(undrawable->character),
      static_cast<std::uint32_t>(undrawable->character), undrawable->label)));
}

std::expected<void, AnnotationError> redraw_annotation_appearance(pdf::CosDocument& document,
                                                                  std::uint32_t number,
                                                                  std::uint16_t generation) {
  {
    // Kept in its own block so that this copy is gone before the rebuild loads the annotation
    // again. The check comes first because a refusal must leave the comment untouched.
    const pdf::CosDictionary dictionary = load_annotation_dict(document, number, generation);
    if (auto checked = check_annotation_redraw(document, dictionary); !checked) return checked;
  }
  return rebuild_annotation_appearance(document, number, generation);
}

// Three outcomes: the box of the comment's page, none when no page or page dictionary is found,
// and an error when the page list was cut short before the comment turned up. A `known_page` is
// used without checking that it lists the comment.
std::expected<std::optional<Rect>, AnnotationError> comment_page_geometry(
    const pdf::CosDocument& document, std::uint32_t number, std::uint16_t generation,
    const pdf::CosDictionary& dictionary, std::optional<pdf::CosObjectId> known_page,
    const content::PageListLimits& limits) {
  const pdf::CosObjectId id{number, generation};
  std::optional<pdf::CosObjectId> page = known_page;
  if (!page) {
    const pdf::CosObject* p = dictionary.get("P");
    const pdf::CosObjectId* p_id = p != nullptr ? p->as_reference() : nullptr;
    // P is only a hint: it counts when that page really lists the comment, otherwise all listed
    // pages are searched.
    if (p_id != nullptr && lists_comment(document, *p_id, id)) page = *p_id;
  }
  if (page) {
    // Once a page is settled there is no search of the others, even if it turns out to have no
    // dictionary.
    if (auto dict = page_with_boxes(document, *page)) {
      return as_rect(content::page_box(*dict, document));
    }
    return std::nullopt;
  }
  content::PageListCut cut = content::PageListCut::None;
  // The first page that lists the comment wins, and a match found here is good even if the list
  // was cut.
  for (const content::PageEntry& entry : content::list_pages(document, limits, cut)) {
    if (lists_comment(document, entry.id, id)) {
      return as_rect(content::page_box(entry.dictionary, document));
    }
  }
  // The comment's page may be among those the list left out: drawn
  // without its page's box, its look would be wrong.
  if (cut != content::PageListCut::None) {
    return std::unexpected(AnnotationError::with_message(
        content::page_list_cut_text(cut, limits) +
        ", so the page that holds this comment can't be found; the comment was left as it is"));
  }
  // The list was complete and no page holds the comment, which is no error: the caller goes on
  // without a box.
  return std::nullopt;
}

// None means that nothing had to be replaced, so callers keep using the original. `budget` is
// lowered to the limit if it is higher, then passed on by reference from entry to entry, so one
// annotation's entries draw on a single allowance.
std::optional<pdf::CosDictionary> resolve_annotation_entries(const pdf::CosDocument& document,
                                                             const pdf::CosDictionary& dictionary,
                                                             std::uint64_t& budget) {
  budget = std::min(budget, entry_budget);
  std::optional<pdf::CosDictionary> copy;
  for (const pdf::DictEntry& entry : dictionary.entries()) {
    const std::string_view key = entry.key;
    // These lead to the page, to other annotations or to the old appearance, and following them
    // would pull those objects into the copy.
    if (key == "P" || key == "Popup" || key == "IRT" || key == "Parent" || key == "AP") continue;
    if (auto replaced = resolve_deep(document, entry.value, 4, budget)) {
      // The copy is made at the first replacement; later ones are set in the same copy.
      if (!copy) copy = dictionary;
      pdf::dict_set(*copy, entry.key, std::move(*replaced));
    }
  }
  return copy;
}

std::optional<pdf::CosStream> build_redraw_appearance(const pdf::CosDocument& document,
                                                      const pdf::CosDictionary& loaded,
                                                      const pdf::CosDictionary* resolved,
                                                      const std::optional<Rect>& page_box) {
  // The resolved copy is tried first. When nothing can be built from it, or there is none, the
  // dictionary as loaded gets its turn.
  if (resolved != nullptr) {
    if (auto built = build_annotation_appearance(document, *resolved, page_box)) return built;
  }
  return build_annotation_appearance(document, loaded, page_box);
}

// Both dictionaries must hold VNPicture, but only `copy` has to be a Stamp and only `copy` is
// drawn. No page box is passed, as Stamp is not a page geometry kind.
std::optional<pdf::CosStream> picture_stamp_appearance(const pdf::CosDocument& document,
                                                       const pdf::CosDictionary& annotation,
                                                       const pdf::CosDictionary& copy) {
  if (annotation.get("VNPicture") == nullptr) return std::nullopt;
  if (pdf::dict_get_name(copy, "Subtype") != "Stamp" || copy.get("VNPicture") == nullptr) return std::nullopt;
  return build_annotation_appearance(document, copy, std::nullopt);
}

// Bundles the stream with what drawing it needs to know: the first undrawable character, the Rect
// of an icon kind, and whether Rect has to be taken from the new BBox. It reads the dictionary and
// changes nothing in the document.
AppearanceDraw appearance_bbox_for_rect(pdf::CosStream appearance,
                                        const pdf::CosDictionary& dictionary) {
  AppearanceDraw draw;
  if (auto undrawable = annotation_texts_to_draw(dictionary)) draw.undrawn = undrawable->character;
  const auto subtype = pdf::dict_get_name(dictionary, "Subtype");
  if (subtype == "Text" || subtype == "FileAttachment") {
    if (const pdf::CosObject* rect = dictionary.get("Rect")) {
      if (const pdf::CosArray* items = rect->as_array()) {
        draw.icon_rect = read_direct_numbers(*items);
        if (draw.icon_rect) {
          // One element of Rect that is not a direct number is enough to give up the icon's
          // rectangle, whatever was read from the others.
          for (const pdf::CosObject& item : *items) {
            if (!entry_numbers::number_of(item)) draw.icon_rect.reset();
          }
        }
      }
    }
  }
  if (is_page_geometry_kind(dictionary)) {
    const pdf::CosObject* bbox = appearance.dict.get("BBox");
    const pdf::CosArray* items = bbox != nullptr ? bbox->as_array() : nullptr;
    std::optional<std::array<double, 4>> numbers;
    // Rect may only follow a BBox of exactly four finite numbers; with any other BBox
    // `rect_from_bbox` is not set.
    if (items != nullptr && items->size() == 4) {
      numbers.emplace();
      // The test of `numbers` ends the loop once a bad value has emptied it, so the assignment
      // below never writes through an empty optional.
      for (std::size_t i = 0; i < 4 && numbers; ++i) {
        const auto v = entry_numbers::number_of((*items)[i]);
        if (!v || !std::isfinite(*v)) {
          numbers.reset();
        } else {
          (*numbers)[i] = *v;
        }
      }
    }
    if (numbers) {
      const std::optional<Rect> rect = read_normalised_rect(dictionary);
      // A Rect that can't be read counts as different. The comparison is exact, without tolerance:
      // a BBox of 10 10 50 30 leaves an equal Rect alone, while a Rect of 10 10 50 29.5 is to be
      // replaced by the BBox.
      bool differs = !rect;
      for (std::size_t i = 0; rect && i < 4; ++i) {
        if (!((*numbers)[i] == (*rect)[i])) differs = true;
      }
      if (differs) {
        draw.rect_from_bbox = true;
        draw.bbox = *numbers;
      }
    }
  }
  // Moved last, because the BBox above is read through pointers into this stream's dictionary.
  draw.appearance = std::move(appearance);
  return draw;
}

// Does not refuse text that can't be drawn; it goes on and passes the character along in the draw.
// Callers that want the refusal go through redraw_annotation_appearance. `known_page` saves the
// search for the page.
std::expected<void, AnnotationError> rebuild_annotation_appearance(
    pdf::CosDocument& document, std::uint32_t number, std::uint16_t generation,
    std::optional<pdf::CosObjectId> known_page) {
  const pdf::CosDictionary loaded = load_annotation_dict(document, number, generation);
  // Needed only for the error when no appearance can be built.
  std::string subtype;
  if (const auto name = pdf::dict_get_name(loaded, "Subtype")) subtype = base::utf8_lossy(*name);

  std::optional<Rect> page_box;
  // Finding the page can mean going through the whole page list, so only the kinds drawn against
  // its box pay for it. An error here comes before anything is changed.
  if (is_page_geometry_kind(loaded)) {
    auto geometry = comment_page_geometry(document, number, generation, loaded, known_page);
    if (!geometry) return std::unexpected(std::move(geometry.error()));
    page_box = *geometry;
  }
  std::uint64_t budget = entry_budget;
  const std::optional<pdf::CosDictionary> resolved =
      resolve_annotation_entries(document, loaded, budget);
  std::optional<pdf::CosStream> appearance =
      build_redraw_appearance(document, loaded, resolved ? &*resolved : nullptr, page_box);
  if (!appearance) return std::unexpected(AnnotationError::cannot_restyle(std::move(subtype)));

  // The new stream knows nothing of a turn made by rotate_stamp, which lives only in the old
  // stream's Matrix. Without carrying it over, a redraw would set the picture upright again. It
  // has to be read before draw_annotation puts the new appearance in place.
  if (loaded.get("VNPicture") != nullptr) {
    pdf::SharedObject ap_holder;
    pdf::SharedObject n_holder;
    if (const pdf::CosDictionary* ap =
            pdf::resolve_to_dictionary(document, loaded.get("AP"), ap_holder)) {
      if (const pdf::CosDictionary* normal =
              pdf::resolve_to_dictionary(document, ap->get("N"), n_holder)) {
        if (const pdf::CosObject* matrix = normal->get("Matrix")) {
          pdf::dict_set(appearance->dict, "Matrix", pdf::clone_object(*matrix));
        }
      }
    }
  }
  // From here on the loaded dictionary is used, not the resolved one, which serves only for
  // building the stream.
  const AppearanceDraw draw = appearance_bbox_for_rect(std::move(*appearance), loaded);
  return draw_annotation(document, number, generation, loaded, draw);
}

}  // namespace varnosta::annot
