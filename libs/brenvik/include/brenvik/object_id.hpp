#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace brenvik {

// The identity of an indirect object: its number and generation, ordered by
// number, then generation.
struct ObjectId {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;

  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

// Keyed with the process's hash key, so that ids taken from a file cannot
// be chosen to collide.
struct ObjectIdHash {
  std::size_t operator()(ObjectId id) const;
};

// The visited set of walks and the set of objects being loaded.
using ObjectIdSet = std::unordered_set<ObjectId, ObjectIdHash>;

// Inserts the id; true when it was already present (the set is unchanged).
bool model_id_set_insert(ObjectIdSet& set, ObjectId id);
bool model_id_set_contains(const ObjectIdSet& set, ObjectId id);

}  // namespace brenvik
