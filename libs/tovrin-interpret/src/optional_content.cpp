/*
 * Works out which optional content groups of a PDF are hidden and tracks whether the content being
 * interpreted is visible. build_optional_content fills the known and hidden id sets from the
 * catalog's default configuration, in a fixed order in which a later source overrides an earlier
 * one. The push functions consult those sets and append a bool to the visibility stack, combined
 * with the enclosing level so that nothing inside hidden content reappears.
 */
#include "tovrin-interpret/optional_content.hpp"

#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/typed_access.hpp"
#include "tovrin-syntax/xref.hpp"

#include <unordered_map>

namespace tovrin::interpret {

using syntax::ObjectId;
using syntax::SyntaxArray;
using syntax::SyntaxArrayIter;
using syntax::SyntaxDict;
using syntax::SyntaxName;

InterpOptionalContent empty_optional_content() { return {}; }

bool oc_set_contains(const ObjectIdSet& set, ObjectId id) { return set.contains(id); }

namespace {

// The references of an array, unresolved, in order; at most `limit`
// elements are read (each counts, reference or not).
template <typename Visit>
void for_each_reference(const SyntaxArray& array, Visit&& visit, std::size_t* allowance = nullptr) {
  SyntaxArrayIter iter(array);
  for (;;) {
    // The count left over carries into the next call, so several arrays can draw on one budget; a
    // null pointer means no bound.
    if (allowance && *allowance == 0) return;
    auto element = syntax::syntax_array_next_unresolved(iter);
    if (!element) return;
    if (allowance) --*allowance;
    if (element->reference) visit(*element->reference);
  }
}

bool name_is(const std::optional<SyntaxName>& name, std::string_view text) { return name && *name == text; }

// States are gathered in values first and written to hidden afterwards, so that entries for the
// same group are merged before they override the ON and OFF lists. Groups without a usable
// ViewState keep the state they had.
void apply_auto_states(const SyntaxDict& config, ObjectIdSet& hidden) {
  auto as = syntax::syntax_dict_get_typed<SyntaxArray>(config, "AS");
  if (!as) return;
  std::unordered_map<ObjectId, bool, syntax::ObjectIdHash> values;
  std::size_t allowance = oc_max_auto_state_groups;
  SyntaxArrayIter iter(*as);
  for (std::size_t n = 0; n < oc_max_auto_states; ++n) {
    syntax::TypedTarget<syntax::SyntaxObject> target;
    if (!syntax::syntax_array_next_into(iter, target)) break;
    const SyntaxDict* entry = target.value ? target.value->as_dict() : nullptr;
    if (entry == nullptr) continue;
    if (!name_is(syntax::syntax_dict_get_typed<SyntaxName>(*entry, "Event"), "View")) continue;
    auto category = syntax::syntax_dict_get_typed<SyntaxArray>(*entry, "Category");
    if (!category) continue;
    bool has_view = false;
    SyntaxArrayIter cats(*category);
    for (std::size_t k = 0; k < oc_max_categories && !has_view; ++k) {
      auto element = syntax::syntax_array_next_unresolved(cats);
      if (!element) break;
      if (element->object && element->object->as_name() && *element->object->as_name() == "View") has_view = true;
    }
    if (!has_view) continue;
    auto groups = syntax::syntax_dict_get_typed<SyntaxArray>(*entry, "OCGs");
    if (!groups) continue;
    for_each_reference(
        *groups,
        [&](ObjectId id) {
          const auto& context = groups->context;
          auto group = context.document()
                           ? syntax::syntax_resolve_typed<SyntaxDict>(*context.document(), id, context)
                           : std::nullopt;
          if (!group) return;
          auto usage = syntax::syntax_dict_get_typed<SyntaxDict>(*group, "Usage");
          if (!usage) return;
          auto view = syntax::syntax_dict_get_typed<SyntaxDict>(*usage, "View");
          if (!view) return;
          auto state = syntax::syntax_dict_get_typed<SyntaxName>(*view, "ViewState");
          std::optional<bool> visible;
          if (name_is(state, "ON")) visible = true;
          if (name_is(state, "OFF")) visible = false;
          if (!visible) return;
          // A group named by several entries is visible just when they all say ON: ON then OFF
          // gives true && false, OFF then ON gives the same, so entry order does not matter.
          auto [it, inserted] = values.emplace(id, *visible);
          if (!inserted) it->second = it->second && *visible;
        },
        &allowance);
  }
  for (const auto& [id, visible] : values) {
    if (visible) {
      hidden.erase(id);
    } else {
      hidden.insert(id);
    }
  }
}

}  // namespace

void apply_ocg_list(const SyntaxDict& config, ObjectIdSet& hidden, std::string_view key, bool visible) {
  auto array = syntax::syntax_dict_get_typed<SyntaxArray>(config, key);
  if (!array) return;
  for_each_reference(*array, [&](ObjectId id) {
    if (visible) {
      hidden.erase(id);
    } else {
      hidden.insert(id);
    }
  });
}

// A missing document, catalog or configuration leaves both sets empty rather than failing, and the
// overrides from settings still apply.
InterpOptionalContent build_optional_content(const std::shared_ptr<syntax::SyntaxXRef>& document,
                                             const InterpSettings& settings) {
  InterpOptionalContent oc = empty_optional_content();
  std::optional<SyntaxDict> catalog;
  if (document && document->root_id) {
    catalog = syntax::syntax_resolve_typed<SyntaxDict>(*document, *document->root_id, syntax::SyntaxContext(document));
  }
  auto properties = catalog ? syntax::syntax_dict_get_typed<SyntaxDict>(*catalog, "OCProperties") : std::nullopt;
  auto config = properties ? syntax::syntax_dict_get_typed<SyntaxDict>(*properties, "D") : std::nullopt;
  if (config) {
    auto groups = syntax::syntax_dict_get_typed<SyntaxArray>(*properties, "OCGs");
    if (groups) for_each_reference(*groups, [&](ObjectId id) { oc.known.insert(id); });
    // With another BaseState, or none, groups start visible because hidden starts empty.
    if (name_is(syntax::syntax_dict_get_typed<SyntaxName>(*config, "BaseState"), "OFF") && groups) {
      for_each_reference(*groups, [&](ObjectId id) { oc.hidden.insert(id); });
    }
    // ON runs before OFF, so a group in both lists ends hidden. With BaseState OFF, groups 5 and
    // 6, and ON listing 5, hidden goes from {5, 6} to {6}.
    apply_ocg_list(*config, oc.hidden, "ON", true);
    apply_ocg_list(*config, oc.hidden, "OFF", false);
    if (settings.apply_view_auto_states) apply_auto_states(*config, oc.hidden);
  }
  // Overrides come last to win over the document's own states. They change hidden but not known,
  // so an expression naming an undeclared group stays unusable even when that group is overridden.
  if (settings.ocg_overrides) {
    for (const OcgOverride& o : *settings.ocg_overrides) {
      const ObjectId id{o.number, o.generation};
      if (o.visible) {
        oc.hidden.erase(id);
      } else {
        oc.hidden.insert(id);
      }
    }
  }
  return oc;
}

void push_oc_inherited(InterpOptionalContent& oc) { oc.visibility.push_back(oc.visible()); }

// Returns no value for a malformed expression, which must be kept apart from false:
// read_optional_content_membership then turns to OCGs and P. With A hidden and B visible, [Or A B]
// collects false and true and yields true.
std::optional<bool> evaluate_visibility_expression(const InterpOptionalContent& oc, const SyntaxArray& expr,
                                                   std::uint32_t depth) {
  if (depth > oc_max_expression_depth) return std::nullopt;
  SyntaxArrayIter iter(expr);
  auto first = syntax::syntax_array_next_unresolved(iter);
  if (!first || first->reference || !first->object || !first->object->as_name()) return std::nullopt;
  const SyntaxName op = *first->object->as_name();
  std::vector<bool> operands;
  // Operands are all read before the operator is applied, so an unknown group spoils an Or whose
  // earlier operand is already true.
  for (;;) {
    auto element = syntax::syntax_array_next_unresolved(iter);
    if (!element) break;
    if (element->reference) {
      if (!oc.known.contains(*element->reference)) return std::nullopt;
      operands.push_back(!oc.hidden.contains(*element->reference));
    } else if (element->object && element->object->as_array()) {
      auto inner = evaluate_visibility_expression(oc, *element->object->as_array(), depth + 1);
      if (!inner) return std::nullopt;
      operands.push_back(*inner);
    } else {
      return std::nullopt;
    }
  }
  // The empty check is needed because all_of is true for an empty range, which would make a bare
  // And visible.
  if (op == "And" && !operands.empty()) {
    return std::all_of(operands.begin(), operands.end(), [](bool v) { return v; });
  }
  if (op == "Or" && !operands.empty()) {
    return std::any_of(operands.begin(), operands.end(), [](bool v) { return v; });
  }
  if (op == "Not" && operands.size() == 1) return !operands[0];
  return std::nullopt;
}

// Pushes exactly one level on each path, so one matching pop restores the stack whichever rule
// decided.
void read_optional_content_membership(InterpOptionalContent& oc, const SyntaxDict& dict) {
  const bool parent = oc.parent();
  if (auto ve = syntax::syntax_dict_get_typed<SyntaxArray>(dict, "VE")) {
    if (auto value = evaluate_visibility_expression(oc, *ve, 0)) {
      oc.visibility.push_back(*value && parent);
      return;
    }
  }
  std::vector<ObjectId> groups;
  if (auto id = syntax::syntax_dict_get_ref_entry(dict, "OCGs")) {
    groups.push_back(*id);
  } else if (auto array = syntax::syntax_dict_get_typed<SyntaxArray>(dict, "OCGs")) {
    for_each_reference(*array, [&](ObjectId g) { groups.push_back(g); });
  }
  if (groups.empty()) {
    oc.visibility.push_back(parent);
    return;
  }
  // A group listed twice counts twice in both hidden and groups.size(), so the comparisons still
  // hold. With three groups of which one is hidden, AllOn gives false, AnyOff true, AllOff false,
  // and the default, at least one visible, true.
  std::size_t hidden = 0;
  for (const ObjectId& g : groups) hidden += oc.hidden.contains(g) ? 1 : 0;
  const auto policy = syntax::syntax_dict_get_typed<SyntaxName>(dict, "P");
  bool visible;
  if (name_is(policy, "AllOn")) {
    visible = hidden == 0;
  } else if (name_is(policy, "AnyOff")) {
    visible = hidden > 0;
  } else if (name_is(policy, "AllOff")) {
    visible = hidden == groups.size();
  } else {
    visible = hidden < groups.size();
  }
  oc.visibility.push_back(visible && parent);
}

// Without a dictionary of type OCMD the id is taken as the group itself, so hidden is still
// honoured when dict is empty.
void push_oc_for_property(InterpOptionalContent& oc, const std::optional<SyntaxDict>& dict, ObjectId id) {
  if (dict && name_is(syntax::syntax_dict_get_typed<SyntaxName>(*dict, "Type"), "OCMD")) {
    read_optional_content_membership(oc, *dict);
    return;
  }
  const bool parent = oc.parent();
  oc.visibility.push_back(parent && !oc.hidden.contains(id));
}

// The result tells the caller whether a level was pushed and so needs a matching pop. An OC value
// that is not a reference pushes nothing, because hidden is keyed by object id.
bool push_oc_of_entry(InterpOptionalContent& oc, const SyntaxDict& dict) {
  auto id = syntax::syntax_dict_get_ref_entry(dict, "OC");
  if (!id) return false;
  push_oc_for_property(oc, syntax::syntax_dict_get_typed<SyntaxDict>(dict, "OC"), *id);
  return true;
}

}  // namespace tovrin::interpret
