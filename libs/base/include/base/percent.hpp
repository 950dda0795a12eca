#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Percent-encoding (RFC 3986, the URL Standard): "%" and two hex digits
// stand for one byte.
namespace base {

// Whether "+" stands for a space, as in a form's query
// (application/x-www-form-urlencoded), or for itself, as anywhere else in
// an address.
enum class PercentPlus : std::uint8_t { Keep, Space };

// The bytes the text stands for: each "%" with two hex digits becomes its
// byte, whatever the bytes make; a "%" without them stays as written.
std::string percent_decode(std::string_view text, PercentPlus plus = PercentPlus::Keep);

// The text a browser shows for the address: runs of escapes whose bytes
// are well-formed UTF-8 become their characters; an escape whose byte
// starts no well-formed character stays as written ("%FF" is shown as
// "%FF"), and so does every other byte.
std::string percent_decode_utf8(std::string_view text);

}  // namespace base
