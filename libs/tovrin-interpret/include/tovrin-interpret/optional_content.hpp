#pragma once

#include "tovrin-syntax/syntax_context.hpp"
#include "tovrin-syntax/syntax_object.hpp"

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

// Optional content while content runs: the visibility stack that marked
// content and XObjects push, over the hidden and known groups of the
// document's configuration.
namespace tovrin::interpret {

struct InterpOptionalContent {
  // The top entry says whether the running content is visible; an empty
  // stack is visible.
  std::vector<bool> visibility;
  std::unordered_set<syntax::ObjectId, syntax::ObjectIdHash> hidden;
  std::unordered_set<syntax::ObjectId, syntax::ObjectIdHash> known;

  bool visible() const { return visibility.empty() || visibility.back(); }
};

InterpOptionalContent empty_optional_content();

enum class OcSet : std::uint8_t { Hidden, Known };
bool oc_set_contains(const InterpOptionalContent& state, OcSet set, syntax::ObjectId id);

// Pushes a copy of the top entry (true on an empty stack): BMC, and BDC
// without an optional-content check.
void push_oc_inherited(InterpOptionalContent& state);
// A membership dictionary ("Type" "OCMD") or else a group found under
// `id`: pushes (parent) and (its visibility).
void push_oc_for_property(InterpOptionalContent& state, const std::optional<syntax::SyntaxDict>& properties,
                          syntax::ObjectId id);
// A membership dictionary: "VE" when it evaluates, else "OCGs" under the
// policy "P" (AnyOn when missing or unknown); and-ed with the parent.
void read_optional_content_membership(InterpOptionalContent& state, const syntax::SyntaxDict& membership);
// A visibility expression: none when invalid (deeper than 32, an unknown
// operator or operand count, a reference that is no known group, any
// other element).
std::optional<bool> evaluate_visibility_expression(const InterpOptionalContent& state,
                                                   const syntax::SyntaxArray& expression, std::uint32_t depth);
// EMC, and the end of an XObject's optional content: one entry, nothing on
// an empty stack.
void pop_oc(InterpOptionalContent& state);

}  // namespace tovrin::interpret
