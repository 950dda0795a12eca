#pragma once

#include "pkcs7/der_element.hpp"
#include "sign/sign_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Object identifiers, held as their dotted decimal text
// ("1.2.840.113549.1.7.2") and compared as text with the constants of
// known_oids.hpp. An identifier without contents reads as the empty text,
// which matches no constant.
namespace varnosta::sign {

using Oid = std::string;

// The identifier of an OBJECT IDENTIFIER element.
std::expected<Oid, SignError> read_oid(const pkcs7::DerElement& element);

// read_oid, absent when the element is absent or cannot be read.
std::optional<Oid> optional_oid(const pkcs7::DerElement* element);

// The identifiers of every element, in order; absent when any one of them
// cannot be read.
std::optional<std::vector<Oid>> collect_oids(std::span<const pkcs7::DerElement> elements);

// The complete DER encoding of a constant identifier. A constant that is
// not an identifier is a defect of the program, which stops it.
std::vector<std::uint8_t> encode_oid(std::string_view dotted);

}  // namespace varnosta::sign
