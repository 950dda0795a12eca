#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "sign/changes.hpp"

#include <span>
#include <string>
#include <vector>

// What the change analysis asks about fields beyond their objects: which
// locked fields changed their value or look, and whether a widget's
// appearance paints anything.
namespace varnosta::sign::detail {

// The dictionary of an object, or of a stream; none for anything else.
inline const pdf::CosDictionary* dict_of(const pdf::SharedObject& object) {
  return object ? object->dictionary_or_stream_dict() : nullptr;
}

// Nodes of the signed form walked, array elements read, and objects
// compared when looking for changed locked fields. A walk or comparison
// cut short by them counts the field as changed: what was not compared is
// not known to be unchanged.
inline constexpr std::size_t lock_walk_node_budget = 20'000;
inline constexpr std::size_t lock_walk_entry_budget = 100'000;
inline constexpr std::size_t lock_comparison_budget = 200'000;

// The fully qualified names, in form order, of the fields that the locks
// cover in the signed revision and whose value (V), appearance (AP, AS) or
// widgets differ in the current document, or that are gone from it.
// Signature fields are left to the signature rules.
std::vector<std::string> changed_locked_fields(const pdf::CosDocument& current, const pdf::CosDocument& signed_revision,
                                               std::span<const FieldLock> locks);

// Whether one of the widget's appearances (AP N, R or D, each a stream or a
// dictionary of state streams) holds an operator that paints: text, a path
// painted, an image or form, a shading. An appearance that cannot be read
// counts as painting.
bool appearance_draws(const pdf::CosDocument& document, const pdf::CosDictionary& widget);

}  // namespace varnosta::sign::detail
