#pragma once

#include "pkcs7/der_element.hpp"
#include "sign/der_time.hpp"
#include "sign/sign_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

// The validation side of the element reader: its errors as SignError, tag
// checks, optional elements, bit strings and times.
namespace varnosta::sign {

using pkcs7::Bytes;
using pkcs7::DerElement;
using pkcs7::DerRead;

// The whole input as one element with indefinite lengths refused: where
// certificates, extension values and keys start.
std::expected<DerElement, SignError> read_der_strict(Bytes input);

// The single element inside an explicit tag or an OCTET STRING wrapper,
// indefinite lengths allowed exactly when the element is lenient.
std::expected<DerElement, SignError> read_explicit_inner(const DerElement& element);

// The element when its tag is `tag`; else malformed
// "CONTEXT: expected tag 0x02, found 0x30".
std::expected<DerElement, SignError> expect_tag(const DerElement& element, std::uint8_t tag,
                                                std::string_view context);

// The first element of the input, indefinite lengths refused.
std::expected<DerRead, SignError> read_element(Bytes input);
std::expected<std::vector<DerElement>, SignError> read_children(const DerElement& element);
std::expected<std::uint64_t, SignError> read_small_int(const DerElement& element);

// The optional forms: absent when the element is absent or cannot be read.
std::optional<DerElement> optional_explicit_inner(const DerElement* element);
std::optional<std::uint64_t> optional_small_integer(const DerElement* element);

// The bits of a BIT STRING without unused bits, after its unused-bit octet.
std::expected<Bytes, SignError> read_bit_string_bytes(const DerElement& element);

// A UTCTime (years 1950 to 2049) or GeneralizedTime, which must be in UTC.
std::expected<DerTime, SignError> read_der_time(const DerElement& element);

}  // namespace varnosta::sign
