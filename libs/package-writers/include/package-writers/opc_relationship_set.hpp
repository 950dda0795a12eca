#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/siphash.hpp"

namespace varnosta::packages {

// One relationship of a relationship part.
struct OpcRelationship {
  std::string id;
  std::string type;    // the full relationship type
  std::string target;  // as the relationship part states it
  bool external = false;  // written with TargetMode="External"

  friend bool operator==(const OpcRelationship&, const OpcRelationship&) = default;
};

// The relationships of one source part. Callers may append records to
// `relationships` directly (with Ids of their own); opc_add_relationship
// numbers after them and finds again only what it added itself.
class OpcRelationshipSet {
 public:
  std::vector<OpcRelationship> relationships;

 private:
  friend std::string opc_add_relationship(OpcRelationshipSet& set, std::string_view type,
                                          std::string_view target);
  // (expanded type, target, internal) → Id, keyed by a keyed hash: targets
  // may come from a document.
  std::unordered_map<std::string, std::string, base::SipHasher> index_{
      0, base::SipHasher{base::random_sip_key()}};
};

// Adds an internal relationship and returns its Id ("rId" and the number of
// records then in the list), or the Id of the identical one added before. A
// type that does not begin with "http" is a short name in the office
// document relationships namespace ("officeDocument", "image", ...).
std::string opc_add_relationship(OpcRelationshipSet& set, std::string_view type,
                                 std::string_view target);

// The XML of a relationship part holding these relationships.
std::string write_relationships_part(std::span<const OpcRelationship> relationships);

}  // namespace varnosta::packages
