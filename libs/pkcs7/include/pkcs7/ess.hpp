#pragma once

#include "pkcs7/der_element.hpp"
#include "pkcs7/der_error.hpp"

#include <expected>
#include <optional>

// The ESS signing-certificate attributes (RFC 2634 SigningCertificate, RFC
// 5035 SigningCertificateV2), which name the signer's certificate inside
// the signed attributes: what the signature check compares with the
// certificate whose key verified, and what the token compares with the
// certificate it signs with.
namespace varnosta::pkcs7 {

// The first ESSCertID (or ESSCertIDv2) of an attribute value.
struct EssCertId {
  // A v2 identifier's hashAlgorithm, when it names one: the OBJECT
  // IDENTIFIER element (SHA-256 is meant without it; SHA-1 for a v1).
  std::optional<DerElement> hash_algorithm;
  // The certificate's hash.
  Bytes hash;
  // The IssuerSerial that may follow: its issuer GeneralNames and serial
  // INTEGER elements.
  struct IssuerSerial {
    DerElement issuer;
    DerElement serial;
  };
  std::optional<IssuerSerial> issuer_serial;
};

// `value` is the attribute's value, one DER SEQUENCE; its certs must list at
// least one identifier. When `shortest` is set, every element read must
// give its length in the shortest form, as DER demands.
std::expected<EssCertId, DerError> read_first_ess_cert_id(Bytes value, bool v2,
                                                          bool shortest = false);

// Whether the element's length is written in the shortest definite form.
bool has_shortest_length(const DerElement& element);

}  // namespace varnosta::pkcs7
