/*
 * Encodes small DER values from the inside out. The helpers return finished elements as byte
 * vectors, so calls nest and the inner contents exist before the outer length is worked out. Tag
 * and contents meet in tlv, which leaves the length to the PKCS #7 encoder, while cat joins
 * siblings in the order given.
 */
#pragma once

// Small DER structures written in tests, from their parts.
#include "pkcs7/der_encoder.hpp"
#include "sign/oid.hpp"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace sign_testing {

using Octets = std::vector<std::uint8_t>;

inline Octets tlv(std::uint8_t tag, const Octets& contents) {
  return varnosta::pkcs7::encode_der_element(tag, contents);
}

inline Octets cat(std::initializer_list<Octets> parts) {
  Octets out;
  for (const Octets& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Octets seq(std::initializer_list<Octets> items) { return tlv(0x30, cat(items)); }
inline Octets set(std::initializer_list<Octets> items) { return tlv(0x31, cat(items)); }
// 0xA0 is the context-specific class with the constructed bit, so number 1 gives tag 0xA1. Numbers
// must stay below 31, which marks the multi-byte tag form.
inline Octets explicit_tag(std::uint8_t number, std::initializer_list<Octets> items) {
  return tlv(static_cast<std::uint8_t>(0xA0 | number), cat(items));
}
inline Octets oid(std::string_view dotted) { return varnosta::sign::encode_oid(dotted); }
inline Octets octets(const Octets& bytes) { return tlv(0x04, bytes); }
// The bytes are the two's complement contents as they stand: 128 has to be passed as 00 80,
// because 80 alone reads as -128.
inline Octets integer(const Octets& bytes) { return tlv(0x02, bytes); }
inline Octets null() { return {0x05, 0x00}; }
inline Octets utf8(std::string_view text) { return tlv(0x0C, Octets(text.begin(), text.end())); }
inline Octets bits(const Octets& bytes) {
  // The first contents octet of a BIT STRING counts the unused bits of the last byte; zero means
  // whole bytes.
  Octets contents{0x00};
  contents.insert(contents.end(), bytes.begin(), bytes.end());
  return tlv(0x03, contents);
}
inline Octets utc_time(std::string_view text) { return tlv(0x17, Octets(text.begin(), text.end())); }
inline Octets bytes_of(std::string_view text) { return Octets(text.begin(), text.end()); }

// A Name of (type, UTF8String value) attributes, one per RDN.
inline Octets name(std::initializer_list<std::pair<std::string_view, std::string_view>> attributes) {
  Octets rdns;
  for (const auto& [type, value] : attributes) {
    const Octets rdn = set({seq({oid(type), utf8(value)})});
    rdns.insert(rdns.end(), rdn.begin(), rdn.end());
  }
  return tlv(0x30, rdns);
}

// An extension: identifier, critical flag (none leaves the BOOLEAN out)
// and the value's DER.
inline Octets extension(std::string_view type, std::optional<Octets> critical, const Octets& value) {
  // The caller supplies the raw contents of the BOOLEAN, FF being TRUE in DER, so other encodings
  // can be written too.
  if (critical) return seq({oid(type), tlv(0x01, *critical), octets(value)});
  return seq({oid(type), octets(value)});
}

}  // namespace sign_testing
