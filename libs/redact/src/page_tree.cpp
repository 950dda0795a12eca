/*
 * Walks the page tree to take removed patterns out of resources no page inherits, to gather the
 * resources its inner nodes hold, and to match listed page objects with page numbers. The two
 * resource walks start at the catalog's Pages reference and keep their own stack and a set of
 * visited ids, so a deep or circular tree neither exhausts the call stack nor runs for ever.
 * Pruning edits only after its whole walk has succeeded, while gathering changes nothing and tells
 * an unreadable tree from one over its limits. The numbering is built once, then used to turn an
 * error's place in the page list into the number a reader sees.
 */
#include "redact/page_tree.hpp"

#include "annot/comment_access.hpp"
#include "content/pages.hpp"
#include "cos_helpers.hpp"
#include "pdf/page_tree_node.hpp"

#include <set>
#include <unordered_map>

namespace varnosta::redact {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// Bounds on the walks: ids seen in either one, then inline parents waiting and resources gathered
// in collect_page_tree_resources. Past them pruning changes nothing and gathering answers
// PageTreeOverBudget.
constexpr std::size_t max_nodes = 1000000;
constexpr std::size_t max_pending_parents = 512;
constexpr std::size_t max_gathered = 16384;

// The rule of the page list: a node with Kids and not typed /Page; the
// root also where it is typed /Pages without Kids.
bool is_intermediate(const CosDictionary& node, bool root) {
  // Type is looked at as written, not resolved, so a Type given as a reference matches neither
  // name here.
  const CosObject* type = node.get("Type");
  if (root && type != nullptr && type->is_name("Pages")) return true;
  return pdf::is_page_tree_inner_node(node.get("Kids") != nullptr,
                                      type != nullptr && type->is_name("Page"));
}

// Root and Pages must both be references, because the walks know nodes by object id. Anything else
// gives no root, and the callers then treat the tree as having nothing to prune or gather.
std::optional<CosObjectId> pages_root(const pdf::CosDocument& document) {
  const CosObject* root = document.trailer().get("Root");
  if (root == nullptr || root->as_reference() == nullptr) return std::nullopt;
  pdf::SharedObject catalog = pdf::get_object(document, root->as_reference()->number,
                                              root->as_reference()->generation);
  const CosDictionary* c = catalog ? catalog->dictionary_or_stream_dict() : nullptr;
  if (c == nullptr) return std::nullopt;
  const CosObject* pages = c->get("Pages");
  if (pages == nullptr || pages->as_reference() == nullptr) return std::nullopt;
  return *pages->as_reference();
}

}  // namespace

// Each node with Resources becomes an owner, and a leaf marks the nearest owner at or above it as
// inherited. Only owners left unmarked lose their entries. With Resources on the root and on both
// of its two pages, the pages mark themselves and the root stays unmarked, so the root's entries
// for removed patterns go. A page's own Resources are never touched here.
std::expected<void, RedactionError> prune_pages_node_patterns(
    pdf::CosDocument& document, const std::vector<CosObjectId>& removed_patterns) {
  if (removed_patterns.empty()) return {};
  const std::set<CosObjectId> removed(removed_patterns.begin(), removed_patterns.end());
  const auto root = pages_root(document);
  if (!root) return {};
  struct Owner {
    CosObjectId id;
    bool inherited = false;
  };
  struct StackItem {
    bool is_root = false;
    CosObjectId from;
    CosObjectId id;
    // Index into owners of the nearest node at or above the parent that has Resources; an index
    // stays good while the vector grows, where a pointer would not.
    std::optional<std::size_t> owner;
  };
  std::set<CosObjectId> visited{*root};
  std::vector<StackItem> stack{{true, {}, *root, std::nullopt}};
  std::vector<Owner> owners;
  while (!stack.empty()) {
    StackItem item = stack.back();
    stack.pop_back();
    pdf::SharedObject node = pdf::get_object(document, item.id.number, item.id.generation);
    const CosDictionary* d = node ? node->dictionary_or_stream_dict() : nullptr;
    if (d == nullptr) continue;
    const CosObject* parent = d->get("Parent");
    if (item.is_root) {
      // A root with a Parent, or a kid whose Parent is not the node it was reached from, means
      // inheritance read upwards may differ from this walk down. The function then returns before
      // any edit.
      if (parent != nullptr) return {};
    } else if (parent == nullptr || parent->as_reference() == nullptr || *parent->as_reference() != item.from) {
      return {};
    }
    std::optional<std::size_t> owner = item.owner;
    if (d->get("Resources") != nullptr) {
      owners.push_back({item.id, false});
      owner = owners.size() - 1;
    }
    if (is_intermediate(*d, item.is_root)) {
      if (const CosObject* kids_value = d->get("Kids")) {
        pdf::SharedObject kids = pdf::resolve_object(document, *kids_value);
        if (const auto* array = kids->as_array()) {
          for (const auto& kid : *array) {
            const auto* ref = kid.as_reference();
            if (ref == nullptr) continue;
            // A node listed twice could inherit from two places, and a circular tree also shows up
            // as a repeated id. Either one ends the call with the document unchanged.
            if (!visited.insert(*ref).second || visited.size() > max_nodes) return {};
            stack.push_back({false, item.id, *ref, owner});
          }
        }
      }
    } else if (owner) {
      // Only the nearest owner is marked, since a page's Resources replace those further up and
      // are not merged with them.
      owners[*owner].inherited = true;
    }
  }
  for (const Owner& o : owners) {
    if (o.inherited) continue;
    pdf::SharedObject node = pdf::get_object(document, o.id.number, o.id.generation);
    const CosDictionary* d = node ? node->dictionary_or_stream_dict() : nullptr;
    if (d == nullptr || d->get("Resources") == nullptr) continue;
    auto resources = detail::resolve_resources_dict(document, d->get("Resources"));
    if (!resources) continue;
    CosDictionary patterns = detail::read_resolved_dict_entry(document, *resources, "Pattern");
    std::vector<std::string> keys;
    for (const auto& entry : patterns.entries()) {
      // Only entries that are themselves references to a removed id match; a pattern written
      // directly in the dictionary has no id to compare.
      if (const auto* ref = entry.value.as_reference(); ref != nullptr && removed.contains(*ref)) {
        keys.push_back(entry.key);
      }
    }
    if (keys.empty()) continue;
    // The keys were collected first because removing during the loop above would change the
    // entries being iterated.
    for (const auto& key : keys) pdf::dict_remove(patterns, key);
    if (patterns.empty()) {
      pdf::dict_remove(*resources, "Pattern");
    } else {
      pdf::dict_set(*resources, "Pattern", CosObject::dictionary(std::move(patterns)));
    }
    if (auto r = detail::set_object_resources(document, o.id, std::move(*resources)); !r) {
      return std::unexpected(RedactionError::from_pdf(r.error()));
    }
  }
  return {};
}

// Follows Parent as well as Kids, so a node reached only through some page's Parent is gathered
// too. Without a usable root the list is empty, which callers read as nothing to check.
PageTreeResources collect_page_tree_resources(const pdf::CosDocument& document) {
  std::vector<CosObject> gathered;
  const auto root = pages_root(document);
  if (!root) return gathered;
  std::set<CosObjectId> pages;
  // Resources of listed pages are left out of the result; check_page_patterns looks at the pages
  // it is given by itself.
  for (const auto& id : content::list_page_ids(document)) pages.insert(id);
  std::set<CosObjectId> visited{*root};
  std::vector<CosObjectId> stack{*root};
  std::vector<CosDictionary> pending_parents;
  enum class Step { Continue, Unreadable, OverBudget };
  auto visit = [&](const CosDictionary& node, bool is_page, bool is_root) -> Step {
    if (const CosObject* parent = node.get("Parent")) {
      if (const auto* d = parent->as_dictionary()) {
        // A parent written inline has no id for the visited set, so the number waiting at once is
        // bounded instead.
        if (pending_parents.size() >= max_pending_parents) return Step::OverBudget;
        pending_parents.push_back(*d);
      } else if (const auto* ref = parent->as_reference()) {
        if (visited.insert(*ref).second) stack.push_back(*ref);
      }
    }
    if (const CosObject* resources = node.get("Resources"); resources != nullptr && !is_page) {
      if (gathered.size() >= max_gathered) return Step::OverBudget;
      gathered.push_back(*resources);
    }
    if (is_intermediate(node, is_root)) {
      const CosObject* kids_value = node.get("Kids");
      pdf::SharedObject loaded;
      const pdf::CosArray* kids = nullptr;
      if (kids_value != nullptr) {
        if (const auto* ref = kids_value->as_reference()) {
          // The generation comes from the object table, not from the reference, so a reference
          // with a stale generation still leads to the object. A failed load is reported, not
          // skipped.
          auto object = pdf::get_object_by_id(document, ref->number, pdf::object_generation(document, ref->number));
          if (!object) return Step::Unreadable;
          loaded = *object;
          kids = loaded ? loaded->as_array() : nullptr;
        } else {
          kids = kids_value->as_array();
        }
      }
      if (kids != nullptr) {
        for (const auto& kid : *kids) {
          if (const auto* ref = kid.as_reference()) {
            if (visited.insert(*ref).second) stack.push_back(*ref);
          }
        }
      }
    }
    return visited.size() > max_nodes ? Step::OverBudget : Step::Continue;
  };
  for (;;) {
    Step step = Step::Continue;
    if (!stack.empty()) {
      const CosObjectId id = stack.back();
      stack.pop_back();
      auto object = pdf::get_object_by_id(document, id.number, pdf::object_generation(document, id.number));
      if (!object) return PageTreeUnreadable{};
      const CosDictionary* d = *object ? (*object)->dictionary_or_stream_dict() : nullptr;
      if (d == nullptr) continue;
      step = visit(*d, pages.contains(id), id == *root);
    } else if (!pending_parents.empty()) {
      // Moved out of the vector before the visit, because visit may push to the same vector and a
      // reference into it would then dangle.
      const CosDictionary parent = std::move(pending_parents.back());
      pending_parents.pop_back();
      step = visit(parent, false, false);
    } else {
      break;
    }
    if (step == Step::Unreadable) return PageTreeUnreadable{};
    if (step == Step::OverBudget) return PageTreeOverBudget{};
  }
  return gathered;
}

// Builds both directions. If the walk meets A, B, A and the list holds A, B, the numbers 0, 1, 2
// lead to objects 0, 1, 0, and object 0 has the numbers 0 and 2.
PageNumbering number_pages(const pdf::CosDocument& document, std::span<const content::PageEntry> listed) {
  PageNumbering numbering;
  numbering.numbers_of_object.resize(listed.size());
  std::unordered_map<CosObjectId, std::size_t, pdf::CosObjectIdHash> index_of;
  // emplace keeps the first place of an id that is listed more than once.
  for (std::size_t i = 0; i < listed.size(); ++i) index_of.emplace(listed[i].id, i);
  // The pages as readers number them, up to a page written inside a Kids
  // array: that one and those after it have no object here, and a page
  // asked for among them is refused by its own number.
  std::vector<CosObjectId> numbered;
  annot::PageTreeWalk walk(document);
  walk.repeat_pages = true;
  while (const auto page = annot::next_page_ref(walk)) numbered.push_back(*page);
  numbering.inline_page = walk.inline_page;
  numbering.object_of_number.reserve(numbered.size());
  for (std::uint64_t number = 0; number < numbered.size(); ++number) {
    const auto found = index_of.find(numbered[number]);
    if (found == index_of.end()) {
      // A page missing from the list still takes up its number with an empty entry; dropping it
      // would shift all later numbers.
      numbering.object_of_number.emplace_back();
      continue;
    }
    numbering.object_of_number.emplace_back(found->second);
    numbering.numbers_of_object[found->second].push_back(number);
  }
  return numbering;
}

// Expects error.number as a place in the list counted from 1, and replaces it by the page's first
// number, also from 1. A number 3 whose object has the numbers 4 and 7 becomes 5. Errors of other
// kinds, and pages without a number, pass unchanged.
RedactionError told_by_page_number(RedactionError error, const PageNumbering& numbering) {
  const bool names_page = error.kind == RedactionErrorKind::UnreadableContent ||
                          error.kind == RedactionErrorKind::ContentTooLarge ||
                          error.kind == RedactionErrorKind::VerticalWriting ||
                          error.kind == RedactionErrorKind::UnsafePattern;
  if (names_page && error.number >= 1 && error.number - 1 < numbering.numbers_of_object.size() &&
      !numbering.numbers_of_object[error.number - 1].empty()) {
    error.number = numbering.numbers_of_object[error.number - 1].front() + 1;
  }
  return error;
}

}  // namespace varnosta::redact
