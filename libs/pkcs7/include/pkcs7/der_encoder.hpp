#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The DER encoders that rebuild exact byte strings (a DigestInfo, an
// RSAPublicKey, an object identifier). They cannot fail.
namespace varnosta::pkcs7 {

// The identifier octet, the length in its shortest form and the contents.
std::vector<std::uint8_t> encode_der_element(std::uint8_t tag, std::span<const std::uint8_t> contents);

// A SEQUENCE over the concatenation of already encoded items.
std::vector<std::uint8_t> encode_der_sequence(std::span<const std::vector<std::uint8_t>> items);

// An INTEGER from unsigned big-endian bytes: leading zeros dropped, 00 for
// an empty or zero value, a 00 in front of a first octet with its top bit set.
std::vector<std::uint8_t> encode_der_unsigned_integer(std::span<const std::uint8_t> bytes);

}  // namespace varnosta::pkcs7
