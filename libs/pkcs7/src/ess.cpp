/*
 * Walks an attribute value from the outer SEQUENCE through the certs list to its first identifier,
 * then takes that identifier's parts in order with a moving index. The elements and the hash in
 * the result point into the value passed in, which must stay alive as long as they are used.
 */
#include "pkcs7/ess.hpp"

#include <string>

namespace varnosta::pkcs7 {
namespace {

std::unexpected<DerError> malformed(const char* message) {
  return std::unexpected(DerError::malformed(message));
}

}  // namespace

bool has_shortest_length(const DerElement& element) {
  if (element.indefinite()) return false;
  const std::size_t length = element.contents.size();
  std::size_t header = 2;
  if (length >= 0x80) {
    // Adds one header octet for each octet of the length. A content of 32 octets must be encoded
    // in 34; written as 81 20 it takes 35 and is refused.
    for (std::size_t rest = length; rest != 0; rest >>= 8) ++header;
  }
  return element.encoding.size() == header + length;
}

std::expected<EssCertId, DerError> read_first_ess_cert_id(Bytes value, bool v2, bool shortest) {
  // The children of a constructed element, each checked as asked.
  const auto children = [&](const DerElement& element) -> std::optional<std::vector<DerElement>> {
    auto read = read_der_children(element);
    if (!read) return std::nullopt;
    if (shortest) {
      for (const DerElement& child : *read) {
        if (!has_shortest_length(child)) return std::nullopt;
      }
    }
    return std::move(*read);
  };
  // Reading strictly here makes the element not lenient, and its children inherit that, so
  // indefinite lengths are refused at every level read below.
  auto whole = read_der_exact(value, false);
  if (!whole || whole->tag != 0x30 || (shortest && !has_shortest_length(*whole))) {
    return malformed("the signing certificate is not one SEQUENCE");
  }
  const auto fields = children(*whole);
  if (!fields || fields->empty() || (*fields)[0].tag != 0x30)
    return malformed("the signing certificate has no certs");
  const auto ids = children((*fields)[0]);
  if (!ids || ids->empty() || (*ids)[0].tag != 0x30) {
    return malformed("the signing certificate lists no certificate");
  }
  const auto parts = children((*ids)[0]);
  if (!parts) return malformed("the certificate identifier is not DER");
  EssCertId id;
  std::size_t at = 0;
  // For v1 a leading SEQUENCE is not skipped and then fails the hash's tag check.
  if (v2 && at < parts->size() && (*parts)[at].tag == 0x30) {
    const auto algorithm = children((*parts)[at]);
    if (!algorithm || algorithm->empty() || (*algorithm)[0].tag != 0x06 ||
        (*algorithm)[0].contents.empty()) {
      return malformed("the certificate hash algorithm is unreadable");
    }
    id.hash_algorithm = (*algorithm)[0];
    ++at;
  }
  if (at >= parts->size() || (*parts)[at].tag != 0x04) {
    return malformed("the certificate hash is not an OCTET STRING");
  }
  id.hash = (*parts)[at].contents;
  ++at;
  if (at >= parts->size()) return id;
  const auto issuer_serial = children((*parts)[at]);
  // The size is tested before the two elements are indexed. Parts after this one are not looked
  // at.
  if ((*parts)[at].tag != 0x30 || !issuer_serial || issuer_serial->size() < 2 ||
      (*issuer_serial)[0].tag != 0x30 || (*issuer_serial)[1].tag != 0x02) {
    return malformed("the certificate identifier's issuer and serial are unreadable");
  }
  id.issuer_serial = EssCertId::IssuerSerial{(*issuer_serial)[0], (*issuer_serial)[1]};
  return id;
}

}  // namespace varnosta::pkcs7
