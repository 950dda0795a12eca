/*
 * Hashes byte strings and object ids with SipHash under one shared random key, so hash values and
 * table order can differ between runs and must not be stored.
 */
#include "object/hash_key.hpp"

#include "brenvik/object_id.hpp"

#include <span>

namespace brenvik {

const base::SipKey& model_hash_key() {
  static const base::SipKey key = base::random_sip_key();
  return key;
}

std::uint64_t model_hash_bytes(std::string_view bytes) {
  return base::siphash13(model_hash_key(),
                         std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::size_t ObjectIdHash::operator()(ObjectId id) const {
  // Number then generation, low byte first: 258 and 1 give 02 01 00 00 01 00.
  const std::uint8_t bytes[6] = {
      static_cast<std::uint8_t>(id.number), static_cast<std::uint8_t>(id.number >> 8),
      static_cast<std::uint8_t>(id.number >> 16), static_cast<std::uint8_t>(id.number >> 24),
      static_cast<std::uint8_t>(id.generation), static_cast<std::uint8_t>(id.generation >> 8)};
  return static_cast<std::size_t>(base::siphash13(model_hash_key(), bytes));
}

// Returns true when the id was already there, the reverse of std::set's insert.
bool model_id_set_insert(ObjectIdSet& set, ObjectId id) { return !set.insert(id).second; }

bool model_id_set_contains(const ObjectIdSet& set, ObjectId id) { return set.contains(id); }

}  // namespace brenvik
