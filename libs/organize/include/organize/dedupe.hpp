#pragma once

#include "base/siphash.hpp"
#include "organize/object_remap.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <span>

// Merging identical objects that a copy created: fonts, images, form
// XObjects, colour spaces and the like that repeat objects already in the
// document, or each other, are folded onto one kept object.
namespace varnosta::organize {

// The most passes one merge makes.
inline constexpr int dedupe_pass_limit = 16;

// Points every reference among `ids` at one kept object per group of equal
// objects and frees the repeats. With `include_existing`, objects outside
// `ids` take part as merge targets (they are never changed or freed).
void dedupe_objects(pdf::CosDocument& document, std::span<const pdf::CosObjectId> ids,
                    bool include_existing);

// The same with the hash key given, so that a check can run one merge
// under two keys; the result does not depend on the key.
void dedupe_objects_with_key(pdf::CosDocument& document, std::span<const pdf::CosObjectId> ids,
                             bool include_existing, const base::SipKey& key);

// The replacement map of one merge: a duplicate to the object it is merged
// onto.
using ReplacementMap = ObjectIdMap;

// The id at the end of the map's chain.
pdf::CosObjectId canonical_object_id(const ReplacementMap& map, pdf::CosObjectId id);

// Equality as the merge sees it: references compared by their canonical
// ids, a reference to a number, string, name or boolean by that value,
// reals by their bit patterns, dictionaries in any key order, streams by
// their stored bytes and dictionaries.
bool objects_equal_canonical(const pdf::CosDocument& document, const ReplacementMap& map,
                             const pdf::CosObject& a, const pdf::CosObject& b);

// Whether a dictionary belongs to one page or one form (annotations,
// fields, other typed dictionaries) and so is never merged as a resource.
bool excluded_from_merging(const pdf::CosDictionary& dict);

}  // namespace varnosta::organize
