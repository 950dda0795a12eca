/*
 * Decides whether an optional-content membership hides its content for a given set of hidden
 * groups, and collects the hidden groups that must stay because visible content names them. A
 * query enters through is_optional_content_hidden, which answers from a cache in the removal
 * context where it can. Otherwise the membership is evaluated, and a visible result adds the
 * groups it names to the kept set, which these functions only ever extend.
 */
#include "content/optional_content.hpp"
#include "redact/interp.hpp"

#include <set>

namespace varnosta::redact {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

void keep_named_hidden_groups(const pdf::CosDocument& document, const ObjectIdSet& hidden_groups,
                              const CosObject& membership, ObjectIdSet& kept_groups) {
  const content::GroupIsOff off = [&hidden_groups](const CosObjectId& id) { return hidden_groups.contains(id); };
  // The membership may be a group itself and not a membership dictionary, in which case its own
  // reference is what has to be kept.
  if (const CosObjectId* ref = membership.as_reference(); ref != nullptr && off(*ref)) kept_groups.insert(*ref);
  pdf::SharedObject resolved = pdf::resolve_object(document, membership);
  const CosDictionary* dict = resolved->dictionary_or_stream_dict();
  if (dict == nullptr || !content::is_membership_dictionary(document, *dict)) return;
  for (const auto& id : content::optional_content_group_list(document, dict->get("OCGs"))) {
    if (off(id)) kept_groups.insert(id);
  }
  if (const CosObject* ve = dict->get("VE")) {
    std::set<CosObjectId> named;
    if (content::hidden_groups_named(document, off, *ve, named)) {
      for (const auto& id : named) kept_groups.insert(id);
    } else {
      // Without a complete answer from the expression, every hidden group is kept.
      for (const auto& id : hidden_groups) kept_groups.insert(id);
    }
  }
}

bool optional_content_membership_hides(const pdf::CosDocument& document, const ObjectIdSet& hidden_groups,
                                       const CosObject& membership, ObjectIdSet& kept_groups) {
  const content::GroupIsOff off = [&hidden_groups](const CosObjectId& id) { return hidden_groups.contains(id); };
  const bool hidden = content::optional_content_hides(document, off, membership);
  // A membership that shows its content while naming groups that are off
  // keeps those groups in the document.
  if (!hidden) keep_named_hidden_groups(document, hidden_groups, membership, kept_groups);
  return hidden;
}

bool is_optional_content_hidden(RemovalContext& context, const pdf::CosDocument& document,
                                const CosObject& membership) {
  if (!context.hidden_layers) return false;
  const CosObjectId* ref = membership.as_reference();
  if (ref != nullptr) {
    // A hit skips the collecting of kept groups, which the first evaluation of this reference has
    // already done.
    if (auto it = context.optional_content_cache.find(*ref); it != context.optional_content_cache.end()) {
      return it->second;
    }
  }
  const bool hidden =
      optional_content_membership_hides(document, context.hidden_groups, membership, context.kept_hidden_groups);
  // A direct membership has no id to cache under and is evaluated on every call.
  if (ref != nullptr) context.optional_content_cache[*ref] = hidden;
  return hidden;
}

}  // namespace varnosta::redact
