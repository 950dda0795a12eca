#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <string_view>

// Small readers over objects that engine parts share.
namespace varnosta::pdf {

// The key's value as an owned dictionary: followed through references, a
// stream giving its dictionary. Empty when the key is missing, the value is
// null, of another kind or a reference to a missing object. Never fails.
CosDictionary read_resolved_dict_entry(const CosDocument& document, const CosDictionary& dict,
                                       std::string_view key);

}  // namespace varnosta::pdf
