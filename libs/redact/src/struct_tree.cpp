/*
 * Keeps the structure tree in step with removed content. A walk over the tree first uses
 * MarkedContentMatch to decide which elements change. The edit loop then matches the same kids
 * again, drops those that are gone, points the kids of rewritten forms at the new copy and stores
 * each element back. Text that could describe removed content is stripped from the flagged
 * elements and then from their ancestors. A tree that can't be handled this way ends in a
 * TagsNotCleanable error.
 */
#include "cos_helpers.hpp"
#include "pdf/structure_tree.hpp"
#include "redact/structure.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <tuple>
#include <map>
#include <set>

namespace varnosta::redact {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::StructurePageContext;

constexpr std::size_t max_visited = pdf::structure_visit_limit;
// Both the test for a description and the stripping read this list, so a key added here takes
// effect in both.
constexpr std::string_view description_keys[] = {"Alt", "ActualText", "T", "E"};

RedactionError tags_not_cleanable() {
  return RedactionError::with_kind(RedactionErrorKind::TagsNotCleanable);
}

// A refusal by the structure code becomes TagsNotCleanable, while other errors keep their PDF
// error.
RedactionError from_structure(const pdf::StructureTreeError& error) {
  if (error.refused) return tags_not_cleanable();
  return RedactionError::from_pdf(error.pdf);
}

bool has_description(const CosDictionary& dict) {
  for (auto key : description_keys) {
    if (dict.get(key) != nullptr) return true;
  }
  return false;
}

// The result is a list of plain pointers, which may point into the element or into what holder
// keeps alive, so both must outlive the list.
std::vector<const CosObject*> element_kids(const pdf::CosDocument& document,
                                           const CosDictionary& element, pdf::SharedObject& holder,
                                           bool* was_array = nullptr) {
  return pdf::structure_element_kids(document, element, holder, was_array);
}

// Accepts whole numbers written as reals: 3.0 gives 3, while 3.5 and -1 give nothing. The bound of
// 1.8e19 lies just under the largest 64-bit value, so the cast can't overflow.
std::optional<std::uint64_t> integral(const CosObject& value) {
  if (const auto* i = value.as_integer()) {
    if (*i >= 0) return static_cast<std::uint64_t>(*i);
    return std::nullopt;
  }
  if (const auto* r = value.as_real()) {
    if (std::isfinite(*r) && *r >= 0 && std::trunc(*r) == *r && *r < 1.8e19) {
      return static_cast<std::uint64_t>(*r);
    }
  }
  return std::nullopt;
}

// The marked-content pass: the targets, found by their page and, for a form,
// the form they rewrote (the first target of a key wins).
struct MarkedContentMatch {
  const pdf::CosDocument& document;
  std::span<const StructureTarget> targets;
  std::map<std::tuple<CosObjectId, bool, CosObjectId>, std::size_t> target_index;

  // Must run before the first match. The index stores positions in targets, so the span has to
  // stay unchanged while the matcher is in use.
  void index_targets() {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const StructureTarget& t = targets[i];
      target_index.emplace(std::tuple{t.page, t.target.form, t.target.form ? t.target.old_form : CosObjectId{}}, i);
    }
  }

  // The form id is blanked for page content, just as index_targets does, or the keys would not
  // meet.
  const StructureTarget* find_target(const CosObjectId& page, bool form, const CosObjectId& old_form) const {
    const auto it = target_index.find(std::tuple{page, form, form ? old_form : CosObjectId{}});
    return it == target_index.end() ? nullptr : &targets[it->second];
  }

  struct Match {
    const StructureTarget* target = nullptr;
    std::uint64_t mcid = 0;
  };

  // The target a kid belongs to and the identifier it matches it with.
  std::optional<Match> match(const CosObject& kid, const StructurePageContext& page) const {
    pdf::SharedObject resolved = pdf::resolve_object(document, kid);
    // A bare integer identifies content of the page itself, so it means nothing unless the
    // element's page is known.
    if (resolved->as_integer() != nullptr) {
      if (!page.has_page) return std::nullopt;
      const StructureTarget* t = find_target(page.page, false, {});
      const auto id = integral(*resolved);
      if (t == nullptr || !id) return std::nullopt;
      return Match{t, *id};
    }
    const CosDictionary* d = resolved->dictionary_or_stream_dict();
    // Kids of other kinds, such as child elements, match nothing and are kept as they are by the
    // edit loop.
    if (d == nullptr || !d->get("Type") || !d->get("Type")->is_name("MCR")) return std::nullopt;
    StructurePageContext kid_page = page;
    // A page named by the kid itself wins over the one that came down from the element.
    if (const CosObject* pg = d->get("Pg"); pg != nullptr && pg->as_reference() != nullptr) {
      kid_page = {true, *pg->as_reference()};
    }
    if (!kid_page.has_page) return std::nullopt;
    const CosObject* stm = d->get("Stm");
    // With a Stm reference the identifier counts within that form, so identifier 2 of a form and
    // identifier 2 of its page find different targets.
    const bool in_form = stm != nullptr && stm->as_reference() != nullptr;
    const StructureTarget* t = find_target(kid_page.page, in_form, in_form ? *stm->as_reference() : CosObjectId{});
    if (t == nullptr) return std::nullopt;
    const CosObject* mcid = d->get("MCID");
    if (mcid == nullptr) return std::nullopt;
    const auto id = integral(*pdf::resolve_object(document, *mcid));
    if (!id) return std::nullopt;
    return Match{t, *id};
  }

  // Whether the element needs a change, and whether it held removed content.
  pdf::StructureResult<pdf::StructureElementCheck> check(const CosDictionary& element,
                                                         const StructurePageContext& page, bool direct) const {
    pdf::SharedObject holder;
    const auto kids = element_kids(document, element, holder);
    bool change = false;
    bool removed_content = false;
    for (const CosObject* kid : kids) {
      auto m = match(*kid, page);
      if (!m) continue;
      const bool in_changed = m->target->changed.contains(m->mcid);
      const bool in_gone = m->target->gone.contains(m->mcid);
      // The edit loop stores elements back by object number. A direct element that would need an
      // edit therefore makes the whole walk refuse.
      if (direct) {
        if (in_changed || in_gone || m->target->target.form) {
          return std::unexpected(pdf::StructureTreeError::refusal());
        }
        continue;
      }
      // A kid in a rewritten form must be repointed even if its own content stayed. With changed
      // holding only 5, a kid with identifier 2 asks for a change but does not report removed
      // content. For page content only changed counts, so an identifier listed in gone alone does
      // not bring its element into the edit.
      if (m->target->target.form) {
        change = true;
        removed_content = removed_content || in_changed;
      } else if (in_changed) {
        change = true;
        removed_content = true;
      }
    }
    return pdf::StructureElementCheck{change, removed_content};
  }
};

// Returns a copy, so edits stay apart from the loaded object until replace_object stores them.
pdf::PdfResult<CosObject> copy_dictionary_object(const pdf::CosDocument& document, CosObjectId id) {
  pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  if (!object || object->dictionary_or_stream_dict() == nullptr) {
    return std::unexpected(pdf::PdfError::not_a_dictionary(id));
  }
  return *object;
}

// The object must be a stream or a dictionary, which callers check first; anything else would
// dereference null here.
CosDictionary& dict_of(CosObject& object) {
  if (auto* s = object.as_stream()) return s->dict;
  return *object.as_dictionary();
}

bool strip_descriptions(CosDictionary& dict) {
  bool any = false;
  // The removal stands on the left of the ||, because on the right it would be skipped once one
  // key had been found.
  for (auto key : description_keys) any = pdf::dict_remove(dict, key).has_value() || any;
  return any;
}

// Climbs from the start elements to their ancestors, strips descriptions on the way and returns
// how many ancestors lost some. The start elements count as visited from the outset: the callers
// have stripped them already, and they must not be counted twice.
std::expected<std::uint64_t, RedactionError> strip_ancestor_descriptions(
    pdf::CosDocument& document, const pdf::StructureWalk::Contexts& contexts, const std::vector<CosObjectId>& start) {
  std::set<CosObjectId> visited(start.begin(), start.end());
  std::vector<CosObjectId> stack = start;
  std::uint64_t count = 0;
  while (!stack.empty()) {
    const CosObjectId x = stack.back();
    stack.pop_back();
    std::vector<CosObjectId> next;
    pdf::SharedObject object = pdf::get_object(document, x.number, x.generation);
    if (const CosDictionary* d = object ? object->dictionary_or_stream_dict() : nullptr) {
      // Parents come both from the element's own P entry and from the contexts recorded by the
      // walk, so an ancestor known to just one of the two is still reached.
      if (const CosObject* p = d->get("P"); p != nullptr && p->as_reference() != nullptr) {
        next.push_back(*p->as_reference());
      }
    }
    if (auto it = contexts.find(x); it != contexts.end()) {
      for (const auto& context : it->second) {
        if (context.text) return std::unexpected(tags_not_cleanable());
        if (context.has_parent) next.push_back(context.parent);
      }
    }
    for (const auto& y : next) {
      // The visited set ends loops among parents and handles a shared ancestor once. Going past
      // its limit is an error, since stopping quietly would leave descriptions in place.
      if (!visited.insert(y).second) continue;
      if (visited.size() > max_visited) return std::unexpected(tags_not_cleanable());
      pdf::SharedObject loaded = pdf::get_object(document, y.number, y.generation);
      // A parent that is missing or no dictionary is passed over, and the climb does not go on
      // through it.
      if (!loaded || loaded->dictionary_or_stream_dict() == nullptr) continue;
      if (has_description(*loaded->dictionary_or_stream_dict())) {
        CosObject copy = *loaded;
        strip_descriptions(dict_of(copy));
        if (auto r = pdf::replace_object(document, y.number, y.generation, std::move(copy)); !r) {
          return std::unexpected(RedactionError::from_pdf(r.error()));
        }
        ++count;
      }
      // Pushed even if it had no description, because ancestors further up may have one.
      stack.push_back(y);
    }
  }
  return count;
}

}  // namespace

std::expected<std::uint64_t, RedactionError> clean_structure_for_targets(pdf::CosDocument& document,
                                                                        std::span<const StructureTarget> targets) {
  // A target matters if content changed or if a form was rewritten, as its kids then need the new
  // reference. With neither, the tree isn't even loaded.
  if (std::none_of(targets.begin(), targets.end(),
                   [](const StructureTarget& t) { return !t.changed.empty() || t.target.form; })) {
    return 0;
  }
  auto root = pdf::structure_tree_root(document);
  if (!root) return 0;
  MarkedContentMatch matcher{document, targets, {}};
  matcher.index_targets();
  pdf::StructureWalk walk(document, true);
  auto check = [&](const CosDictionary& element, const StructurePageContext& page, bool direct) {
    return matcher.check(element, page, direct);
  };
  // The walk ends before the first element is replaced, so a refusal here comes while the elements
  // are still unedited.
  if (auto w = walk.walk(root->first, root->second, pdf::StructureWalk::Order::TreesPushedFirst, check); !w) {
    return std::unexpected(from_structure(w.error()));
  }
  std::uint64_t count = 0;
  std::vector<CosObjectId> start;
  for (const auto& element : walk.changed()) {
    auto object = copy_dictionary_object(document, element.id);
    if (!object) return std::unexpected(RedactionError::from_pdf(object.error()));
    // Kept for the comparison below, so that an element stored back unchanged is not counted.
    const CosObject before = *object;
    bool was_array = false;
    pdf::SharedObject holder;
    std::vector<CosObject> kept;
    for (const CosObject* kid : element_kids(document, dict_of(*object), holder, &was_array)) {
      // Uses the page context the walk recorded for this element, so that bare integers find the
      // same targets as in the check.
      auto m = matcher.match(*kid, element.page);
      if (!m) {
        kept.push_back(*kid);
        continue;
      }
      if (m->target->gone.contains(m->mcid)) continue;
      CosObject k = *kid;
      const MarkedContentTarget& target = m->target->target;
      if (target.form) {
        const CosObject new_ref = CosObject::reference(target.new_copy.number, target.new_copy.generation);
        auto repoint = [&](CosDictionary& mcr) {
          pdf::dict_set(mcr, "Stm", new_ref);
          const CosObject* own = mcr.get("StmOwn");
          // StmOwn is changed only where it names the old form; an owner that is some other object
          // stays.
          if (own != nullptr && own->as_reference() != nullptr && *own->as_reference() == target.old_form) {
            pdf::dict_set(mcr, "StmOwn", new_ref);
          }
        };
        if (auto* d = k.as_dictionary()) {
          repoint(*d);
        } else if (const auto* ref = k.as_reference()) {
          // The kid is a reference to its marked-content dictionary. That object is replaced under
          // its own number, and the reference kept in the element stays the same.
          auto mcr = copy_dictionary_object(document, *ref);
          if (!mcr) return std::unexpected(RedactionError::from_pdf(mcr.error()));
          repoint(dict_of(*mcr));
          if (auto r = pdf::replace_object(document, ref->number, ref->generation, std::move(*mcr)); !r) {
            return std::unexpected(RedactionError::from_pdf(r.error()));
          }
        }
      }
      kept.push_back(std::move(k));
    }
    // An element without the flag keeps its text. It still gets its new kids, but it is neither
    // counted nor a start for the climb to the ancestors.
    if (element.flag) strip_descriptions(dict_of(*object));
    pdf::set_structure_element_kids(dict_of(*object), std::move(kept), was_array);
    // Compared before the object is moved into the document.
    const bool differs = !pdf::object_eq(before, *object);
    if (auto r = pdf::replace_object(document, element.id.number, element.id.generation, std::move(*object)); !r) {
      return std::unexpected(RedactionError::from_pdf(r.error()));
    }
    if (element.flag) {
      start.push_back(element.id);
      if (differs) ++count;
    }
  }
  auto ancestors = strip_ancestor_descriptions(document, walk.contexts(), start);
  if (!ancestors) return std::unexpected(ancestors.error());
  // Flagged elements that really changed plus ancestors that lost a description; repointed
  // elements without the flag are left out.
  return count + *ancestors;
}

std::expected<std::uint64_t, RedactionError> clean_structure_for_marked_content(
    pdf::CosDocument& document, CosObjectId page, const MarkedContentTarget& target,
    const std::set<std::uint64_t>& changed, const std::set<std::uint64_t>& gone) {
  const StructureTarget one{page, target, changed, gone};
  // The span covers a single local target, which lives until the call returns.
  return clean_structure_for_targets(document, std::span(&one, 1));
}

std::expected<ObjectIdSet, RedactionError> structure_referenced_objects(const pdf::CosDocument& document) {
  auto referenced = pdf::structure_object_references(document);
  if (!referenced) return std::unexpected(from_structure(referenced.error()));
  return std::move(*referenced);
}

// The shared removal drops the references; what held them, and every
// ancestor, loses the text that could describe what went.
std::expected<std::uint64_t, RedactionError> clean_structure_for_removed_objects(
    pdf::CosDocument& document, const ObjectIdSet& removed) {
  // The callback strips each element the shared code hands to it, so the climb below can treat
  // those elements as done.
  auto dropped = pdf::drop_object_references(document, removed,
                                             [](CosDictionary& element) { strip_descriptions(element); });
  if (!dropped) return std::unexpected(from_structure(dropped.error()));
  auto ancestors = strip_ancestor_descriptions(document, dropped->contexts, dropped->elements);
  if (!ancestors) return std::unexpected(ancestors.error());
  // Counts the dropped references. The ancestors stripped above are not part of it, unlike in
  // clean_structure_for_targets.
  return dropped->dropped;
}

}  // namespace varnosta::redact
