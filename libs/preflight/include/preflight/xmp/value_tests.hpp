#pragma once

#include "preflight/xmp/namespace_scope.hpp"
#include "preflight/xmp/xmp_value_type.hpp"

#include <cstdint>
#include <string_view>

// Whether what an XMP packet writes for a property fits the property's
// value type, in every RDF form the checks accept.
namespace varnosta::preflight::xmp {

// Element value tests entered deeper than this answer no.
inline constexpr std::uint32_t max_value_depth = 32;

bool xmp_text_matches_type(const XmpValueType& type, std::string_view text);
bool xmp_element_matches_type(const XmpValueType& type, const xml::XmlElement& element,
                              const NamespaceScope& scope, std::uint32_t depth);
// False when a member of the node names a predefined property whose value
// fails that property's type.
bool known_properties_valid(const xml::XmlElement& node, const NamespaceScope& scope,
                            std::uint32_t depth);

}  // namespace varnosta::preflight::xmp
