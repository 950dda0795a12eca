/*
 * Looks up a dictionary entry, resolves it through the document and returns a copy, or an empty
 * dictionary when the key is absent or resolving yields null.
 */
#include "pdf/object_helpers.hpp"

namespace varnosta::pdf {

CosDictionary read_resolved_dict_entry(const CosDocument& document, const CosDictionary& dict,
                                       std::string_view key) {
  if (!dict_find(dict, key)) return {};
  SharedObject holder;
  const CosDictionary* found = resolve_to_dictionary(document, dict.get(key), holder);
  return found != nullptr ? *found : CosDictionary{};
}

}  // namespace varnosta::pdf
