/*
 * Marks a Figure element as decorative: its marked content becomes an artifact and the element
 * leaves its parent's kids. The element is first loaded and checked, and a figure that holds other
 * elements or object references is refused. Its MCIDs are then narrowed to its own page, and the
 * page is rewritten if any remain. The parent tree is cleared only when the rewrite changed
 * something, and detaching from the parent comes last.
 */
#include "a11y/figure_tags.hpp"

#include "a11y/artifact_rewrite.hpp"
#include "a11y/content_artifact.hpp"
#include "a11y/object_edit.hpp"
#include "a11y/parent_tree.hpp"
#include "a11y/structure_tree.hpp"
#include "content/content_walk.hpp"
#include "content/pages.hpp"

#include <set>

namespace varnosta::a11y {
namespace {

using pdf::CosObject;
using pdf::CosObjectId;

// The figure's page: its own Pg, else the one its record inherits.
std::optional<CosObjectId> figure_page(const pdf::CosDocument& document, const pdf::CosDictionary& figure,
                                       CosObjectId element) {
  // The figure's own Pg settles the matter without a walk through the tree. The elements are
  // collected only when the page has to be inherited.
  if (auto own = pdf::dict_get_reference(figure, "Pg")) return own;
  for (const StructElementRecord& record : collect_structure_elements(document)) {
    if (record.id == element) return record.page;
  }
  return std::nullopt;
}

// The figure leaves its parent's K when the parent lists it directly.
std::expected<void, FigureTagError> detach_from_parent(pdf::CosDocument& document,
                                                       const pdf::CosDictionary& figure, CosObjectId element) {
  const auto parent = pdf::dict_get_reference(figure, "P");
  // A figure without a parent, or with a parent that does not list it, has nothing to detach from.
  // That counts as success, not as an error.
  if (!parent) return {};
  const pdf::SharedObject object = pdf::get_object(document, parent->number, parent->generation);
  const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  const CosObject* kids = dict ? dict->get("K") : nullptr;
  if (kids == nullptr) return {};
  pdf::CosArray kept;
  if (const CosObjectId* ref = kids->as_reference()) {
    if (*ref != element) return {};
  } else if (const pdf::CosArray* array = kids->as_array()) {
    for (const CosObject& entry : *array) {
      const CosObjectId* listed = entry.as_reference();
      // Every entry that refers to the figure is dropped, however often it is listed. This is
      // looser than parent_kids_without, which insists on exactly one.
      if (listed == nullptr || *listed != element) kept.push_back(pdf::clone_object(entry));
    }
  } else {
    return {};
  }
  // When K was just the figure's reference, nothing has been kept and the parent gets an empty
  // array.
  auto stored = change_object(document, *parent, [&](pdf::CosDictionary& d) {
    pdf::dict_set(d, "K", CosObject::array(std::move(kept)));
  });
  if (!stored) return std::unexpected(FigureTagError::pdf_failure(std::move(stored.error())));
  return {};
}

}  // namespace

// Returns a copy of the element's dictionary, so the caller can go on reading it while it edits
// the document. The role is worked out with the tree's role map before it is compared with Figure,
// and an element without a role is refused.
std::expected<pdf::CosDictionary, FigureTagError> load_figure_element(const pdf::CosDocument& document,
                                                                      pdf::CosObjectId element) {
  const auto root = find_struct_tree_root(document);
  if (!root) return std::unexpected(FigureTagError::of(FigureTagErrorKind::NoTags));
  const pdf::CosDictionary role_map = struct_tree_role_map(document, *root);
  const pdf::SharedObject object = pdf::get_object(document, element.number, element.generation);
  const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return std::unexpected(FigureTagError::not_a_figure(element.number));
  const auto role = element_role(document, role_map, *dict);
  if (!role || *role != "Figure") return std::unexpected(FigureTagError::not_a_figure(element.number));
  return *dict;
}

// Unlike mark_content_artifact, this accepts a figure with no marked content or no known page. The
// content steps are then skipped and the figure is only detached.
std::expected<void, FigureTagError> mark_figure_decorative(pdf::CosDocument& document,
                                                           CosObjectId element,
                                                           const content::PageListLimits& limits) {
  auto figure = load_figure_element(document, element);
  if (!figure) return std::unexpected(std::move(figure.error()));
  // Tags and annotations inside the figure would leave the tree with it.
  std::set<CosObjectId> objects;
  add_object_references(document, *figure, objects);
  if (const CosObject* kids = figure->get("K"); !objects.empty() || (kids != nullptr && kids_hold_element(document, *kids))) {
    return std::unexpected(FigureTagError::of(FigureTagErrorKind::FigureHoldsMore));
  }
  const std::optional<CosObjectId> page_id = figure_page(document, *figure, element);
  std::set<std::int64_t> mcids;
  for (const PagedMcid& m : direct_mcids_with_pages(document, *figure, page_id)) {
    // An MCID has meaning only on its page. A figure on page A that lists 3 on A and 4 on B keeps
    // just 3, since number 4 on A would be different content. If no page is known, the tests of
    // page_id below keep the numbers from being used.
    if (m.page == page_id) mcids.insert(m.mcid);
  }
  // Content that another element lists as well must keep its tag there, so the request is refused
  // before anything is edited.
  if (page_id && !mcids.empty() &&
      other_element_lists(document, collect_structure_elements(document), element, *page_id, mcids)) {
    return std::unexpected(FigureTagError::of(FigureTagErrorKind::ContentShared));
  }
  if (page_id && !mcids.empty()) {
    content::PageListCut cut = content::PageListCut::None;
    const std::vector<content::PageEntry> pages = content::list_pages(document, limits, cut);
    const content::PageEntry* page = nullptr;
    for (const content::PageEntry& p : pages) {
      if (p.id == *page_id) {
        page = &p;
        break;
      }
    }
    // A page missing from a cut list may lie beyond the cut, so this is an error. If the list is
    // complete and the page is still missing, the content step is skipped and the figure is
    // detached all the same.
    if (page == nullptr && cut != content::PageListCut::None) {
      return std::unexpected(FigureTagError::of(FigureTagErrorKind::PageListCut));
    }
    if (page != nullptr) {
      const auto parts = load_page_content_parts(document, *page);
      if (!parts) return std::unexpected(FigureTagError::of(FigureTagErrorKind::PageTooComplex));
      auto outcome = rewrite_marked_content_as_artifact(document, *page, *parts, mcids, false);
      if (!outcome) return std::unexpected(std::move(outcome.error()));
      // Damaged marks stop the request before the figure is detached, so the element keeps its
      // place in the tree.
      if (*outcome == ArtifactRewriteOutcome::Damaged) {
        return std::unexpected(FigureTagError::of(FigureTagErrorKind::FigureContentDamaged));
      }
      // If the rewrite found nothing marked, the parent tree is left alone, yet the figure is
      // still detached below. mark_content_artifact refuses in that case.
      if (*outcome == ArtifactRewriteOutcome::Changed) {
        if (auto key = content::resolve_as_integer(page->dictionary.get("StructParents"), document)) {
          if (auto removed = remove_from_parent_tree(document, *key, element); !removed) return removed;
        }
      }
    }
  }
  return detach_from_parent(document, *figure, element);
}

}  // namespace varnosta::a11y
