#pragma once

#include "base/siphash.hpp"
#include "pdf/document.hpp"
#include "xfa/xml.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

// The loaders that tell what an XFA form carries: its data, and the link
// between the PDF fields the static form wrote and the XFA fields they
// stand for. (`is_dynamic_xfa_form` is in xfa_kind.hpp.)
namespace varnosta::xfa {

// The parsed datasets packet; nothing when the packets cannot be read, hold
// no datasets packet, or it does not parse.
std::optional<XfaDataNode> read_xfa_datasets(const pdf::CosDocument& document);

// SOM path (a field's VNSom text) to the field's full name (the T values of
// it and its ancestors joined with "."). Fields without T or VNSom are left
// out; a later field of the same path wins.
using FieldSomMap = std::unordered_map<std::string, std::string, base::SipHasher>;

inline constexpr std::uint64_t som_map_visit_limit = 1'048'576;
inline constexpr std::uint64_t som_map_entry_limit = 100'000;
inline constexpr std::uint64_t som_map_depth_limit = 64;

// Walks the AcroForm's Fields and their Kids (references only, at most 64
// deep, each object once at its smallest depth); past 1,048,576 visited
// elements or 100,000 entries the walk stops with what it has.
FieldSomMap read_field_som_map(const pdf::CosDocument& document);

}  // namespace varnosta::xfa
