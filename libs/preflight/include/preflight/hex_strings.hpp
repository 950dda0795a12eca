#pragma once

#include <cstdint>
#include <span>

// Hexadecimal strings as written: an even number of hexadecimal digits and
// nothing but white space between them (ISO 19005-2, 6.1.6). The parser
// pads an odd string and the writer writes digits in pairs, so this is
// judged on the bytes a file holds.
namespace varnosta::preflight {

// Whether PDF syntax in `bytes` holds a hexadecimal string with an odd
// number of digits, a byte that is neither digit nor white space, or no
// closing ">". Comments, literal strings and names are passed over; with
// `stop_at_inline_data`, the scan ends at the keyword ID that starts an
// inline image's samples.
bool has_malformed_hex_string(std::span<const std::uint8_t> bytes, bool stop_at_inline_data);

}  // namespace varnosta::preflight
