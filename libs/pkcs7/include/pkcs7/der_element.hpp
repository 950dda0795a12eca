#pragma once

#include "pkcs7/der_error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reading ASN.1 elements in DER, and in the BER forms that signers write
// (indefinite lengths, OCTET STRINGs in segments). The reader knows no ASN.1
// type: callers walk elements by tag and position. Elements are views into
// the caller's bytes; nothing is copied but child lists and joined strings.
namespace varnosta::pkcs7 {

using Bytes = std::span<const std::uint8_t>;

// The deepest nesting of indefinite-length elements inside one another that
// one read accepts: depths 0 to 47, so 48 of them. Bounds the recursion of
// the end-of-contents scan on hostile input.
inline constexpr unsigned max_indefinite_depth = 47;
// Constructed OCTET STRINGs nest at most this many levels, the outermost
// counting as the first.
inline constexpr unsigned max_octet_string_levels = 16;

// One element as read.
struct DerElement {
  // The bytes after the identifier and length octets (for an indefinite
  // length, without the two end-of-contents octets).
  Bytes contents;
  // The whole element as it stands in the input, end-of-contents included.
  Bytes encoding;
  // The identifier octet as it stands: class bits, the constructed bit 0x20
  // and the tag number together.
  std::uint8_t tag = 0;
  // Read with indefinite lengths allowed; passed on to the children and to
  // the element inside an explicit tag.
  bool lenient = false;

  bool constructed() const { return (tag & 0x20) != 0; }
  bool indefinite() const { return encoding.size() >= 2 && encoding[1] == 0x80; }
};

// An element and the bytes that follow it.
struct DerRead {
  DerElement element;
  Bytes rest;
};

// The first element of the input. Public callers pass depth 0.
std::expected<DerRead, DerError> read_der_element(Bytes input, bool allow_indefinite, unsigned depth);

// The single element that makes up the whole input.
std::expected<DerElement, DerError> read_der_exact(Bytes input, bool allow_indefinite);

// The element's contents read as consecutive elements, each with indefinite
// lengths allowed exactly when the element is lenient. The element is not
// checked to be constructed.
std::expected<std::vector<DerElement>, DerError> read_der_children(const DerElement& element);

// An INTEGER that is not negative and fits in 64 bits.
std::expected<std::uint64_t, DerError> read_small_integer(const DerElement& element);

// The octets of an OCTET STRING: borrowed from the input when primitive,
// joined into a buffer of its own when constructed.
class OctetString {
 public:
  explicit OctetString(Bytes borrowed) : borrowed_(borrowed) {}
  explicit OctetString(std::vector<std::uint8_t> joined) : joined_(std::move(joined)), is_joined_(true) {}

  Bytes bytes() const { return is_joined_ ? Bytes(joined_) : borrowed_; }
  bool joined() const { return is_joined_; }

 private:
  Bytes borrowed_;
  std::vector<std::uint8_t> joined_;
  bool is_joined_ = false;
};

// A primitive OCTET STRING (tag 0x04), or on a lenient element a
// constructed one (0x24) whose segments are joined. `context` names the
// structure being read in the messages.
std::expected<OctetString, DerError> read_octet_string(const DerElement& element, std::string_view context);

// Characters start to end of a time text as an unsigned decimal number (a
// leading plus sign is accepted); malformed "time" otherwise.
std::expected<std::uint32_t, DerError> parse_time_field(std::string_view text, std::size_t start,
                                                        std::size_t end);

// "0x30": a tag as the messages show it, two lower-case hexadecimal digits.
std::string tag_text(std::uint8_t tag);

}  // namespace varnosta::pkcs7
