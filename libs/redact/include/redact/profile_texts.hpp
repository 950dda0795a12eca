#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnosta::redact {

// The texts an ICC profile carries for a person to read, as a byte search
// finds them: each run of printable ASCII (the description, copyright and
// text tags, a maker's own tags) and each run of UTF-16BE letters of
// Latin-1 (the localised records of mluc tags, the Unicode description),
// in UTF-8. The profile's curves and tables, read as text, say nothing.
std::vector<std::string> icc_profile_texts(std::span<const std::uint8_t> profile);

}  // namespace varnosta::redact
