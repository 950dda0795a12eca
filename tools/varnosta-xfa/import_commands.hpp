#pragma once

#include "xfa_commands.hpp"

#include "pdf/document.hpp"

#include <cstdint>
#include <span>
#include <string_view>

// The commands of varnosta-xfa that fill the XFA data from outside: an XML
// data file and an image field's picture.
namespace varnosta::xfa_tool {

// Imports the data file's bytes (UTF-8 or UTF-16) into the datasets packet:
// "elements N" and "packet NUM GEN" on stdout, the writer's warnings on
// stderr. Refused with the import's sentence.
Listing import_listing(pdf::CosDocument& document, std::span<const std::uint8_t> data);
// Sets the picture of the data node at the SOM text `path`: "packet NUM
// GEN" on stdout and the writer's warnings on stderr; refused when the
// picture is refused or nothing was written.
Listing picture_listing(pdf::CosDocument& document, std::string_view path, std::string_view content_type,
                        std::span<const std::uint8_t> image);

}  // namespace varnosta::xfa_tool
