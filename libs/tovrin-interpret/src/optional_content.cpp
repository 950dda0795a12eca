#include "tovrin-interpret/optional_content.hpp"

#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>

namespace tovrin::interpret {

namespace {

bool parent_of(const InterpOptionalContent& state) { return state.visible(); }

bool group_visible(const InterpOptionalContent& state, syntax::ObjectId id) { return !state.hidden.contains(id); }

}  // namespace

InterpOptionalContent empty_optional_content() { return {}; }

bool oc_set_contains(const InterpOptionalContent& state, OcSet set, syntax::ObjectId id) {
  return (set == OcSet::Hidden ? state.hidden : state.known).contains(id);
}

void push_oc_inherited(InterpOptionalContent& state) { state.visibility.push_back(parent_of(state)); }

void pop_oc(InterpOptionalContent& state) {
  if (!state.visibility.empty()) state.visibility.pop_back();
}

void push_oc_for_property(InterpOptionalContent& state, const std::optional<syntax::SyntaxDict>& properties,
                          syntax::ObjectId id) {
  if (properties) {
    auto type = syntax::syntax_dict_get_typed<syntax::SyntaxName>(*properties, "Type");
    if (type && *type == "OCMD") {
      read_optional_content_membership(state, *properties);
      return;
    }
  }
  state.visibility.push_back(parent_of(state) && group_visible(state, id));
}

std::optional<bool> evaluate_visibility_expression(const InterpOptionalContent& state,
                                                   const syntax::SyntaxArray& expression, std::uint32_t depth) {
  if (depth > 32) return std::nullopt;
  syntax::SyntaxArrayIter iter(expression);
  auto first = syntax::syntax_array_next_unresolved(iter);
  if (!first || first->reference || !first->object || !first->object->as_name()) return std::nullopt;
  const syntax::SyntaxName op = *first->object->as_name();
  std::vector<bool> operands;
  while (auto element = syntax::syntax_array_next_unresolved(iter)) {
    if (element->reference) {
      if (!state.known.contains(*element->reference)) return std::nullopt;
      operands.push_back(group_visible(state, *element->reference));
    } else if (element->object && element->object->as_array()) {
      auto value = evaluate_visibility_expression(state, *element->object->as_array(), depth + 1);
      if (!value) return std::nullopt;
      operands.push_back(*value);
    } else {
      return std::nullopt;
    }
  }
  if (op == "Not") {
    if (operands.size() != 1) return std::nullopt;
    return !operands[0];
  }
  if (operands.empty()) return std::nullopt;
  if (op == "And") return std::find(operands.begin(), operands.end(), false) == operands.end();
  if (op == "Or") return std::find(operands.begin(), operands.end(), true) != operands.end();
  return std::nullopt;
}

void read_optional_content_membership(InterpOptionalContent& state, const syntax::SyntaxDict& membership) {
  const bool parent = parent_of(state);
  if (auto ve = syntax::syntax_dict_get_typed<syntax::SyntaxArray>(membership, "VE")) {
    if (auto value = evaluate_visibility_expression(state, *ve, 0)) {
      state.visibility.push_back(*value && parent);
      return;
    }
  }
  std::vector<syntax::ObjectId> groups;
  if (auto single = syntax::syntax_dict_get_ref_entry(membership, "OCGs")) {
    groups.push_back(*single);
  } else if (auto array = syntax::syntax_dict_get_typed<syntax::SyntaxArray>(membership, "OCGs")) {
    syntax::SyntaxArrayIter iter(*array);
    while (auto element = syntax::syntax_array_next_unresolved(iter)) {
      if (element->reference) groups.push_back(*element->reference);
    }
  }
  if (groups.empty()) {
    state.visibility.push_back(parent);
    return;
  }
  std::size_t hidden = 0;
  for (const auto& id : groups) hidden += group_visible(state, id) ? 0 : 1;
  const auto policy = syntax::syntax_dict_get_typed<syntax::SyntaxName>(membership, "P");
  bool value = hidden < groups.size();  // AnyOn
  if (policy && *policy == "AllOn") value = hidden == 0;
  if (policy && *policy == "AnyOff") value = hidden > 0;
  if (policy && *policy == "AllOff") value = hidden == groups.size();
  state.visibility.push_back(value && parent);
}

}  // namespace tovrin::interpret
