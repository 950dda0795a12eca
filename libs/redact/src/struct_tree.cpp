#include "cos_helpers.hpp"
#include "redact/structure.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <tuple>
#include <map>
#include <set>
#include <unordered_map>

namespace varnosta::redact {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

constexpr std::size_t max_visited = 2000000;
constexpr std::size_t max_page_chain = 256;
constexpr std::string_view description_keys[] = {"Alt", "ActualText", "T", "E"};

RedactionError tags_not_cleanable() {
  return RedactionError::with_kind(RedactionErrorKind::TagsNotCleanable);
}

struct ParentContext {
  bool has_parent = false;
  CosObjectId parent;
  bool text = false;
};

struct PageContext {
  bool has_page = false;
  CosObjectId page;
};

// A value to visit, pointing into a loaded object that `keep` holds.
struct Item {
  const CosObject* value = nullptr;
  pdf::SharedObject keep;
  ParentContext parent;
  PageContext page;
};

bool has_description(const CosDictionary& dict) {
  for (auto key : description_keys) {
    if (dict.get(key) != nullptr) return true;
  }
  return false;
}

// The kids of an element: into `holder` when K is an array (read through a
// reference or not), into the element itself otherwise, and then `holder` is
// left empty, so that a caller keeps the element alive instead.
std::vector<const CosObject*> element_kids(const pdf::CosDocument& document,
                                           const CosDictionary& element, pdf::SharedObject& holder,
                                           bool* was_array = nullptr) {
  std::vector<const CosObject*> kids;
  const CosObject* k = element.get("K");
  if (was_array != nullptr) *was_array = false;
  if (k == nullptr) return kids;
  holder = pdf::resolve_object(document, *k);
  if (const auto* array = holder->as_array()) {
    if (was_array != nullptr) *was_array = true;
    for (const auto& e : *array) kids.push_back(&e);
  } else {
    holder.reset();
    kids.push_back(k);
  }
  return kids;
}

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

struct TreeWalk {
  const pdf::CosDocument& document;
  bool marked_content_pass = true;
  // Marked-content pass: the targets, found by their page and, for a form,
  // the form they rewrote (the first target of a key wins).
  std::span<const StructureTarget> targets;
  std::map<std::tuple<CosObjectId, bool, CosObjectId>, std::size_t> target_index;
  // Removed-objects pass: the objects that went, or, for a reading walk, the
  // set the objects the tree's object references name are gathered into.
  const ObjectIdSet* removed = nullptr;
  ObjectIdSet* referenced = nullptr;

  std::set<CosObjectId> visited;
  std::map<CosObjectId, std::vector<ParentContext>> contexts;
  std::map<CosObjectId, std::optional<CosObjectId>> page_cache;
  struct Changed {
    CosObjectId id;
    bool removed_content = false;
    PageContext page;
  };
  std::vector<Changed> changed_elements;

  std::expected<std::optional<CosObjectId>, RedactionError> page_of_element(const CosDictionary& element) {
    std::vector<CosObjectId> chain;
    const CosObject* p = element.get("P");
    std::optional<CosObjectId> answer;
    pdf::SharedObject holder;
    while (p != nullptr && p->as_reference() != nullptr) {
      const CosObjectId id = *p->as_reference();
      if (auto it = page_cache.find(id); it != page_cache.end()) {
        answer = it->second;
        break;
      }
      if (std::find(chain.begin(), chain.end(), id) != chain.end() || chain.size() >= max_page_chain) {
        return std::unexpected(tags_not_cleanable());
      }
      chain.push_back(id);
      holder = pdf::get_object(document, id.number, id.generation);
      const CosDictionary* d = holder ? holder->dictionary_or_stream_dict() : nullptr;
      if (d == nullptr) break;
      if (const CosObject* pg = d->get("Pg"); pg != nullptr && pg->as_reference() != nullptr) {
        answer = *pg->as_reference();
        break;
      }
      p = d->get("P");
    }
    for (const auto& id : chain) page_cache[id] = answer;
    return answer;
  }

  std::expected<PageContext, RedactionError> element_page(const CosDictionary& element,
                                                          const PageContext& inherited) {
    if (const CosObject* pg = element.get("Pg"); pg != nullptr && pg->as_reference() != nullptr) {
      return PageContext{true, *pg->as_reference()};
    }
    if (inherited.has_page) return inherited;
    auto found = page_of_element(element);
    if (!found) return std::unexpected(found.error());
    if (*found) return PageContext{true, **found};
    return PageContext{};
  }

  void index_targets() {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const StructureTarget& t = targets[i];
      target_index.emplace(std::tuple{t.page, t.target.form, t.target.form ? t.target.old_form : CosObjectId{}}, i);
    }
  }

  const StructureTarget* find_target(const CosObjectId& page, bool form, const CosObjectId& old_form) const {
    const auto it = target_index.find(std::tuple{page, form, form ? old_form : CosObjectId{}});
    return it == target_index.end() ? nullptr : &targets[it->second];
  }

  struct Match {
    const StructureTarget* target = nullptr;
    std::uint64_t mcid = 0;
  };

  // The target a kid belongs to and the identifier it matches it with.
  std::optional<Match> match(const CosObject& kid, const PageContext& page) {
    pdf::SharedObject resolved = pdf::resolve_object(document, kid);
    if (resolved->as_integer() != nullptr) {
      if (!page.has_page) return std::nullopt;
      const StructureTarget* t = find_target(page.page, false, {});
      const auto id = integral(*resolved);
      if (t == nullptr || !id) return std::nullopt;
      return Match{t, *id};
    }
    const CosDictionary* d = resolved->dictionary_or_stream_dict();
    if (d == nullptr || !d->get("Type") || !d->get("Type")->is_name("MCR")) return std::nullopt;
    PageContext kid_page = page;
    if (const CosObject* pg = d->get("Pg"); pg != nullptr && pg->as_reference() != nullptr) {
      kid_page = {true, *pg->as_reference()};
    }
    if (!kid_page.has_page) return std::nullopt;
    const CosObject* stm = d->get("Stm");
    const bool in_form = stm != nullptr && stm->as_reference() != nullptr;
    const StructureTarget* t = find_target(kid_page.page, in_form, in_form ? *stm->as_reference() : CosObjectId{});
    if (t == nullptr) return std::nullopt;
    const CosObject* mcid = d->get("MCID");
    if (mcid == nullptr) return std::nullopt;
    const auto id = integral(*pdf::resolve_object(document, *mcid));
    if (!id) return std::nullopt;
    return Match{t, *id};
  }

  std::optional<CosObjectId> objr_object(const CosObject& kid) {
    pdf::SharedObject resolved = pdf::resolve_object(document, kid);
    const CosDictionary* d = resolved->dictionary_or_stream_dict();
    if (d == nullptr || !d->get("Type") || !d->get("Type")->is_name("OBJR")) return std::nullopt;
    const CosObject* obj = d->get("Obj");
    if (obj == nullptr || obj->as_reference() == nullptr) return std::nullopt;
    return *obj->as_reference();
  }

  bool objr_target(const CosObject& kid) {
    const auto id = objr_object(kid);
    return id && removed != nullptr && removed->contains(*id);
  }

  // Whether the element needs a change, and whether it held removed content.
  std::expected<std::pair<bool, bool>, RedactionError> check(const CosDictionary& element,
                                                             const PageContext& page, bool direct) {
    pdf::SharedObject holder;
    const auto kids = element_kids(document, element, holder);
    if (!marked_content_pass) {
      for (const CosObject* kid : kids) {
        const auto id = objr_object(*kid);
        if (!id) continue;
        if (referenced != nullptr) referenced->insert(*id);
        if (removed != nullptr && removed->contains(*id)) return std::pair{true, true};
      }
      return std::pair{false, false};
    }
    bool change = false;
    bool removed_content = false;
    for (const CosObject* kid : kids) {
      auto m = match(*kid, page);
      if (!m) continue;
      const bool in_changed = m->target->changed.contains(m->mcid);
      const bool in_gone = m->target->gone.contains(m->mcid);
      if (direct) {
        if (in_changed || in_gone || m->target->target.form) return std::unexpected(tags_not_cleanable());
        continue;
      }
      if (m->target->target.form) {
        change = true;
        removed_content = removed_content || in_changed;
      } else if (in_changed) {
        change = true;
        removed_content = true;
      }
    }
    return std::pair{change, removed_content};
  }

  std::expected<void, RedactionError> walk(const CosDictionary& root, pdf::SharedObject root_holder) {
    std::vector<Item> stack;
    const std::vector<std::string_view> order =
        marked_content_pass ? std::vector<std::string_view>{"IDTree", "ParentTree", "K"}
                            : std::vector<std::string_view>{"K", "ParentTree", "IDTree"};
    for (auto key : order) {
      if (const CosObject* v = root.get(key)) stack.push_back({v, root_holder, {}, {}});
    }
    while (!stack.empty()) {
      Item item = std::move(stack.back());
      stack.pop_back();
      const CosObject& value = *item.value;
      if (const auto* array = value.as_array()) {
        for (const auto& e : *array) stack.push_back({&e, item.keep, item.parent, item.page});
        continue;
      }
      auto push_tree_nodes = [&](const CosDictionary& d, const pdf::SharedObject& keep) {
        for (std::string_view key : {"Nums", "Names", "Kids"}) {
          if (const CosObject* v = d.get(key)) stack.push_back({v, keep, item.parent, item.page});
        }
      };
      if (const auto* dict = value.as_dictionary()) {
        if (dict->get("S") == nullptr) {
          push_tree_nodes(*dict, item.keep);
          continue;
        }
        PageContext page;
        if (marked_content_pass) {
          auto p = element_page(*dict, item.page);
          if (!p) return std::unexpected(p.error());
          page = *p;
        }
        auto checked = check(*dict, page, true);
        if (!checked) return std::unexpected(checked.error());
        if (checked->first) return std::unexpected(tags_not_cleanable());
        ParentContext parent = item.parent;
        parent.text = parent.text || has_description(*dict);
        pdf::SharedObject kids_holder;
        for (const CosObject* kid : element_kids(document, *dict, kids_holder)) {
          stack.push_back({kid, kids_holder ? kids_holder : item.keep, parent, page});
        }
        continue;
      }
      const auto* ref = value.as_reference();
      if (ref == nullptr) continue;
      if (item.parent.has_parent || item.parent.text) contexts[*ref].push_back(item.parent);
      if (!visited.insert(*ref).second) continue;
      if (visited.size() > max_visited) return std::unexpected(tags_not_cleanable());
      pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
      if (!object) continue;
      if (const auto* array = object->as_array()) {
        for (const auto& e : *array) stack.push_back({&e, object, item.parent, item.page});
        continue;
      }
      const CosDictionary* d = object->dictionary_or_stream_dict();
      if (d == nullptr) continue;
      if (d->get("S") == nullptr) {
        push_tree_nodes(*d, object);
        continue;
      }
      PageContext page;
      if (marked_content_pass) {
        auto p = element_page(*d, item.page);
        if (!p) return std::unexpected(p.error());
        page = *p;
      }
      auto checked = check(*d, page, false);
      if (!checked) return std::unexpected(checked.error());
      if (checked->first) changed_elements.push_back({*ref, checked->second, page});
      pdf::SharedObject kids_holder;
      const ParentContext parent{true, *ref, false};
      for (const CosObject* kid : element_kids(document, *d, kids_holder)) {
        stack.push_back({kid, kids_holder ? kids_holder : object, parent, page});
      }
    }
    return {};
  }
};

pdf::PdfResult<CosObject> copy_dictionary_object(const pdf::CosDocument& document, CosObjectId id) {
  pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  if (!object || object->dictionary_or_stream_dict() == nullptr) {
    return std::unexpected(pdf::PdfError::not_a_dictionary(id));
  }
  return *object;
}

CosDictionary& dict_of(CosObject& object) {
  if (auto* s = object.as_stream()) return s->dict;
  return *object.as_dictionary();
}

void set_kids(CosDictionary& element, std::vector<CosObject> kids, bool was_array) {
  if (was_array) {
    pdf::dict_set(element, "K", CosObject::array(std::move(kids)));
  } else if (kids.empty()) {
    pdf::dict_remove(element, "K");
  } else {
    pdf::dict_set(element, "K", std::move(kids.front()));
  }
}

bool strip_descriptions(CosDictionary& dict) {
  bool any = false;
  for (auto key : description_keys) any = pdf::dict_remove(dict, key).has_value() || any;
  return any;
}

std::expected<std::uint64_t, RedactionError> strip_ancestor_descriptions(
    pdf::CosDocument& document, const TreeWalk& walk, const std::vector<CosObjectId>& start) {
  std::set<CosObjectId> visited(start.begin(), start.end());
  std::vector<CosObjectId> stack = start;
  std::uint64_t count = 0;
  while (!stack.empty()) {
    const CosObjectId x = stack.back();
    stack.pop_back();
    std::vector<CosObjectId> next;
    pdf::SharedObject object = pdf::get_object(document, x.number, x.generation);
    if (const CosDictionary* d = object ? object->dictionary_or_stream_dict() : nullptr) {
      if (const CosObject* p = d->get("P"); p != nullptr && p->as_reference() != nullptr) {
        next.push_back(*p->as_reference());
      }
    }
    if (auto it = walk.contexts.find(x); it != walk.contexts.end()) {
      for (const auto& context : it->second) {
        if (context.text) return std::unexpected(tags_not_cleanable());
        if (context.has_parent) next.push_back(context.parent);
      }
    }
    for (const auto& y : next) {
      if (!visited.insert(y).second) continue;
      if (visited.size() > max_visited) return std::unexpected(tags_not_cleanable());
      pdf::SharedObject loaded = pdf::get_object(document, y.number, y.generation);
      if (!loaded || loaded->dictionary_or_stream_dict() == nullptr) continue;
      if (has_description(*loaded->dictionary_or_stream_dict())) {
        CosObject copy = *loaded;
        strip_descriptions(dict_of(copy));
        if (auto r = pdf::replace_object(document, y.number, y.generation, std::move(copy)); !r) {
          return std::unexpected(RedactionError::from_pdf(r.error()));
        }
        ++count;
      }
      stack.push_back(y);
    }
  }
  return count;
}

std::optional<std::pair<CosDictionary, pdf::SharedObject>> structure_root(
    const pdf::CosDocument& document) {
  const CosObject* root = document.trailer().get("Root");
  if (root == nullptr || root->as_reference() == nullptr) return std::nullopt;
  pdf::SharedObject catalog = pdf::get_object(document, root->as_reference()->number,
                                              root->as_reference()->generation);
  const CosDictionary* c = catalog ? catalog->dictionary_or_stream_dict() : nullptr;
  if (c == nullptr || c->get("StructTreeRoot") == nullptr) return std::nullopt;
  pdf::SharedObject tree = pdf::resolve_object(document, *c->get("StructTreeRoot"));
  const CosDictionary* t = tree->as_dictionary();
  if (t == nullptr) return std::nullopt;
  return std::pair{*t, tree};
}

}  // namespace

std::expected<std::uint64_t, RedactionError> clean_structure_for_targets(pdf::CosDocument& document,
                                                                        std::span<const StructureTarget> targets) {
  if (std::none_of(targets.begin(), targets.end(),
                   [](const StructureTarget& t) { return !t.changed.empty() || t.target.form; })) {
    return 0;
  }
  auto root = structure_root(document);
  if (!root) return 0;
  TreeWalk walk{document};
  walk.targets = targets;
  walk.index_targets();
  if (auto w = walk.walk(root->first, root->second); !w) return std::unexpected(w.error());
  std::uint64_t count = 0;
  std::vector<CosObjectId> start;
  for (const auto& element : walk.changed_elements) {
    auto object = copy_dictionary_object(document, element.id);
    if (!object) return std::unexpected(RedactionError::from_pdf(object.error()));
    const CosObject before = *object;
    bool was_array = false;
    pdf::SharedObject holder;
    std::vector<CosObject> kept;
    for (const CosObject* kid : element_kids(document, dict_of(*object), holder, &was_array)) {
      auto m = walk.match(*kid, element.page);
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
          if (own != nullptr && own->as_reference() != nullptr && *own->as_reference() == target.old_form) {
            pdf::dict_set(mcr, "StmOwn", new_ref);
          }
        };
        if (auto* d = k.as_dictionary()) {
          repoint(*d);
        } else if (const auto* ref = k.as_reference()) {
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
    if (element.removed_content) strip_descriptions(dict_of(*object));
    set_kids(dict_of(*object), std::move(kept), was_array);
    const bool differs = !pdf::object_eq(before, *object);
    if (auto r = pdf::replace_object(document, element.id.number, element.id.generation, std::move(*object)); !r) {
      return std::unexpected(RedactionError::from_pdf(r.error()));
    }
    if (element.removed_content) {
      start.push_back(element.id);
      if (differs) ++count;
    }
  }
  auto ancestors = strip_ancestor_descriptions(document, walk, start);
  if (!ancestors) return std::unexpected(ancestors.error());
  return count + *ancestors;
}

std::expected<std::uint64_t, RedactionError> clean_structure_for_marked_content(
    pdf::CosDocument& document, CosObjectId page, const MarkedContentTarget& target,
    const std::set<std::uint64_t>& changed, const std::set<std::uint64_t>& gone) {
  const StructureTarget one{page, target, changed, gone};
  return clean_structure_for_targets(document, std::span(&one, 1));
}

std::expected<ObjectIdSet, RedactionError> structure_referenced_objects(const pdf::CosDocument& document) {
  ObjectIdSet referenced;
  auto root = structure_root(document);
  if (!root) return referenced;
  TreeWalk walk{document};
  walk.marked_content_pass = false;
  walk.referenced = &referenced;
  if (auto w = walk.walk(root->first, root->second); !w) return std::unexpected(w.error());
  return referenced;
}

std::expected<std::uint64_t, RedactionError> clean_structure_for_removed_objects(
    pdf::CosDocument& document, const ObjectIdSet& removed) {
  if (removed.empty()) return 0;
  auto root = structure_root(document);
  if (!root) return 0;
  TreeWalk walk{document};
  walk.marked_content_pass = false;
  walk.removed = &removed;
  if (auto w = walk.walk(root->first, root->second); !w) return std::unexpected(w.error());
  std::uint64_t dropped = 0;
  std::vector<CosObjectId> start;
  for (const auto& element : walk.changed_elements) {
    auto object = copy_dictionary_object(document, element.id);
    if (!object) return std::unexpected(RedactionError::from_pdf(object.error()));
    bool was_array = false;
    pdf::SharedObject holder;
    std::vector<CosObject> kept;
    for (const CosObject* kid : element_kids(document, dict_of(*object), holder, &was_array)) {
      if (walk.objr_target(*kid)) {
        ++dropped;
      } else {
        kept.push_back(*kid);
      }
    }
    set_kids(dict_of(*object), std::move(kept), was_array);
    strip_descriptions(dict_of(*object));
    if (auto r = pdf::replace_object(document, element.id.number, element.id.generation, std::move(*object)); !r) {
      return std::unexpected(RedactionError::from_pdf(r.error()));
    }
    start.push_back(element.id);
  }
  auto ancestors = strip_ancestor_descriptions(document, walk, start);
  if (!ancestors) return std::unexpected(ancestors.error());
  return dropped;
}

}  // namespace varnosta::redact
