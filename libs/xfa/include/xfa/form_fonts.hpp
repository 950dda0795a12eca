#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <string_view>

// The twelve standard fonts the static form draws with, and the usage
// rights a rewritten form can no longer keep.
namespace varnosta::xfa {

// Family class 0 Helvetica, 1 Courier, anything else Times; bold and italic
// bytes are read as set when not 0.
std::string_view standard_font_base_name(std::uint8_t family, std::uint8_t bold, std::uint8_t italic);
// The four-character resource name: Helv, HeBo, HeOb, HeBO, Cour, ... TiBI.
std::string_view standard_font_resource_name(std::uint8_t family, std::uint8_t bold, std::uint8_t italic);
// Type /Font, Subtype /Type1, BaseFont, Encoding /WinAnsiEncoding.
pdf::CosObject standard_font_dict(std::string_view base_font);

// Takes UR3 and UR out of the catalog's Perms (the Perms object rewritten
// in place when it is one, removed when it ends empty); true when anything
// was removed.
bool remove_usage_rights(pdf::CosDocument& document, pdf::CosDictionary& catalog);

}  // namespace varnosta::xfa
