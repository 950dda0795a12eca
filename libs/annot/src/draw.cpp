/*
 * Writes a drawn appearance into an annotation, copies values with their references followed, and
 * walks the page tree in page order. draw_annotation adds the appearance stream as a new object
 * first, then edits a copy of the annotation and puts that back in one replacement. resolve_deep
 * puts what a reference points to in its place and shares one budget, passed by reference, over
 * the whole recursion through charge_copy. The page readers start from walk_from_catalog and
 * differ in whether repeated page objects are asked for and in how a tree cut short by a limit is
 * reported.
 */
#include "annot/draw.hpp"

#include "annot/comment_access.hpp"
#include "entry_numbers.hpp"
#include "fonts/text_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnosta::annot {
namespace {

using entry_numbers::max_number;
using entry_numbers::min_number;

// The icon box of a sticky note or attachment: 20 x 20 points hanging from
// the top-left corner of its Rect, when that Rect is usable.
std::optional<pdf::CosArray> icon_box(const std::optional<std::vector<double>>& rect) {
  // No box is an ordinary result: draw_annotation then falls back to the appearance's bounding
  // box, if the draw asks for it, or leaves Rect alone.
  if (!rect || rect->size() != 4) return std::nullopt;
  for (double v : *rect) {
    if (!std::isfinite(v) || std::fabs(v) >= 10000000.0) return std::nullopt;
  }
  // The two corners of a Rect may come in either order. [100 200 80 260] has left 80 and top 260,
  // so its icon box is [80 240 100 260].
  const double left = min_number((*rect)[0], (*rect)[2]);
  const double top = max_number((*rect)[1], (*rect)[3]);
  return pdf::CosArray{pdf::CosObject::real(left), pdf::CosObject::real(top - 20),
                       pdf::CosObject::real(left + 20), pdf::CosObject::real(top)};
}

std::size_t entry_count(const pdf::CosObject& object) {
  if (const auto* a = object.as_array()) return a->size();
  if (const auto* d = object.as_dictionary()) return d->size();
  return 0;
}

// Counts the objects a copy of `target` holds against the budget; false
// (with the budget charged as the rules say) when the copy would pass it.
bool charge_copy(const pdf::CosObject& target, std::uint64_t& budget) {
  // An explicit stack takes the place of recursion, so deep nesting doesn't use up the call stack.
  // A reference counts as one object and isn't followed here.
  std::vector<const pdf::CosObject*> stack{&target};
  std::uint64_t count = 0;
  while (!stack.empty()) {
    // An object is still waiting but the budget is spent. With a budget of 0 even a single number
    // is refused.
    if (count == budget) {
      budget = 0;
      return false;
    }
    const pdf::CosObject* object = stack.back();
    stack.pop_back();
    const std::uint64_t before = count;
    ++count;
    if (object->as_array() == nullptr && object->as_dictionary() == nullptr) continue;
    const std::uint64_t entries = entry_count(*object);
    // Counts this object, those still waiting and its direct entries before pushing them, so an
    // oversized array is refused without being walked.
    if (count + stack.size() + entries > budget) {
      // A refused copy is charged for what was looked at, not for its full size, which can leave
      // budget for smaller values after it. With a budget of 10, an array of 12 numbers costs 1 +
      // max(1, 0) = 2 and leaves 8.
      const std::uint64_t charge = 1 + std::max<std::uint64_t>(1, before + stack.size());
      budget = budget > charge ? budget - charge : 0;
      return false;
    }
    if (const auto* a = object->as_array()) {
      for (const pdf::CosObject& item : *a) stack.push_back(&item);
    } else {
      for (const pdf::DictEntry& entry : object->as_dictionary()->entries()) {
        stack.push_back(&entry.value);
      }
    }
  }
  // The subtraction can't wrap: the loop stops as soon as count reaches the budget with objects
  // left, so count is at most budget here.
  budget -= count;
  return true;
}

}  // namespace

std::expected<void, AnnotationError> draw_annotation(pdf::CosDocument& document,
                                                     std::uint32_t number,
                                                     std::uint16_t generation,
                                                     const pdf::CosDictionary& loaded,
                                                     const AppearanceDraw& draw) {
  // The draw is const, so its stream is copied. Streams nested in its dictionary become objects of
  // their own before it is added, because PDF allows a stream only as an indirect object.
  pdf::CosStream appearance = draw.appearance;
  fonts::make_dict_streams_indirect(document, appearance.dict, 0);
  const pdf::CosObjectId stream_id =
      pdf::add_new_object(document, pdf::CosObject::stream(std::move(appearance)));

  // The new AP starts from the present one, so entries other than N, D and R survive.
  pdf::CosDictionary ap;
  {
    pdf::SharedObject holder;
    if (const pdf::CosDictionary* current =
            pdf::resolve_to_dictionary(document, loaded.get("AP"), holder)) {
      ap = *current;
    }
  }
  // The pressed and rollover looks would still show the old drawing, so they go and viewers fall
  // back to N.
  pdf::dict_remove(ap, "D");
  pdf::dict_remove(ap, "R");
  pdf::dict_set(ap, "N", pdf::CosObject::reference(stream_id.number, stream_id.generation));

  // The copy to edit comes from the document's present object; of `loaded`, only AP is used.
  const pdf::SharedObject object = pdf::get_object(document, number, generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) {
    return std::unexpected(
        AnnotationError::from_pdf(pdf::PdfError::not_a_dictionary({number, generation})));
  }
  pdf::CosObject copy = *object;
  // The check above proved that the object is a stream or a dictionary, so when it isn't a stream
  // as_dictionary can't be null.
  pdf::CosDictionary& out =
      copy.as_stream() != nullptr ? copy.as_stream()->dict : *copy.as_dictionary();
  pdf::dict_set(out, "AP", pdf::CosObject::dictionary(std::move(ap)));
  // A usable icon box wins over the bounding box. If neither applies, Rect stays as it was.
  if (auto box = icon_box(draw.icon_rect)) {
    pdf::dict_set(out, "Rect", pdf::CosObject::array(std::move(*box)));
  } else if (draw.rect_from_bbox) {
    pdf::dict_set(out, "Rect", pdf::CosObject::array(reals_array(draw.bbox)));
  }
  // AS picks one of several named states in N. N is now a single stream, so there is no state left
  // to pick.
  pdf::dict_remove(out, "AS");
  fonts::write_undrawn_marker(out, draw.undrawn);
  if (auto replaced = pdf::replace_object(document, number, generation, std::move(copy));
      !replaced) {
    return std::unexpected(AnnotationError::from_pdf(std::move(replaced.error())));
  }
  return {};
}

std::optional<pdf::CosObject> resolve_deep(const pdf::CosDocument& document,
                                           const pdf::CosObject& value, unsigned depth,
                                           std::uint64_t& budget) {
  // An empty result means that nothing was replaced and the caller keeps its own value. For [5 0 R
  // 7] at depth 1, with object 5 holding 3, the first item comes back as 3 and the second as
  // empty, which gives [3 7].
  const pdf::CosObject* current = &value;
  pdf::SharedObject holder;
  bool followed = false;
  if (const pdf::CosObjectId* ref = value.as_reference()) {
    if (budget == 0) return std::nullopt;
    holder = pdf::get_object(document, ref->number, ref->generation);
    // A stream can't be written inside another value, so a reference to one stays a reference.
    if (holder->as_stream() != nullptr || holder->as_reference() != nullptr) return std::nullopt;
    if (!charge_copy(*holder, budget)) return std::nullopt;
    // At depth 0 the target itself is still copied in, but references inside it stay. The falling
    // depth also ends reference cycles.
    if (depth == 0) return *holder;
    current = holder.get();
    followed = true;
  }
  if (depth == 0) return std::nullopt;

  if (const pdf::CosArray* items = current->as_array()) {
    // The array is copied at the first replaced item, so a value without references costs no copy.
    std::optional<pdf::CosArray> copy;
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (auto replaced = resolve_deep(document, (*items)[i], depth - 1, budget)) {
        if (!copy) copy = *items;
        (*copy)[i] = std::move(*replaced);
      }
    }
    if (copy) return pdf::CosObject::array(std::move(*copy));
  } else if (const pdf::CosDictionary* dict = current->as_dictionary()) {
    std::optional<pdf::CosDictionary> copy;
    for (const pdf::DictEntry& entry : dict->entries()) {
      if (auto replaced = resolve_deep(document, entry.value, depth - 1, budget)) {
        if (!copy) copy = *dict;
        pdf::dict_set(*copy, entry.key, std::move(*replaced));
      }
    }
    if (copy) return pdf::CosObject::dictionary(std::move(*copy));
  }
  // Nothing inside changed, but the caller holds a reference, so the target must still be returned
  // in its place.
  if (followed) return *current;
  return std::nullopt;
}

namespace {

// A walk of the page tree from the catalog's /Pages, which must be a
// reference, ending where content::list_pages ends.
std::expected<PageTreeWalk, AnnotationError> walk_from_catalog(
    const pdf::CosDocument& document, const content::PageListLimits& limits) {
  const pdf::CosObject* root = document.trailer().get("Root");
  if (root == nullptr || root->as_reference() == nullptr) {
    return std::unexpected(AnnotationError::no_page_tree());
  }
  const pdf::SharedObject catalog = pdf::resolve_object(document, *root);
  const pdf::CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  const pdf::CosObject* pages = catalog_dict != nullptr ? catalog_dict->get("Pages") : nullptr;
  if (pages == nullptr || pages->as_reference() == nullptr) {
    return std::unexpected(AnnotationError::no_page_tree());
  }
  // The walk takes a list of kids, so the /Pages reference is wrapped in an array of one.
  return PageTreeWalk(document, pdf::CosObject::array({*pages}),
                      pdf::PageTreeLimits{page_walk_entry_limit, limits.nodes});
}

// The pages from the one written inside a Kids array on would be numbered
// one lower than the renderer draws them.
AnnotationError inline_page_error() {
  return AnnotationError::with_message(std::string(pdf::page_written_inside_kids));
}

// Why the walk ended before the tree did. Either limit stops it only past
// `limits.nodes` nodes and pages listed, as the page list's words say.
content::PageListCut walk_cut(const PageTreeWalk& walk) {
  return walk.walker.cut_off() ? content::PageListCut::Nodes : content::PageListCut::None;
}

AnnotationError cut_error(content::PageListCut cut, const content::PageListLimits& limits,
                          std::string_view consequence) {
  return AnnotationError::with_message(content::page_list_cut_text(cut, limits) +
                                       std::string(consequence));
}

}  // namespace

std::expected<std::vector<pdf::CosObjectId>, AnnotationError> list_pages_in_order(
    const pdf::CosDocument& document, const content::PageListLimits& limits) {
  // The pages come without asking for repeats and inline_page isn't looked at, so a position in
  // this list is not a page number. Use list_pages_as_numbered for that.
  auto walk = walk_from_catalog(document, limits);
  if (!walk) return std::unexpected(std::move(walk.error()));
  std::vector<pdf::CosObjectId> out;
  while (auto page = next_page_ref(*walk)) out.push_back(*page);
  if (const content::PageListCut cut = walk_cut(*walk); cut != content::PageListCut::None)
    return std::unexpected(cut_error(cut, limits, ", so not every page can be read"));
  return out;
}

std::expected<NumberedPages, AnnotationError> read_pages_as_numbered(
    const pdf::CosDocument& document, const content::PageListLimits& limits) {
  auto walk = walk_from_catalog(document, limits);
  if (!walk) return std::unexpected(std::move(walk.error()));
  // A page object listed twice takes two page numbers, so it must come up twice for positions to
  // match them.
  walk->repeat_pages = true;
  NumberedPages out;
  while (auto page = next_page_ref(*walk)) out.pages.push_back(*page);
  if (walk->inline_page) return std::unexpected(inline_page_error());
  // A cut is handed back with the pages read so far, and the caller decides whether a partial list
  // will do. An inline page is an error at once.
  out.cut = walk_cut(*walk);
  return out;
}

std::expected<std::vector<pdf::CosObjectId>, AnnotationError> list_pages_as_numbered(
    const pdf::CosDocument& document, const content::PageListLimits& limits) {
  auto read = read_pages_as_numbered(document, limits);
  if (!read) return std::unexpected(std::move(read.error()));
  if (read->cut != content::PageListCut::None)
    return std::unexpected(cut_error(read->cut, limits, ", so not every page can be read"));
  return std::move(read->pages);
}

std::expected<pdf::CosObjectId, AnnotationError> page_id_by_index(
    const pdf::CosDocument& document, std::uint64_t index, const content::PageListLimits& limits) {
  // The walk of list_pages_as_numbered, ended at the page asked for: a
  // batch that marks every page of a long document asks once for each mark.
  auto walk = walk_from_catalog(document, limits);
  if (!walk) return std::unexpected(std::move(walk.error()));
  walk->repeat_pages = true;
  std::uint64_t at = 0;
  while (auto page = next_page_ref(*walk)) {
    // Returning here means that an inline page or a limit further on doesn't matter for this
    // index.
    if (at == index) return *page;
    ++at;
  }
  // The walk ended before the index. These two causes are told apart first, because no_such_page
  // holds only for a tree read to its end. Messages count from 1, so index 4 is called page 5.
  if (walk->inline_page) return std::unexpected(inline_page_error());
  if (const content::PageListCut cut = walk_cut(*walk); cut != content::PageListCut::None)
    return std::unexpected(
        cut_error(cut, limits, fmt::format(", so page {} can't be found", index + 1)));
  return std::unexpected(AnnotationError::no_such_page(index));
}

}  // namespace varnosta::annot
