/*
 * Takes references to annotations that go out of Hide and GoTo3DView actions and out of the form's
 * field list. drop_hidden_removed works out which ids are gone, cleans the annotations the pages
 * still list, then hands over to the document walk for pages, outline, catalog, scripts and
 * fields. The helpers return a Change: an error, nothing, or a new value for the holder to write
 * into its own copy. A value with its own id is stored in place instead, so "nothing" does not
 * mean the document is untouched. One HideCleaning serves the whole run, and its `annotations`
 * must be filled before the field tree is walked.
 */
#include "hide_targets.hpp"

#include "annot/draw.hpp"

#include <string_view>
#include <utility>

namespace varnosta::annot {
namespace {

using Change = std::expected<std::optional<pdf::CosObject>, AnnotationError>;

// Next chains and nested lists deeper than this are left as they are.
constexpr unsigned max_depth = 64;

// Replaces the object under its existing number and generation, so the references to it elsewhere
// in the document need no change. A failure comes back as an AnnotationError.
std::expected<void, AnnotationError> store(pdf::CosDocument& document, pdf::CosObjectId id, pdf::CosObject object) {
  if (auto replaced = pdf::replace_object(document, id.number, id.generation, std::move(object)); !replaced) {
    return std::unexpected(AnnotationError::from_pdf(std::move(replaced.error())));
  }
  return {};
}

// A value held in an object of its own is changed there: `direct` gives
// the changed copy of the loaded object, which is stored under its id; the
// reference itself stays.
template <typename Direct>
Change through_reference(pdf::CosDocument& document, pdf::CosObjectId id, HideCleaning& cleaning, Direct direct) {
  // The order matters: goes() also records the id in `weighed`, so it has to run even for an id
  // seen before. The id enters `seen` before the object is walked, which is what ends a loop: an
  // action whose Next leads back to itself finds its id taken and stops.
  if (cleaning.goes(id) || !cleaning.seen.insert(id).second) return std::nullopt;
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  Change changed = direct(*object);
  if (!changed) return changed;
  // The changed value ends its way up here. The holder gets nothing back, because its reference
  // still points at the right id and a copy of the holder would be stored for no reason.
  if (*changed) {
    if (auto stored = store(document, id, std::move(**changed)); !stored) return std::unexpected(stored.error());
  }
  return std::nullopt;
}

// A list without the references to what goes; nothing when it has none.
std::optional<pdf::CosObject> list_without(const pdf::CosArray& items, HideCleaning& cleaning) {
  pdf::CosArray kept;
  for (const pdf::CosObject& item : items) {
    // Only references are compared. A field name in a target list is a direct string with no id,
    // so it stays even if it names the field of an annotation that goes. With 7 gone, [5 0 R
    // (name) 7 0 R] becomes [5 0 R (name)].
    const pdf::CosObjectId* ref = item.as_reference();
    if (ref == nullptr || !cleaning.goes(*ref)) kept.push_back(item);
  }
  // Elements are only ever left out, so an equal size proves that nothing changed and spares the
  // holder a rewrite. A list that loses all its elements has a different size and comes back as an
  // empty array, not as nothing.
  if (kept.size() == items.size()) return std::nullopt;
  return pdf::CosObject::array(std::move(kept));
}

// A Hide action's T: one annotation or field, a field name, or a list of
// them, which may sit in an object of its own.
Change targets_without(pdf::CosDocument& document, const pdf::CosObject& targets, HideCleaning& cleaning) {
  if (const pdf::CosObjectId* ref = targets.as_reference()) {
    // A single target that goes becomes an empty list, the same result as a list that loses its
    // last entry. T is therefore still present in the action.
    if (cleaning.goes(*ref)) return pdf::CosObject::array({});
    return through_reference(document, *ref, cleaning, [&](const pdf::CosObject& object) -> Change {
      const pdf::CosArray* items = object.as_array();
      // A reference to an annotation or field that stays ends here: its object is a dictionary,
      // not a list, and must not be altered as if it were part of the action.
      if (items == nullptr) return std::nullopt;
      return list_without(*items, cleaning);
    });
  }
  if (const pdf::CosArray* items = targets.as_array()) return list_without(*items, cleaning);
  return std::nullopt;
}

// A changed value under `key`: null, which an action that went leaves,
// takes the key away.
void put(pdf::CosDictionary& dict, std::string_view key, pdf::CosObject value) {
  if (value.is_null()) {
    pdf::dict_remove(dict, key);
  } else {
    pdf::dict_set(dict, std::string(key), std::move(value));
  }
}

// An action, a list of actions, or a reference to either. A reference to
// what goes is no action to keep: it gives null, which the list or the
// entry holding it drops.
Change action_without(pdf::CosDocument& document, const pdf::CosObject& value, HideCleaning& cleaning,
                      unsigned depth) {
  // A reference and the object behind it take one level each. From a direct action at depth 0, the
  // first indirect Next is loaded at depth 2 and the 32nd at depth 64; a Next beyond that arrives
  // at depth 65 and is not walked. Actions nested directly take one level each.
  if (depth > max_depth) return std::nullopt;
  if (const pdf::CosObjectId* ref = value.as_reference()) {
    if (cleaning.goes(*ref)) return pdf::CosObject::null();
    return through_reference(document, *ref, cleaning, [&](const pdf::CosObject& object) {
      return action_without(document, object, cleaning, depth + 1);
    });
  }
  if (const pdf::CosArray* items = value.as_array()) {
    std::optional<pdf::CosArray> out;
    for (std::size_t i = 0; i < items->size(); ++i) {
      Change item = action_without(document, (*items)[i], cleaning, depth + 1);
      if (!item) return item;
      if (!*item) continue;
      if (!out)
        out = pdf::CosArray(items->begin(), items->begin() + static_cast<std::ptrdiff_t>(i));
      if (!(*item)->is_null()) out->push_back(std::move(**item));
    }
    if (!out) return std::nullopt;
    return pdf::CosObject::array(std::move(*out));
  }
  const pdf::CosDictionary* action = value.as_dictionary();
  if (action == nullptr) return std::nullopt;
  std::optional<pdf::CosDictionary> out;
  // Reads go to the original `action` and writes to `out`, which is copied on the first change
  // only. T, TA and Next can then change independently and end up in the same copy, while an
  // unaffected action costs no copy and returns nothing.
  const auto set = [&](std::string_view key, pdf::CosObject changed) {
    if (!out) out = *action;
    put(*out, key, std::move(changed));
  };
  const auto kind = pdf::dict_get_name(*action, "S");
  if (kind == "Hide") {
    // A Hide action without T has nothing to clean, but its Next is still followed below.
    if (const pdf::CosObject* targets = action->get("T")) {
      Change t = targets_without(document, *targets, cleaning);
      if (!t) return t;
      if (*t) set("T", std::move(**t));
    }
  }
  // A 3D view's target annotation that goes: the action then sets no view.
  if (kind == "GoTo3DView") {
    const auto target = pdf::dict_get_reference(*action, "TA");
    if (target && cleaning.goes(*target)) set("TA", pdf::CosObject::null());
  }
  // Followed for every kind of action, since a Hide action may come after one of another kind. If
  // Next is a reference to something that goes, the null it yields makes `set` remove the key, and
  // the chain ends at this action.
  if (const pdf::CosObject* next = action->get("Next")) {
    Change n = action_without(document, *next, cleaning, depth + 1);
    if (!n) return n;
    if (*n) set("Next", std::move(**n));
  }
  if (!out) return std::nullopt;
  return pdf::CosObject::dictionary(std::move(*out));
}

// An additional-actions dictionary (AA), or a reference to one.
Change triggers_without(pdf::CosDocument& document, const pdf::CosObject& value, HideCleaning& cleaning) {
  if (const pdf::CosObjectId* ref = value.as_reference()) {
    return through_reference(document, *ref, cleaning, [&](const pdf::CosObject& object) {
      return triggers_without(document, object, cleaning);
    });
  }
  const pdf::CosDictionary* triggers = value.as_dictionary();
  if (triggers == nullptr) return std::nullopt;
  std::optional<pdf::CosDictionary> out;
  // The loop runs over the original entries while keys are replaced or removed in the copy, so a
  // removal cannot disturb the iteration. Each trigger is an action chain of its own and starts
  // again at depth 0.
  for (const pdf::DictEntry& entry : triggers->entries()) {
    Change action = action_without(document, entry.value, cleaning, 0);
    if (!action) return action;
    if (!*action) continue;
    if (!out) out = *triggers;
    put(*out, entry.key, std::move(**action));
  }
  if (!out) return std::nullopt;
  return pdf::CosObject::dictionary(std::move(*out));
}

// A dictionary's A (an action) and AA (its triggers), changed in a copy.
std::expected<std::optional<pdf::CosDictionary>, AnnotationError> actions_without(
    pdf::CosDocument& document, const pdf::CosDictionary& dict, std::string_view action_key,
    HideCleaning& cleaning) {
  // Stays empty until A or AA really changes; callers take that as the sign that the dictionary
  // need not be written. Both keys are read from `dict`, and both changes land in the one copy.
  std::optional<pdf::CosDictionary> out;
  if (const pdf::CosObject* action = dict.get(action_key)) {
    Change a = action_without(document, *action, cleaning, 0);
    if (!a) return std::unexpected(a.error());
    if (*a) {
      out = dict;
      put(*out, action_key, std::move(**a));
    }
  }
  if (const pdf::CosObject* triggers = dict.get("AA")) {
    Change t = triggers_without(document, *triggers, cleaning);
    if (!t) return std::unexpected(t.error());
    if (*t) {
      if (!out) out = dict;
      // Set directly and not through put(), because triggers_without never yields null: at most it
      // returns a dictionary that has lost some or all of its triggers.
      pdf::dict_set(*out, "AA", std::move(**t));
    }
  }
  return out;
}

// The stored dictionary (or stream dictionary) under `id`, its actions
// cleaned.
std::expected<void, AnnotationError> clean_stored(pdf::CosDocument& document, pdf::CosObjectId id,
                                                  std::string_view action_key, HideCleaning& cleaning) {
  // `id` itself is neither looked up in `seen` nor added to it. A field followed as a Hide target
  // is already in `seen` although its own actions were not cleaned, so a test here would skip it.
  // The tree walks keep visited sets of their own for this reason.
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  // An object that is neither a dictionary nor a stream has no actions; that counts as success, so
  // a stray id does not stop the whole run.
  if (dict == nullptr) return {};
  auto changed = actions_without(document, *dict, action_key, cleaning);
  if (!changed) return std::unexpected(changed.error());
  if (!*changed) return {};
  // The copy keeps what is not the dictionary: for a stream only `dict` is exchanged and its data
  // stays, while a plain dictionary is replaced as a whole.
  pdf::CosObject copy = *object;
  if (pdf::CosStream* stream = copy.as_stream()) {
    stream->dict = std::move(**changed);
  } else {
    copy = pdf::CosObject::dictionary(std::move(**changed));
  }
  return store(document, id, std::move(copy));
}

// The outline items under `first`, each once: their actions.
std::expected<void, AnnotationError> clean_outline(pdf::CosDocument& document, const pdf::CosObject* first,
                                                   HideCleaning& cleaning) {
  // Outline links can loop or meet, and this set ends the walk at an item already visited. An
  // explicit stack holds the pending items, so a long row of siblings does not deepen the call
  // stack.
  ObjectIdSet items;
  std::vector<pdf::CosObjectId> stack;
  if (first != nullptr && first->as_reference() != nullptr) stack.push_back(*first->as_reference());
  while (!stack.empty()) {
    const pdf::CosObjectId id = stack.back();
    stack.pop_back();
    if (!items.insert(id).second) continue;
    if (auto cleaned = clean_stored(document, id, "A", cleaning); !cleaned) return cleaned;
    // Loaded again after cleaning, because clean_stored may have replaced the object under this
    // id.
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosDictionary* item = object->as_dictionary();
    if (item == nullptr) continue;
    // Here Next is the item's next sibling, not the Next of an action. First is pushed last and so
    // popped first: children come before the siblings that follow.
    for (std::string_view key : {"Next", "First"}) {
      if (const auto next = pdf::dict_get_reference(*item, key)) stack.push_back(*next);
    }
  }
  return {};
}

// The form's fields under `fields` (the AcroForm's list), each node once:
// their actions. Widgets on the pages are cleaned with the pages; a field
// whose widgets are its kids holds triggers of its own.
std::expected<void, AnnotationError> clean_field_tree(pdf::CosDocument& document, const pdf::CosObject* fields,
                                                      HideCleaning& cleaning) {
  if (fields == nullptr) return {};
  ObjectIdSet nodes;
  std::vector<pdf::CosObjectId> stack;
  // Accepts a direct list or a reference to one, for Fields as well as Kids. Anything else adds
  // nothing, and elements that are not references are passed over, since the walk stores its
  // changes by id.
  const auto push_listed = [&](const pdf::CosObject& list) {
    const pdf::SharedObject items = pdf::resolve_object(document, list);
    if (const pdf::CosArray* array = items->as_array()) {
      for (const pdf::CosObject& item : *array) {
        if (const pdf::CosObjectId* id = item.as_reference()) stack.push_back(*id);
      }
    }
  };
  push_listed(*fields);
  while (!stack.empty()) {
    const pdf::CosObjectId id = stack.back();
    stack.pop_back();
    // A widget, which a field's kids end with, was cleaned with its page.
    if (cleaning.goes(id) || cleaning.annotations.contains(id) || !nodes.insert(id).second)
      continue;
    // Runs for inner nodes as well as for the last fields of a branch, as either can hold an AA.
    // The kids are read afterwards from the object as it is now stored.
    if (auto cleaned = clean_stored(document, id, "A", cleaning); !cleaned) return cleaned;
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosDictionary* node = object->dictionary_or_stream_dict();
    if (node == nullptr) continue;
    if (const pdf::CosObject* kids = node->get("Kids")) push_listed(*kids);
  }
  return {};
}

// A node of the document scripts' name tree, or a reference to one: the
// actions among its Names pairs and under its Kids.
Change script_node_without(pdf::CosDocument& document, const pdf::CosObject& value, HideCleaning& cleaning,
                           unsigned depth) {
  // Counts as in action_without: a kid held by reference takes two levels, one for the reference
  // and one for its object. Past the limit the subtree stays as it is.
  if (depth > max_depth) return std::nullopt;
  if (const pdf::CosObjectId* ref = value.as_reference()) {
    return through_reference(document, *ref, cleaning, [&](const pdf::CosObject& object) {
      return script_node_without(document, object, cleaning, depth + 1);
    });
  }
  const pdf::CosDictionary* node = value.as_dictionary();
  if (node == nullptr) return std::nullopt;
  std::optional<pdf::CosDictionary> out;
  // A list of the node, or a reference to one, whose `at`th elements change.
  const auto list = [&](std::string_view key, auto&& element) -> std::expected<void, AnnotationError> {
    const pdf::CosObject* held = node->get(key);
    if (held == nullptr) return {};
    // Works on the array itself, so the same code serves a list inside the node and one in an
    // object of its own. In the second case through_reference stores the new array and the node is
    // not copied.
    const auto each = [&](const pdf::CosObject& object) -> Change {
      const pdf::CosArray* items = object.as_array();
      if (items == nullptr) return std::nullopt;
      std::optional<pdf::CosArray> changed;
      for (std::size_t i = 0; i < items->size(); ++i) {
        Change item = element(i, (*items)[i]);
        if (!item) return item;
        if (!*item) continue;
        // Elements are replaced at their index and never removed, because Names alternates keys
        // and values and a removal would shift every later pair. With 5 gone, [(a) 5 0 R (b) 6 0
        // R] becomes [(a) null (b) 6 0 R].
        if (!changed) changed = *items;
        (*changed)[i] = std::move(**item);
      }
      if (!changed) return std::nullopt;
      return pdf::CosObject::array(std::move(*changed));
    };
    Change changed = held->as_reference() != nullptr
                         ? through_reference(document, *held->as_reference(), cleaning, each)
                         : each(*held);
    if (!changed) return std::unexpected(changed.error());
    if (*changed) {
      if (!out) out = *node;
      pdf::dict_set(*out, std::string(key), std::move(**changed));
    }
    return {};
  };
  auto names = list("Names", [&](std::size_t i, const pdf::CosObject& item) -> Change {
    // Even positions hold the names of the pairs, odd ones the actions: in [(a) 5 0 R (b) 6 0 R]
    // only indices 1 and 3 are walked. An action starts at depth 0, whatever the depth of its tree
    // node.
    if (i % 2 == 0) return std::nullopt;
    return action_without(document, item, cleaning, 0);
  });
  if (!names) return std::unexpected(names.error());
  auto kids = list("Kids", [&](std::size_t, const pdf::CosObject& item) {
    return script_node_without(document, item, cleaning, depth + 1);
  });
  if (!kids) return std::unexpected(kids.error());
  if (!out) return std::nullopt;
  return pdf::CosObject::dictionary(std::move(*out));
}

// The catalog's Names dictionary, or a reference to one: its JavaScript
// tree.
Change names_without(pdf::CosDocument& document, const pdf::CosObject& value, HideCleaning& cleaning) {
  if (const pdf::CosObjectId* ref = value.as_reference()) {
    return through_reference(document, *ref, cleaning, [&](const pdf::CosObject& object) {
      return names_without(document, object, cleaning);
    });
  }
  const pdf::CosDictionary* names = value.as_dictionary();
  const pdf::CosObject* scripts = names != nullptr ? names->get("JavaScript") : nullptr;
  if (scripts == nullptr) return std::nullopt;
  Change changed = script_node_without(document, *scripts, cleaning, 0);
  // An error and "nothing changed" both pass straight on; the Names dictionary is copied only when
  // its JavaScript entry has a new direct value.
  if (!changed || !*changed) return changed;
  pdf::CosDictionary out = *names;
  pdf::dict_set(out, "JavaScript", std::move(**changed));
  return pdf::CosObject::dictionary(std::move(out));
}

// The catalog's AcroForm, or a reference to it: a field list naming an
// annotation that goes (a comment listed as a field) keeps it no longer.
Change form_without(pdf::CosDocument& document, const pdf::CosObject& value, HideCleaning& cleaning) {
  if (const pdf::CosObjectId* ref = value.as_reference()) {
    return through_reference(document, *ref, cleaning, [&](const pdf::CosObject& object) {
      return form_without(document, object, cleaning);
    });
  }
  const pdf::CosDictionary* form = value.as_dictionary();
  const pdf::CosObject* fields = form != nullptr ? form->get("Fields") : nullptr;
  if (fields == nullptr) return std::nullopt;
  const auto filtered = [&](const pdf::CosObject& object) -> Change {
    const pdf::CosArray* items = object.as_array();
    if (items == nullptr) return std::nullopt;
    return list_without(*items, cleaning);
  };
  // Each level that has its own id is stored there. With Fields in a separate object only that
  // array is rewritten and the form stays; with a direct Fields the form is copied, and it is
  // stored by the caller or, if it is indirect, by through_reference.
  if (const pdf::CosObjectId* ref = fields->as_reference()) return through_reference(document, *ref, cleaning, filtered);
  Change changed = filtered(*fields);
  if (!changed || !*changed) return changed;
  pdf::CosDictionary out = *form;
  pdf::dict_set(out, "Fields", std::move(**changed));
  return pdf::CosObject::dictionary(std::move(out));
}

}  // namespace

// The changed dictionary is returned and not stored, so the caller has to write it. Actions held
// by reference have already been stored by then, even when the result is nothing.
std::expected<std::optional<pdf::CosDictionary>, AnnotationError> without_hidden_targets(
    pdf::CosDocument& document, const pdf::CosDictionary& annotation, HideCleaning& cleaning) {
  return actions_without(document, annotation, "A", cleaning);
}

// An error ends the run at once, and objects stored before it stay changed. Callers that have
// cleaned annotations should pass the same `cleaning`, so that shared actions are not walked twice
// and merged fields are skipped.
std::expected<void, AnnotationError> drop_hidden_targets_from_document(pdf::CosDocument& document,
                                                                      std::span<const pdf::CosObjectId> pages,
                                                                      HideCleaning& cleaning) {
  for (const pdf::CosObjectId& page : pages) {
    if (auto cleaned = clean_stored(document, page, "AA", cleaning); !cleaned) return cleaned;
  }
  const pdf::CosObject* root_value = document.trailer().get("Root");
  const pdf::CosObjectId* root = root_value != nullptr ? root_value->as_reference() : nullptr;
  // Without a catalog reference there is no id to store under, so the work ends after the pages,
  // as a success.
  if (root == nullptr) return {};
  const pdf::CosObjectId catalog_id = *root;
  const pdf::SharedObject catalog = pdf::get_object(document, catalog_id.number, catalog_id.generation);
  const pdf::CosDictionary* dict = catalog->as_dictionary();
  if (dict == nullptr) return {};
  pdf::SharedObject outlines_holder;
  if (const pdf::CosDictionary* outlines = pdf::resolve_to_dictionary(document, dict->get("Outlines"), outlines_holder)) {
    if (auto cleaned = clean_outline(document, outlines->get("First"), cleaning); !cleaned) return cleaned;
  }
  // From here on all direct changes to the catalog gather in `changed`. OpenAction may also be a
  // destination such as [3 0 R /Fit]; a page has neither S nor Next, so such an array comes
  // through unchanged.
  auto changed = actions_without(document, *dict, "OpenAction", cleaning);
  if (!changed) return std::unexpected(changed.error());
  if (const pdf::CosObject* names = dict->get("Names")) {
    Change n = names_without(document, *names, cleaning);
    if (!n) return std::unexpected(n.error());
    if (*n) {
      // Copies the catalog only if OpenAction and AA left it alone; otherwise the copy that
      // carries their changes is used further. Starting again from `dict` would lose them.
      if (!*changed) *changed = *dict;
      pdf::dict_set(**changed, "Names", std::move(**n));
    }
  }
  pdf::SharedObject form_holder;
  if (const pdf::CosDictionary* form = pdf::resolve_to_dictionary(document, dict->get("AcroForm"), form_holder)) {
    if (auto cleaned = clean_field_tree(document, form->get("Fields"), cleaning); !cleaned) return cleaned;
  }
  if (const pdf::CosObject* form = dict->get("AcroForm")) {
    Change f = form_without(document, *form, cleaning);
    if (!f) return std::unexpected(f.error());
    if (*f) {
      if (!*changed) *changed = *dict;
      pdf::dict_set(**changed, "AcroForm", std::move(**f));
    }
  }
  // Stored once, at the end. `dict` is the catalog as first loaded, so separate stores built from
  // it would each undo the one before.
  if (!*changed) return {};
  return store(document, catalog_id, pdf::CosObject::dictionary(std::move(**changed)));
}

std::expected<void, AnnotationError> drop_hidden_targets_of(pdf::CosDocument& document,
                                                            pdf::CosObjectId id,
                                                            HideCleaning& cleaning) {
  return clean_stored(document, id, "A", cleaning);
}

std::expected<void, AnnotationError> drop_hidden_removed(pdf::CosDocument& document, const ObjectIdSet& removed) {
  if (removed.empty()) return {};
  const auto pages = list_pages_in_order(document);
  if (!pages) return std::unexpected(pages.error());
  // What the pages still list, each shared Annots array read once.
  std::vector<pdf::CosObjectId> entries;
  // Ids the pages still name, each entered once; `entries` holds the same ids in page order, which
  // gives the cleaning below a fixed order.
  ObjectIdSet listed;
  ObjectIdSet arrays;
  for (const pdf::CosObjectId& page : *pages) {
    const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    const pdf::CosObject* annots = dict != nullptr ? dict->get("Annots") : nullptr;
    if (annots == nullptr) continue;
    // Only arrays with an id can be shared between pages, so only those are remembered. A direct
    // Annots array is read for its own page.
    if (const pdf::CosObjectId* array = annots->as_reference(); array != nullptr && !arrays.insert(*array).second) {
      continue;
    }
    const pdf::SharedObject items = pdf::resolve_object(document, *annots);
    const pdf::CosArray* list = items->as_array();
    if (list == nullptr) continue;
    for (const pdf::CosObject& entry : *list) {
      const pdf::CosObjectId* ref = entry.as_reference();
      if (ref != nullptr && listed.insert(*ref).second) entries.push_back(*ref);
    }
  }
  ObjectIdSet gone;
  // An annotation taken off one page may still be listed on another and must then remain a valid
  // target. With 12 and 15 removed and 12 still listed, only 15 is gone.
  for (const pdf::CosObjectId& id : removed) {
    if (!listed.contains(id)) gone.insert(id);
  }
  if (gone.empty()) return {};
  // `cleaning` holds `gone` by reference, so the set must outlive it and stay as it is from here
  // on. `weighed` keeps its null default, as ids need not be gathered here.
  HideCleaning cleaning{gone, {}, {}};
  for (const pdf::CosObjectId& id : entries) {
    if (auto cleaned = drop_hidden_targets_of(document, id, cleaning); !cleaned) return cleaned;
    // Entered only after its actions were cleaned, since clean_field_tree skips every id in this
    // set. A field merged with its widget is in both the page's list and the form's, and is
    // handled here.
    cleaning.annotations.insert(id);
  }
  return drop_hidden_targets_from_document(document, *pages, cleaning);
}

}  // namespace varnosta::annot
