#include "content/optional_content.hpp"
#include "redact/interp.hpp"

#include <set>

namespace varnosta::redact {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

bool is_optional_content_hidden(RemovalContext& context, const pdf::CosDocument& document,
                                const CosObject& membership) {
  if (!context.hidden_layers) return false;
  const CosObjectId* ref = membership.as_reference();
  if (ref != nullptr) {
    if (auto it = context.optional_content_cache.find(*ref); it != context.optional_content_cache.end()) {
      return it->second;
    }
  }
  const content::GroupIsOff off = [&context](const CosObjectId& id) { return context.hidden_groups.contains(id); };
  const bool hidden = content::optional_content_hides(document, off, membership);
  if (!hidden) {
    // A membership that shows its content while naming groups that are off
    // keeps those groups in the document.
    pdf::SharedObject resolved = pdf::resolve_object(document, membership);
    const CosDictionary* dict = resolved->dictionary_or_stream_dict();
    if (dict != nullptr && content::is_membership_dictionary(document, *dict)) {
      for (const auto& id : content::optional_content_group_list(document, dict->get("OCGs"))) {
        if (off(id)) context.kept_hidden_groups.insert(id);
      }
      if (const CosObject* ve = dict->get("VE")) {
        std::set<CosObjectId> named;
        if (content::hidden_groups_named(document, off, *ve, named)) {
          for (const auto& id : named) context.kept_hidden_groups.insert(id);
        } else {
          for (const auto& id : context.hidden_groups) context.kept_hidden_groups.insert(id);
        }
      }
    }
  }
  if (ref != nullptr) context.optional_content_cache[*ref] = hidden;
  return hidden;
}

}  // namespace varnosta::redact
