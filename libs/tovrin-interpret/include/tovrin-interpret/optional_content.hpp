#pragma once

#include "tovrin-interpret/settings.hpp"

#include "tovrin-syntax/syntax_object.hpp"

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace tovrin::syntax {
class SyntaxXRef;
class SyntaxResources;
}  // namespace tovrin::syntax

// Optional content: which groups the document's default configuration (and
// the caller) turn off, and the visibility stack that marked content and
// XObjects push and pop while content runs.
namespace tovrin::interpret {

using ObjectIdSet = std::unordered_set<syntax::ObjectId, syntax::ObjectIdHash>;

struct InterpOptionalContent {
  std::vector<bool> visibility;
  ObjectIdSet hidden;
  ObjectIdSet known;

  // The innermost entry; an empty stack is visible.
  bool visible() const { return visibility.empty() || visibility.back(); }
  bool parent() const { return visible(); }
  void pop() {
    if (!visibility.empty()) visibility.pop_back();
  }
};

// The limits of the auto-state entries.
inline constexpr std::size_t oc_max_auto_states = 256;
inline constexpr std::size_t oc_max_categories = 16;
inline constexpr std::size_t oc_max_auto_state_groups = 4096;
inline constexpr std::uint32_t oc_max_expression_depth = 32;

InterpOptionalContent empty_optional_content();
// The configuration of a document (hidden and known sets) with an empty
// stack: the default configuration, its auto states when the settings
// apply them, then the caller's overrides.
InterpOptionalContent build_optional_content(const std::shared_ptr<syntax::SyntaxXRef>& document,
                                             const InterpSettings& settings);
// Each element of the array under `key` written as a reference is removed
// from (visible) or added to the hidden set.
void apply_ocg_list(const syntax::SyntaxDict& config, ObjectIdSet& hidden, std::string_view key, bool visible);

bool oc_set_contains(const ObjectIdSet& set, syntax::ObjectId id);
void push_oc_inherited(InterpOptionalContent& oc);
// A group (by identity) or a membership dictionary.
void push_oc_for_property(InterpOptionalContent& oc, const std::optional<syntax::SyntaxDict>& dict,
                          syntax::ObjectId id);
void read_optional_content_membership(InterpOptionalContent& oc, const syntax::SyntaxDict& dict);
// Valid, visible-or-not; none when the expression is not valid.
std::optional<bool> evaluate_visibility_expression(const InterpOptionalContent& oc, const syntax::SyntaxArray& expr,
                                                   std::uint32_t depth);

// Pushes the visibility of an object's "OC" entry when it has one written
// as a reference; true when an entry was pushed.
bool push_oc_of_entry(InterpOptionalContent& oc, const syntax::SyntaxDict& dict);

}  // namespace tovrin::interpret
