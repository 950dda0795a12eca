#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

// The commands of varnosta-sign, each giving the text to print or the
// message of a failure.
namespace sign_tool {

// DER or PEM: the bytes of the first PEM block when the input is PEM text,
// else the input itself.
std::expected<std::vector<std::uint8_t>, std::string> der_or_pem(std::span<const std::uint8_t> input);

// The element tree of the first element, laid out as `openssl asn1parse -i`
// lays it out: offset, depth, header length, length ("inf" for an
// indefinite one), cons or prim, the tag's name indented by the depth, and
// the value of integers, identifiers (dotted), times and strings.
std::expected<std::string, std::string> der_tree(std::span<const std::uint8_t> der, bool strict);

// The fields of a certificate as JSON.
std::expected<std::string, std::string> certificate_json(std::span<const std::uint8_t> der);

// What the SignedData reader makes of a CMS blob, as JSON.
std::expected<std::string, std::string> cms_json(std::span<const std::uint8_t> der);

// Whether the signer's signature verifies over the content (the
// encapsulated content when the blob carries it, else `content`), with the
// message-digest check and the notices, as JSON; `verified` is the whole answer.
struct CmsVerification {
  std::string json;
  bool verified = false;
};
std::expected<CmsVerification, std::string> verify_cms(std::span<const std::uint8_t> der,
                                                       const std::vector<std::uint8_t>* content);

}  // namespace sign_tool
