/*
 * Reads a CMS SignedData into its content, certificates, first signer and carried revocation data,
 * then finds the certificate that belongs to that signer. Everything starts from read_signed_data:
 * the lookups work on its result, and the last three functions call it on raw bytes themselves.
 * More than one certificate can match the signer's identifier, so candidates are ordered by the
 * signed attributes and can be tried in turn. The pointers that the lookups give out refer into
 * the SignedData, which must outlive them and stay unchanged.
 */
#include "sign/signed_data.hpp"

#include "cms_error.hpp"
#include "sign/der_reader.hpp"
#include "sign/known_oids.hpp"

#include <algorithm>

namespace varnosta::sign {
namespace {

using pkcs7::Bytes;
using pkcs7::DerElement;

// Keeps at least one byte, so a serial number of zero written as 00 00 becomes 00 and not an empty
// view. 00 05 and 05 compare equal.
Bytes without_leading_zeros(Bytes bytes) {
  std::size_t first = 0;
  while (first + 1 < bytes.size() && bytes[first] == 0) ++first;
  return bytes.subspan(first);
}

bool matches(const SignerIdentifier& id, const X509Certificate& certificate) {
  if (const auto* key = std::get_if<SubjectKeyIdentifier>(&id)) {
    // A certificate without a subject key identifier cannot match by key; issuer and serial number
    // are not tried instead.
    return certificate.subject_key_id && std::ranges::equal(certificate.subject_key_id->bytes(), key->key_id);
  }
  const auto& serial = std::get<IssuerAndSerialNumber>(id);
  return names_match(serial.issuer, certificate.issuer) &&
         std::ranges::equal(without_leading_zeros(certificate.serial.bytes()), without_leading_zeros(serial.serial));
}

// The same, for a certificate that does not read: its issuer's encoding
// byte for byte, or as names compare when it reads as a Name.
bool matches(const SignerIdentifier& id, const CertificateIdentity& identity) {
  if (const auto* key = std::get_if<SubjectKeyIdentifier>(&id)) {
    return identity.subject_key_id && std::ranges::equal(*identity.subject_key_id, key->key_id);
  }
  const auto& serial = std::get<IssuerAndSerialNumber>(id);
  if (!std::ranges::equal(without_leading_zeros(identity.serial),
                          without_leading_zeros(serial.serial)))
    return false;
  // Equal bytes settle it without parsing, so an issuer that does not read as a Name can still
  // match.
  if (std::ranges::equal(serial.issuer, identity.issuer)) return true;
  const auto issuer = read_der_strict(identity.issuer);
  if (!issuer) return false;
  const auto name = parse_name(*issuer);
  return name && names_match(serial.issuer, *name);
}

std::vector<std::uint8_t> copy(Bytes bytes) { return {bytes.begin(), bytes.end()}; }

// The crls field's RevocationInfoChoices: a CertificateList, or an
// OtherRevocationInfoFormat ([1]) holding an OCSP response. Other choices,
// and a field that does not read, add nothing: the field is not signed, and
// the revocation checks verify whatever it holds.
void read_revocation_choices(const DerElement& field, CarriedRevocation& out) {
  // Failures here are dropped, not returned, so a bad field does not stop the rest of the
  // SignedData from being read.
  auto choices = read_children(field);
  if (!choices) return;
  for (const DerElement& choice : *choices) {
    if (choice.tag == 0x30) {
      out.crls.push_back(copy(choice.encoding));
      continue;
    }
    if (choice.tag != 0xA1) continue;
    auto other = read_children(choice);
    if (!other || other->size() != 2 || (*other)[1].tag != 0x30) continue;
    auto format = read_oid((*other)[0]);
    if (format && *format == oids::ri_ocsp_response)
      out.ocsps.push_back(copy((*other)[1].encoding));
  }
}

}  // namespace

std::expected<SignedData, SignError> read_signed_data(Bytes bytes) {
  auto read = pkcs7::read_der_element(bytes, true, 0);
  if (!read) return std::unexpected(SignError::from_der(std::move(read.error())));
  const DerElement& info = read->element;
  SignedData result;
  // A second byte of 80 is the indefinite length, which BER allows and DER does not. Only the
  // outermost element is examined.
  if (info.encoding.size() >= 2 && info.encoding[1] == 0x80) result.notices.push_back(notices::ber_encoded);
  if (auto tagged = expect_tag(info, 0x30, "ContentInfo"); !tagged) return std::unexpected(std::move(tagged.error()));
  auto parts = read_children(info);
  if (!parts) return std::unexpected(std::move(parts.error()));
  if (parts->size() != 2) return cms_error("ContentInfo");
  auto type = read_oid((*parts)[0]);
  if (!type) return std::unexpected(std::move(type.error()));
  if (*type != oids::signed_data) return cms_error("not SignedData");
  if (auto tagged = expect_tag((*parts)[1], 0xA0, "content"); !tagged) {
    return std::unexpected(std::move(tagged.error()));
  }
  auto inner = read_explicit_inner((*parts)[1]);
  if (!inner) return std::unexpected(std::move(inner.error()));
  auto fields = read_children(*inner);
  if (!fields) return std::unexpected(std::move(fields.error()));
  // The version, the digest algorithms and the encapsulated content come first in fixed order; the
  // loop below starts after them at index 3.
  if (fields->size() < 3) return cms_error("encapContentInfo");
  auto encap = read_children((*fields)[2]);
  if (!encap) return std::unexpected(std::move(encap.error()));
  if (encap->empty()) return cms_error("eContentType");
  auto content_type = read_oid((*encap)[0]);
  if (!content_type) return std::unexpected(std::move(content_type.error()));
  result.content_type = std::move(*content_type);
  // Without this element the content stays unset, as in a detached signature.
  if (encap->size() >= 2 && (*encap)[1].tag == 0xA0) {
    auto content = read_explicit_inner((*encap)[1]);
    if (!content) return std::unexpected(std::move(content.error()));
    // A tag other than 04 is noted, and the octets are joined into one run of bytes.
    if (content->tag != 0x04) result.notices.push_back(notices::segmented_content);
    auto octets = pkcs7::read_octet_string(*content, "eContent");
    if (!octets) return std::unexpected(SignError::from_der(std::move(octets.error())));
    const Bytes joined = octets->bytes();
    result.content = std::vector<std::uint8_t>(joined.begin(), joined.end());
  }
  const DerElement* signer_infos = nullptr;
  // Kept apart because result.revocation is replaced by the signer's own data further down.
  CarriedRevocation unsigned_revocation;
  for (std::size_t i = 3; i < fields->size(); ++i) {
    const DerElement& field = (*fields)[i];
    if (field.tag == 0x31) {
      signer_infos = &field;
    } else if (field.tag == 0xA0) {
      auto certificates = read_children(field);
      if (!certificates) return std::unexpected(std::move(certificates.error()));
      for (const DerElement& certificate : *certificates) {
        if (certificate.tag != 0x30) continue;
        auto parsed = read_certificate(certificate.encoding);
        if (!parsed) {
          // One unreadable certificate does not fail the whole. It is kept with its error so that
          // unread_signer_certificate can tell whether it was the signer's.
          result.unread_certificates.push_back(std::move(parsed.error()));
          continue;
        }
        result.certificates.push_back(std::move(*parsed));
        result.revocation.certificates.push_back(copy(certificate.encoding));
      }
    } else if (field.tag == 0xA1) {
      read_revocation_choices(field, unsigned_revocation);
    }
  }
  if (signer_infos == nullptr) return cms_error("no signerInfos");
  auto signers = read_children(*signer_infos);
  if (!signers) return std::unexpected(std::move(signers.error()));
  if (signers->empty()) return cms_error("no signer");
  // Only the first signer is read; signer_count lets the caller see that there are more.
  auto signer = read_signer_info((*signers)[0]);
  if (!signer) return std::unexpected(std::move(signer.error()));
  result.signer_info = std::move(*signer);
  result.signer_count = signers->size();
  // The CAdES certificate values, as unsigned as the certificates field,
  // after it: the issuers and responders that the evidence needs.
  std::vector<std::vector<std::uint8_t>> carried = std::move(result.revocation.certificates);
  for (const auto& certificate : result.signer_info.certificate_values) {
    auto parsed = read_certificate(certificate);
    if (!parsed) {
      result.unread_certificates.push_back(std::move(parsed.error()));
      continue;
    }
    result.certificates.push_back(std::move(*parsed));
    carried.push_back(certificate);
  }
  result.revocation = result.signer_info.revocation;
  result.revocation.certificates = std::move(carried);
  // The signer's own CRLs and OCSP responses keep their place in front of those from the crls
  // field.
  for (auto& crl : unsigned_revocation.crls) result.revocation.crls.push_back(std::move(crl));
  for (auto& ocsp : unsigned_revocation.ocsps) result.revocation.ocsps.push_back(std::move(ocsp));
  // A signer without a content type attribute passes; one that has it must name the type that was
  // actually encapsulated.
  if (result.signer_info.content_type && *result.signer_info.content_type != result.content_type) {
    return cms_error("the signed content type is not the encapsulated content type");
  }
  return result;
}

namespace {

// The certificates the signer identifier names, those that the
// signing-certificate attributes also name first.
std::vector<const X509Certificate*> named_signers(const SignedData& signed_data) {
  // The certificates are not signed: another one with the same identifier,
  // put before the signer's, must not take its place when the signed
  // signing-certificate attribute names which one it is.
  std::vector<const X509Certificate*> attributed;
  std::vector<const X509Certificate*> others;
  for (const X509Certificate& certificate : signed_data.certificates) {
    if (!matches(signed_data.signer_info.signer_id, certificate)) continue;
    const auto named = signing_certificate_matches(signed_data.signer_info, certificate);
    (named && named->named ? attributed : others).push_back(&certificate);
  }
  // Within each group the order of the SignedData is kept. Certificates that the attributes do not
  // name stay as later candidates and are not dropped.
  attributed.insert(attributed.end(), others.begin(), others.end());
  return attributed;
}

}  // namespace

const X509Certificate* find_signer_certificate(const SignedData& signed_data) {
  const std::vector<const X509Certificate*> named = named_signers(signed_data);
  return named.empty() ? nullptr : named.front();
}

// Tries the candidates in order and returns the first that verifies. If none does, the first
// attempt is returned, so the reported result is that of the preferred certificate; nothing is
// returned only when no certificate matches.
std::optional<NamedSigner> verify_named_signer(const SignedData& signed_data, Bytes content_digest) {
  std::optional<NamedSigner> first;
  for (const X509Certificate* certificate : named_signers(signed_data)) {
    // Each attempt gathers its own notices, so those of a failed candidate do not mix with the one
    // returned.
    NamedSigner attempt{certificate, false, {}};
    attempt.verified = verify_signer_signature(signed_data.signer_info, *certificate, content_digest, attempt.notices);
    if (attempt.verified && *attempt.verified) return attempt;
    if (!first) first = std::move(attempt);
  }
  return first;
}

// Tells whether a certificate that failed to read was the signer's, matching on whichever partial
// reading was kept for it. Null means that none of them can be tied to the signer.
const SignError* unread_signer_certificate(const SignedData& signed_data) {
  for (const UnreadCertificate& unread : signed_data.unread_certificates) {
    if (unread.without_times && matches(signed_data.signer_info.signer_id, *unread.without_times)) {
      return &unread.error;
    }
    if (unread.identity && matches(signed_data.signer_info.signer_id, *unread.identity))
      return &unread.error;
  }
  return nullptr;
}

std::vector<X509Certificate> signed_data_certificates(Bytes bytes) {
  auto read = read_signed_data(bytes);
  // Input that does not read gives an empty list, the same as a SignedData without certificates; a
  // caller that must tell them apart needs read_signed_data.
  if (!read) return {};
  return std::move(read->certificates);
}

CarriedRevocation signed_data_revocation(Bytes bytes) {
  auto read = read_signed_data(bytes);
  if (!read) return {};
  return std::move(read->revocation);
}

std::optional<X509Certificate> signed_data_signer_certificate(Bytes bytes) {
  auto read = read_signed_data(bytes);
  if (!read) return std::nullopt;
  const X509Certificate* found = find_signer_certificate(*read);
  if (found == nullptr) return std::nullopt;
  // Returned as a copy, since found points into the local result that ends with this function.
  return *found;
}

}  // namespace varnosta::sign
