/*
 * Gives each untagged form widget a Form element, in the existing structure tree or in a new one.
 * The catalog, the page list, the widgets and any existing tree are read and checked first, and
 * the kids and parent tree pairs are gathered in an ExistingTree held in memory. The loop then
 * creates the elements and sets each widget's StructParent, while the gathered lists grow.
 * Afterwards the Document element, the parent tree, the next key and the catalog are written, in
 * that order.
 */
#include "a11y/form_tags.hpp"

#include "a11y/object_edit.hpp"
#include "a11y/parent_tree.hpp"
#include "a11y/structure_tree.hpp"
#include "content/content_walk.hpp"
#include "content/pages.hpp"
#include "pdf/object_helpers.hpp"

#include <limits>
#include <set>
#include <vector>

namespace varnosta::a11y {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// Wraps a message so that functions with different result types can all return it directly.
std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

// page is the first page found to list the annotation. It becomes the Pg of both the Form element
// and its object reference.
struct Widget {
  CosObjectId page;
  CosObjectId annotation;
};

// Every untagged widget annotation of the pages, each once, with the first
// page that lists it; an Annots array shared by reference is read once. A
// widget is tagged when an element of the tree lists it through an object
// reference: a StructParent alone, left behind by a tree that is gone or
// never listed the widget, does not make a reader find it.
std::vector<Widget> untagged_widgets(const pdf::CosDocument& document,
                                     const std::vector<content::PageEntry>& pages) {
  std::vector<Widget> out;
  // The references are collected once for the whole tree, so testing a widget is a set lookup and
  // not a new walk.
  const std::set<CosObjectId> listed = tree_object_references(document);
  std::set<CosObjectId> arrays;
  std::set<CosObjectId> taken;
  for (const content::PageEntry& page : pages) {
    const CosObject* annots = page.dictionary.get("Annots");
    if (annots == nullptr) continue;
    if (const CosObjectId* id = annots->as_reference()) {
      // If two pages point to the same Annots array, the second is skipped, and its widgets stay
      // with the first page.
      if (!arrays.insert(*id).second) continue;
    }
    const pdf::SharedObject resolved = pdf::resolve_object(document, *annots);
    const pdf::CosArray* array = resolved->as_array();
    if (array == nullptr) continue;
    for (const CosObject& entry : *array) {
      const CosObjectId* id = entry.as_reference();
      // A widget written directly into the array has no object number. Neither the Obj entry nor
      // the later edit could refer to it, so it is passed over.
      if (id == nullptr) continue;
      const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
      const CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
      if (dict == nullptr) continue;
      const CosObject* subtype = dict->get("Subtype");
      // Subtype may itself be a reference, so it is resolved before the name is compared.
      if (subtype == nullptr || !pdf::resolve_object(document, *subtype)->is_name("Widget")) continue;
      if (listed.contains(*id)) continue;
      // Separate arrays can still list the same widget. Taking it twice would create two Form
      // elements and overwrite the first StructParent key with the second.
      if (!taken.insert(*id).second) continue;
      out.push_back({page.id, *id});
    }
  }
  return out;
}

// The existing tree the widgets join: its root, Document element, the
// element's kids, the parent tree, its pairs and the first free key.
struct ExistingTree {
  CosObjectId root;
  CosObjectId element;
  pdf::CosArray kids;
  CosObjectId parent_tree;
  std::vector<CosObject> nums;
  // Stays 0 when there is no tree yet, so the first widget of a new tree gets key 0.
  std::int64_t next = 0;
};

// Reads all that is needed to extend the tree and changes nothing. The kids are cloned, so later
// edits to the document do not affect them. A tree of an unexpected shape is refused with a
// message, not repaired.
std::expected<ExistingTree, std::string> read_existing_tree(const pdf::CosDocument& document,
                                                            const CosObject& stored) {
  ExistingTree tree;
  auto root = expect_indirect_reference(&stored, "structure tree root");
  if (!root) return refuse(std::move(root.error()));
  tree.root = *root;
  const pdf::SharedObject root_object = pdf::get_object(document, root->number, root->generation);
  const CosDictionary* root_dict = root_object ? root_object->dictionary_or_stream_dict() : nullptr;
  if (root_dict == nullptr) return refuse("the structure tree root is invalid");
  auto element = root_element_reference(document, root_dict->get("K"));
  if (!element) return refuse(std::move(element.error()));
  tree.element = *element;
  const pdf::SharedObject element_object = pdf::get_object(document, element->number, element->generation);
  const CosDictionary* element_dict = element_object ? element_object->dictionary_or_stream_dict() : nullptr;
  // New Form elements are added to this element's K, so it must be the Document element itself. A
  // root that leads to another kind of element is refused.
  if (element_dict == nullptr || pdf::dict_get_name(*element_dict, "S") != "Document") {
    return refuse("the structure tree root must point directly to a Document element");
  }
  // K may be missing, a single kid or an array, direct or by reference. A single kid is stored in
  // its unresolved form, so K 12 0 R becomes an array holding 12 0 R and the link to that element
  // survives.
  if (const CosObject* kids = element_dict->get("K")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *kids);
    if (const pdf::CosArray* array = resolved->as_array()) {
      tree.kids = pdf::clone_objects(*array);
    } else if (!resolved->is_null()) {
      tree.kids.push_back(pdf::clone_object(*kids));
    }
  }
  auto parent_tree = expect_indirect_reference(root_dict->get("ParentTree"), "structure parent tree");
  if (!parent_tree) return refuse(std::move(parent_tree.error()));
  tree.parent_tree = *parent_tree;
  auto nums = read_parent_tree_nums(document, *parent_tree);
  if (!nums) return refuse(std::move(nums.error()));
  tree.nums = std::move(*nums);
  // The key depends on both the pairs already in the tree and the root dictionary, so the pairs
  // must be read before this call.
  auto next = next_parent_tree_key(document, tree.nums, *root_dict);
  if (!next) return refuse(std::move(next.error()));
  tree.next = *next;
  return tree;
}

}  // namespace

// Completes a root that tag_form_fields created with nothing but its Type. The root has to exist
// first because the Document element names it as parent.
pdf::PdfResult<void> fill_new_structure_root(pdf::CosDocument& document, CosObjectId root,
                                             CosObjectId document_element, CosObjectId parent_tree,
                                             std::int64_t next_key) {
  return change_object(document, root, [&](CosDictionary& dict) {
    pdf::dict_set(dict, "K", reference_to(document_element));
    pdf::dict_set(dict, "ParentTree", reference_to(parent_tree));
    pdf::dict_set(dict, "ParentTreeNextKey", CosObject::integer(next_key));
  });
}

// The whole MarkInfo entry is replaced, so mark_info must already contain the old entries that
// should survive. StructTreeRoot is written only for a new tree; an existing link stays as it is.
pdf::PdfResult<void> update_catalog_tagging(pdf::CosDocument& document, CosObjectId catalog,
                                            CosDictionary mark_info, bool created, CosObjectId root) {
  return change_object(document, catalog, [&](CosDictionary& dict) {
    pdf::dict_set(dict, "MarkInfo", CosObject::dictionary(std::move(mark_info)));
    if (created) pdf::dict_set(dict, "StructTreeRoot", reference_to(root));
  });
}

// Turns a PDF error into its text, so that its callers can report failures as plain strings.
std::expected<void, std::string> pdf_result_to_message(pdf::PdfResult<void> result) {
  if (result) return {};
  return std::unexpected(result.error().text());
}

// Returns the number of widgets tagged, which is at least 1, because having none to tag is
// refused. The checks of the catalog, the pages and the tree come before the first edit; keep that
// order when adding another.
std::expected<std::uint64_t, std::string> tag_form_fields(pdf::CosDocument& document,
                                                          const content::PageListLimits& limits) {
  const auto catalog = pdf::dict_get_reference(document.trailer(), "Root");
  if (!catalog) return refuse("the PDF has no catalog");
  const pdf::SharedObject catalog_object = pdf::get_object(document, catalog->number, catalog->generation);
  const CosDictionary* catalog_dict = catalog_object ? catalog_object->dictionary_or_stream_dict() : nullptr;
  if (catalog_dict == nullptr) return refuse("the PDF catalog is invalid");
  const CosObject* acroform = catalog_dict->get("AcroForm");
  // A reference that resolves to null counts as a missing entry, here and for StructTreeRoot
  // below.
  if (acroform == nullptr || pdf::resolve_object(document, *acroform)->is_null()) {
    return refuse("the PDF has no AcroForm fields");
  }
  std::optional<CosObject> stored_root;
  if (const CosObject* root = catalog_dict->get("StructTreeRoot");
      root != nullptr && !pdf::resolve_object(document, *root)->is_null()) {
    // The entry is kept unresolved because read_existing_tree needs the reference. Whether
    // stored_root is set decides in all later steps between joining a tree and building one.
    stored_root = pdf::clone_object(*root);
  }
  // Read now and written back at the end with Marked set, so that other MarkInfo entries are
  // carried over.
  CosDictionary mark_info = pdf::read_resolved_dict_entry(document, *catalog_dict, "MarkInfo");

  content::PageListCut cut = content::PageListCut::None;
  const std::vector<content::PageEntry> pages = content::list_pages(document, limits, cut);
  if (cut != content::PageListCut::None) {
    return refuse(content::page_list_cut_text(cut, limits) +
                  ", so not every page's widgets can be tagged; the document was left as it was");
  }
  const std::vector<Widget> widgets = untagged_widgets(document, pages);
  if (widgets.empty()) return refuse("the AcroForm has no untagged page widgets");

  ExistingTree tree;
  if (stored_root) {
    auto existing = read_existing_tree(document, *stored_root);
    if (!existing) return std::unexpected(std::move(existing.error()));
    tree = std::move(*existing);
  }
  // The key range is checked before any object is added. If the next key is 7 and there are 3
  // widgets, the loop uses 7, 8 and 9, and the next key to store is 10.
  auto after = keys_after(tree.next, widgets.size());
  if (!after) return std::unexpected(std::move(after.error()));
  // A new tree starts as three nearly empty objects, because the links between them need object
  // numbers. The kids, the parent tree pairs and the next key are filled in after the loop.
  if (!stored_root) {
    CosDictionary root;
    pdf::dict_set(root, "Type", pdf::new_name_object("StructTreeRoot"));
    tree.root = pdf::add_new_object(document, CosObject::dictionary(std::move(root)));
    CosDictionary element;
    pdf::dict_set(element, "S", pdf::new_name_object("Document"));
    pdf::dict_set(element, "P", reference_to(tree.root));
    tree.element = pdf::add_new_object(document, CosObject::dictionary(std::move(element)));
    tree.parent_tree = pdf::add_new_object(document, CosObject::dictionary(CosDictionary{}));
  }

  for (std::size_t i = 0; i < widgets.size(); ++i) {
    const Widget& widget = widgets[i];
    const auto key = static_cast<std::int64_t>(tree.next + static_cast<std::int64_t>(i));
    // The object reference is the Form element's only kid. It is what ties the element to the
    // annotation, and it is also what untagged_widgets looks for, so a second run skips this
    // widget.
    CosDictionary reference;
    pdf::dict_set(reference, "Type", pdf::new_name_object("OBJR"));
    pdf::dict_set(reference, "Obj", reference_to(widget.annotation));
    pdf::dict_set(reference, "Pg", reference_to(widget.page));
    CosDictionary form;
    pdf::dict_set(form, "S", pdf::new_name_object("Form"));
    pdf::dict_set(form, "P", reference_to(tree.element));
    pdf::dict_set(form, "Pg", reference_to(widget.page));
    pdf::dict_set(form, "K", CosObject::dictionary(std::move(reference)));
    const CosObjectId form_id = pdf::add_new_object(document, CosObject::dictionary(std::move(form)));
    // StructParent on an annotation leads to a single element, so the parent tree pair below holds
    // a plain reference. A page's StructParents leads to an array instead. Any old StructParent
    // value is overwritten.
    auto tagged = pdf_result_to_message(change_object(document, widget.annotation, [&](CosDictionary& dict) {
      pdf::dict_set(dict, "StructParent", CosObject::integer(key));
    }));
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    // Keys rise with i, so appending the pairs keeps the new part of the list in ascending order.
    append_parent_tree_pair(tree.nums, key, reference_to(form_id));
    tree.kids.push_back(reference_to(form_id));
  }
  // K is written once, after the loop, with the kids that were there before first and the new Form
  // elements after them in page order.
  if (auto kids = pdf_result_to_message(change_object(document, tree.element, [&](CosDictionary& dict) {
        pdf::dict_set(dict, "K", CosObject::array(std::move(tree.kids)));
      }));
      !kids) {
    return std::unexpected(std::move(kids.error()));
  }
  if (auto nums = pdf_result_to_message(write_parent_tree_nums(document, tree.parent_tree, std::move(tree.nums)));
      !nums) {
    return std::unexpected(std::move(nums.error()));
  }
  // An existing root needs only its next key raised, since its K and ParentTree already point to
  // the objects updated above. A new root gets all three entries.
  auto next_key = stored_root ? set_parent_tree_next_key(document, tree.root, *after)
                              : fill_new_structure_root(document, tree.root, tree.element, tree.parent_tree, *after);
  if (auto set = pdf_result_to_message(std::move(next_key)); !set) return std::unexpected(std::move(set.error()));
  pdf::dict_set(mark_info, "Marked", CosObject::boolean(true));
  // The catalog comes last, so a new tree is linked only after its elements, parent tree and next
  // key have been stored.
  if (auto marked = pdf_result_to_message(
          update_catalog_tagging(document, *catalog, std::move(mark_info), !stored_root, tree.root));
      !marked) {
    return std::unexpected(std::move(marked.error()));
  }
  return static_cast<std::uint64_t>(widgets.size());
}

}  // namespace varnosta::a11y
