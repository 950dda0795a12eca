/*
 * Turns one CMS SignerInfo into a SignerInfo value and later checks it against a certificate.
 * Reading walks the fields in their encoded order, keeps the signed attributes in the form the
 * signature covers, and gathers timestamps and revocation evidence without judging them. Two
 * separate checks then use the result: signing_certificate_matches compares the certificate with
 * the one the signer named, and verify_signer_signature tests the value itself. Neither calls the
 * other, so a caller that needs both answers must ask for both. Structural errors end the reading,
 * while unreadable attribute types are passed over.
 */
#include "sign/signer_info.hpp"

#include "pkcs7/der_encoder.hpp"
#include "pkcs7/ess.hpp"
#include "cms_error.hpp"
#include "sign/der_reader.hpp"
#include "sign/known_oids.hpp"
#include "sign/oid.hpp"
#include "sign/x509_certificate.hpp"

#include <algorithm>
#include <array>

namespace varnosta::sign {
namespace {

using pkcs7::Bytes;
using pkcs7::DerElement;

std::vector<std::uint8_t> copy(Bytes bytes) { return {bytes.begin(), bytes.end()}; }

// The tag picks the form: a SEQUENCE is issuer and serial number, a context [0] is a subject key
// identifier. The issuer is kept as its whole encoding, ready for a name comparison, and the
// serial as bare contents, with any leading zero still there.
std::expected<SignerIdentifier, SignError> read_signer_id(const DerElement& sid) {
  if (sid.tag == 0x30) {
    auto parts = read_children(sid);
    if (!parts || parts->size() != 2 || (*parts)[0].tag != 0x30 || (*parts)[1].tag != 0x02 ||
        (*parts)[1].contents.empty()) {
      return cms_error("issuerAndSerialNumber");
    }
    return IssuerAndSerialNumber{copy((*parts)[0].encoding), copy((*parts)[1].contents)};
  }
  // A primitive [0] is the implicit form: its contents are the key identifier itself.
  if (sid.tag == 0x80) return SubjectKeyIdentifier{copy(sid.contents)};
  if (sid.tag == 0xA0) {
    // A constructed [0] can be an explicit wrapper around an OCTET STRING. That reading is tried
    // first; the fallback below takes the [0] as the string.
    auto inner = read_explicit_inner(sid);
    if (inner && (inner->tag == 0x04 || inner->tag == 0x24)) {
      auto octets = pkcs7::read_octet_string(*inner, "sid");
      if (!octets) return std::unexpected(SignError::from_der(std::move(octets.error())));
      return SubjectKeyIdentifier{copy(octets->bytes())};
    }
    // The [0] itself read as a constructed OCTET STRING.
    DerElement as_string = sid;
    // Only the tag of the local element changes, to that of a constructed OCTET STRING, so that
    // the reader joins the segments inside.
    as_string.tag = 0x24;
    auto octets = pkcs7::read_octet_string(as_string, "sid");
    if (!octets) return std::unexpected(SignError::from_der(std::move(octets.error())));
    return SubjectKeyIdentifier{copy(octets->bytes())};
  }
  return cms_error("sid");
}

// A BasicOCSPResponse as the successful OCSPResponse that carries it, the
// form the revocation checks read.
std::vector<std::uint8_t> successful_response(Bytes basic) {
  const std::vector<std::uint8_t> typed[] = {encode_oid(oids::pkix_ocsp_basic),
                                             pkcs7::encode_der_element(0x04, basic)};
  // ENUMERATED 0 is the status "successful", and the response bytes go under an explicit [0], as
  // RFC 6960 lays out an OCSPResponse.
  const std::vector<std::uint8_t> fields[] = {
      pkcs7::encode_der_element(0x0A, std::array<std::uint8_t, 1>{0}),
      pkcs7::encode_der_element(0xA0, pkcs7::encode_der_sequence(typed))};
  return pkcs7::encode_der_sequence(fields);
}

// An adbe-revocationInfoArchival value: SEQUENCE { crl [0] EXPLICIT
// SEQUENCE OF CertificateList, ocsp [1] EXPLICIT SEQUENCE OF OCSPResponse,
// otherRevInfo [2] ... }, each optional. A CAdES RevocationValues has the
// same shape with BasicOCSPResponses at [1] (`basic`). Its items are taken
// as they are encoded, for the revocation checks to read and verify; a
// value that does not read this way adds nothing.
void read_revocation_archival(const DerElement& value, CarriedRevocation& out, bool basic = false) {
  if (value.tag != 0x30) return;
  auto fields = read_children(value);
  if (!fields) return;
  for (const DerElement& field : *fields) {
    // Each field stands alone: one that is unknown or does not read is skipped, and the others
    // still add their items.
    if (field.tag != 0xA0 && field.tag != 0xA1) continue;
    auto list = read_explicit_inner(field);
    if (!list || list->tag != 0x30) continue;
    auto items = read_children(*list);
    if (!items) continue;
    const bool crl = field.tag == 0xA0;
    auto& into = crl ? out.crls : out.ocsps;
    for (const DerElement& item : *items) {
      if (item.tag != 0x30) continue;
      // Only OCSP items of a CAdES value need wrapping. CRLs, and the OCSP items of Adobe's
      // attribute, are copied whole with tag and length.
      into.push_back(crl || !basic ? copy(item.encoding) : successful_response(item.encoding));
    }
  }
}

// The values of one attribute; none when they do not read.
std::vector<DerElement> attribute_values(const std::vector<DerElement>& parts) {
  // An attribute is a type followed by a SET of values, so one with fewer than two parts has no
  // values to give.
  if (parts.size() < 2) return {};
  auto values = read_children(parts[1]);
  if (!values) return {};
  return std::move(*values);
}

// The unsigned attributes: an embedded timestamp token, and the evidence a
// signer or a later validator added: Adobe's revocation archival, the CAdES
// revocation values and certificate values. The evidence is not signed; the
// revocation checks verify each item as they verify the store's.
std::expected<void, SignError> read_unsigned_attributes(const DerElement& field, SignerInfo& info) {
  // Broken structure at the level of the attribute list or of one attribute is an error and fails
  // the whole SignerInfo. Below that level, a type or value that does not read is only skipped.
  auto attributes = read_children(field);
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  for (const DerElement& attribute : *attributes) {
    auto parts = read_children(attribute);
    if (!parts) return std::unexpected(std::move(parts.error()));
    if (parts->empty()) continue;
    auto type = read_oid((*parts)[0]);
    if (!type) continue;
    if (*type == oids::adbe_revocation_info_archival || *type == oids::ets_revocation_values) {
      const bool basic = *type == oids::ets_revocation_values;
      for (const DerElement& value : attribute_values(*parts)) read_revocation_archival(value, info.revocation, basic);
      continue;
    }
    if (*type == oids::ets_cert_values) {
      for (const DerElement& value : attribute_values(*parts)) {
        if (value.tag != 0x30) continue;
        auto certificates = read_children(value);
        if (!certificates) continue;
        for (const DerElement& certificate : *certificates) {
          // Certificates are kept as raw encodings and not parsed here, so a bad one cannot make
          // the SignerInfo unreadable.
          if (certificate.tag == 0x30) info.certificate_values.push_back(copy(certificate.encoding));
        }
      }
      continue;
    }
    if (*type != oids::time_stamp_token) continue;
    // The flag is set before the value is looked at. It can therefore be true while
    // timestamp_token is empty, which tells a timestamp that did not read from none at all.
    info.has_timestamp_attribute = true;
    // The last timestamp attribute decides. Without the reset, a later attribute that has no value
    // would leave the token of an earlier one in place.
    info.timestamp_token.reset();
    if (parts->size() < 2) continue;
    auto values = read_children((*parts)[1]);
    // Only the first value is taken as the token; further values of the same attribute are not
    // kept.
    if (values && !values->empty()) info.timestamp_token = copy((*values)[0].encoding);
  }
  return {};
}

}  // namespace

// Prepares the signed attributes twice over: as the bytes to be hashed and as parsed fields.
// Attributes that are missing are no error here and leave their fields unset;
// read_timestamp_token, for one, tests for the content type and message digest itself.
std::expected<SignedAttributes, SignError> check_signed_attributes(const DerElement& element) {
  SignedAttributes result;
  const Bytes whole = element.encoding;
  // CMS signs the attributes under the SET tag 0x31, not under the [0] they are stored with. A
  // second byte of 0x80 means indefinite length, which DER does not allow, so the element is
  // encoded anew from its contents with a definite length.
  if (whole.size() >= 2 && whole[1] == 0x80) {
    result.bytes = pkcs7::encode_der_element(0x31, element.contents);
  } else {
    result.bytes = copy(whole);
    // With a definite length only the tag changes: A0 5D and its contents become 31 5D and the
    // same contents. The order of the attributes stays as the signer wrote it, since sorting them
    // would change the hash.
    if (!result.bytes->empty()) (*result.bytes)[0] = 0x31;
  }
  auto attributes = read_children(element);
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  bool seen_content_type = false;
  bool seen_message_digest = false;
  bool seen_signing_time = false;
  for (const DerElement& attribute : *attributes) {
    auto parts = read_children(attribute);
    if (!parts) return std::unexpected(std::move(parts.error()));
    if (parts->empty()) continue;
    auto type = read_oid((*parts)[0]);
    if (!type) continue;
    std::vector<DerElement> values;
    if (parts->size() >= 2) {
      if (auto read = read_children((*parts)[1])) values = std::move(*read);
    }
    if (*type == oids::content_type || *type == oids::message_digest) {
      const bool is_type = *type == oids::content_type;
      bool& seen = is_type ? seen_content_type : seen_message_digest;
      // A second attribute of the same type, or a value count other than one, is refused, so no
      // later check can rest on a different value than the one kept here.
      if (seen || values.size() != 1) {
        return cms_error(is_type ? "the signed attributes must hold one content type with one value"
                           : "the signed attributes must hold one message digest with one value");
      }
      seen = true;
      if (is_type) {
        auto oid = read_oid(values[0]);
        if (!oid) return std::unexpected(std::move(oid.error()));
        result.content_type = std::move(*oid);
      } else {
        result.message_digest = copy(values[0].contents);
      }
    } else if (*type == oids::signing_time) {
      // One time, once (RFC 5652, 11.3): a second one would leave readers
      // to choose which the signer meant.
      if (seen_signing_time || values.size() != 1) {
        return cms_error("the signed attributes must hold one signing time with one value");
      }
      seen_signing_time = true;
      // A time that does not read leaves signing_time unset without failing. The attribute still
      // counts as seen, so a second one is refused either way.
      if (auto time = read_der_time(values[0])) result.signing_time = *time;
    } else if (*type == oids::signing_certificate || *type == oids::signing_certificate_v2) {
      // Every such attribute is kept in order, even one without a value, because
      // signing_certificate_matches goes through all of them.
      result.has_signing_certificate = true;
      SigningCertificateAttribute named{*type == oids::signing_certificate_v2, {}};
      if (!values.empty()) named.value = copy(values[0].encoding);
      result.signing_certificates.push_back(std::move(named));
    } else if (*type == oids::adbe_revocation_info_archival) {
      for (const DerElement& value : values) read_revocation_archival(value, result.revocation);
    } else if (*type == oids::cms_algorithm_protection) {
      // The values are only collected here. They can be compared once the signature algorithm is
      // known, which follows the signed attributes in the SignerInfo.
      if (values.empty()) return cms_error("the algorithm protection attribute has no value");
      for (const DerElement& value : values) result.algorithm_protections.push_back(copy(value.encoding));
    }
  }
  return result;
}

namespace {

// Whether an algorithm protection value names the signer info's own
// algorithms: its digest algorithm, and a signature algorithm of the same
// scheme whose hash, where both identifiers fix one, is the same. The
// signer signed this record; identifiers that differ from it were not what
// the signer used. An identifier that fixes no hash (rsaEncryption beside
// sha256WithRSAEncryption) names the same algorithm.
bool protection_matches(Bytes value, DigestAlgorithm digest, const SignatureAlgorithm& signature) {
  auto element = read_der_strict(value);
  if (!element || element->tag != 0x30) return false;
  auto fields = read_children(*element);
  // The second field must be [1], the signature algorithm. RFC 6211 gives [2] to a MAC algorithm,
  // which has no place beside a signature.
  if (!fields || fields->size() != 2 || (*fields)[0].tag != 0x30 || (*fields)[1].tag != 0xA1) return false;
  auto digest_parts = read_children((*fields)[0]);
  if (!digest_parts || digest_parts->empty()) return false;
  auto digest_oid = read_oid((*digest_parts)[0]);
  if (!digest_oid || digest_algorithm_from_oid(*digest_oid) != digest) return false;
  auto named = read_signature_algorithm((*fields)[1]);
  if (!named || named->scheme != signature.scheme) return false;
  // Hashes are compared only when both sides fix one: SHA-256 against SHA-512 fails, SHA-256
  // against none passes.
  return !named->digest || !signature.digest || *named->digest == *signature.digest;
}

}  // namespace

// Reads version, signer identifier, digest algorithm, optional signed attributes, signature
// algorithm, signature and optional unsigned attributes, in that order. Each length test comes
// right before the field it guards, so the error names the first one absent. The version at index
// 0 is not inspected.
std::expected<SignerInfo, SignError> read_signer_info(const DerElement& element) {
  auto children = read_children(element);
  if (!children) return std::unexpected(std::move(children.error()));
  const std::vector<DerElement>& c = *children;
  SignerInfo info;
  if (c.size() < 2) return cms_error("sid");
  auto sid = read_signer_id(c[1]);
  if (!sid) return std::unexpected(std::move(sid.error()));
  info.signer_id = std::move(*sid);
  if (c.size() < 3) return cms_error("digestAlgorithm");
  auto digest_parts = read_children(c[2]);
  if (!digest_parts) return std::unexpected(std::move(digest_parts.error()));
  if (digest_parts->empty()) return cms_error("digestAlgorithm");
  auto digest_oid = read_oid((*digest_parts)[0]);
  if (!digest_oid) return std::unexpected(std::move(digest_oid.error()));
  const std::optional<DigestAlgorithm> digest = digest_algorithm_from_oid(*digest_oid);
  if (!digest) return std::unexpected(SignError::unusable_digest(*digest_oid));
  info.digest_algorithm = *digest;
  std::vector<std::vector<std::uint8_t>> protections;
  // Index of the next field. Without signed attributes the signature algorithm is at 3 and the
  // signature at 4; with them, at 4 and 5.
  std::size_t at = 3;
  if (c.size() <= at) return cms_error("signatureAlgorithm");
  if (c[at].tag == 0xA0) {
    auto attributes = check_signed_attributes(c[at]);
    if (!attributes) return std::unexpected(std::move(attributes.error()));
    info.signed_attributes = std::move(attributes->bytes);
    info.message_digest = std::move(attributes->message_digest);
    info.content_type = std::move(attributes->content_type);
    info.signing_time = attributes->signing_time;
    info.has_signing_certificate = attributes->has_signing_certificate;
    info.signing_certificates = std::move(attributes->signing_certificates);
    info.revocation = std::move(attributes->revocation);
    protections = std::move(attributes->algorithm_protections);
    ++at;
    if (c.size() <= at) return cms_error("signatureAlgorithm");
  }
  auto algorithm = read_signature_algorithm(c[at]);
  if (!algorithm) return std::unexpected(std::move(algorithm.error()));
  info.signature_algorithm = *algorithm;
  // Every collected value has to match, so one that disagrees fails the SignerInfo even when
  // another agrees. With no such attribute the loop does nothing.
  for (const std::vector<std::uint8_t>& protection : protections) {
    if (!protection_matches(protection, info.digest_algorithm, info.signature_algorithm)) {
      return cms_error("the signed algorithm protection names other algorithms than the SignerInfo");
    }
  }
  ++at;
  if (c.size() <= at) return cms_error("signature");
  auto signature = pkcs7::read_octet_string(c[at], "signature");
  if (!signature) return std::unexpected(SignError::from_der(std::move(signature.error())));
  info.signature = copy(signature->bytes());
  // The first step moves past the signature. Fields other than [1] are ignored.
  for (++at; at < c.size(); ++at) {
    if (c[at].tag != 0xA1) continue;
    if (auto read = read_unsigned_attributes(c[at], info); !read) return std::unexpected(std::move(read.error()));
  }
  return info;
}

namespace {

// Drops the zero bytes in front of an integer so that two encodings of one serial compare equal:
// 00 8F and 8F both give 8F. The last byte is kept, so zero stays 00 instead of becoming empty.
Bytes without_leading_zero(Bytes integer) {
  while (integer.size() > 1 && integer[0] == 0) integer = integer.subspan(1);
  return integer;
}

// The first ESSCertID (or ESSCertIDv2) of an attribute value against the
// certificate.
std::expected<bool, SignError> certificate_id_matches(const SigningCertificateAttribute& attribute,
                                                      const X509Certificate& certificate) {
  const char* what = attribute.v2 ? "signingCertificateV2" : "signingCertificate";
  const auto id = pkcs7::read_first_ess_cert_id(attribute.value, attribute.v2);
  if (!id) return cms_error(what);
  // The hash that applies when the attribute names none: SHA-1 for the first version, which has no
  // field for it, and SHA-256 as the default of the second.
  DigestAlgorithm hash = attribute.v2 ? DigestAlgorithm::Sha256 : DigestAlgorithm::Sha1;
  if (id->hash_algorithm) {
    auto oid = read_oid(*id->hash_algorithm);
    if (!oid) return cms_error(what);
    const std::optional<DigestAlgorithm> named = digest_algorithm_from_oid(*oid);
    // A broken digest and an unknown one give different errors, because the caller sets aside only
    // the broken kind and fails on the other.
    if (!named && broken_digest_name(*oid)) return std::unexpected(SignError::unusable_digest(*oid));
    if (!named) return std::unexpected(SignError::not_supported(std::string(what) + " digest " + *oid));
    hash = *named;
  }
  // The hash covers the whole encoded certificate, signature included, so it already singles out
  // one certificate. The issuer and serial below can only narrow the match.
  if (!std::ranges::equal(compute_digest(hash, {certificate.der.bytes()}), id->hash)) return false;
  if (!id->issuer_serial) return true;
  // IssuerSerial: the issuer's GeneralNames and the serial number.
  if (!std::ranges::equal(without_leading_zero(id->issuer_serial->serial.contents),
                          without_leading_zero(certificate.serial.bytes()))) {
    return false;
  }
  auto names = read_children(id->issuer_serial->issuer);
  if (!names) return cms_error(what);
  // Each directoryName present must be the certificate's issuer. Other name forms are passed over,
  // so a list without a directoryName leaves the decision to the hash and serial.
  for (const DerElement& name : *names) {
    if (name.tag != 0xA4) continue;  // a directoryName
    auto inner = read_explicit_inner(name);
    if (!inner || inner->tag != 0x30) return cms_error(what);
    if (!names_match(inner->encoding, certificate.issuer)) return false;
  }
  return true;
}

}  // namespace

// Every attribute that can be judged must name this certificate. With no attributes at all the
// loop is skipped and a default SigningCertificateMatch comes back.
std::expected<SigningCertificateMatch, SignError> signing_certificate_matches(const SignerInfo& signer,
                                                                              const X509Certificate& certificate) {
  SigningCertificateMatch match;
  bool binding = false;
  for (const SigningCertificateAttribute& attribute : signer.signing_certificates) {
    auto matches = certificate_id_matches(attribute, certificate);
    // A certificate hash of MD5 and its kin binds no certificate: another
    // of that hash is made at will. The attribute proves nothing, and the
    // signature stands as if it were absent.
    if (!matches && matches.error().kind == SignErrorKind::BrokenDigest) {
      // Only the first message is kept, as the reason to show if nothing else binds the
      // certificate.
      if (match.set_aside.empty()) match.set_aside = matches.error().message;
      continue;
    }
    if (!matches) return std::unexpected(std::move(matches.error()));
    // One mismatch settles the matter, even after an earlier attribute matched.
    if (!*matches) return SigningCertificateMatch{false, {}};
    binding = true;
  }
  // Once another attribute has bound the certificate, the one set aside no longer matters, so its
  // message is dropped.
  if (binding) match.set_aside.clear();
  return match;
}

// Returns true or false for a value that could be checked and an error for one that could not. The
// content digest must be made with signer.digest_algorithm. It is used here only when there are no
// signed attributes; comparing it with the message digest attribute is left to the caller, as
// read_timestamp_token does.
Verification verify_signer_signature(const SignerInfo& signer, const X509Certificate& certificate,
                                     Bytes content_digest, NoticeList& notices) {
  if (signer.signature_algorithm.scheme.kind == SignatureSchemeKind::Ed25519) {
    // Ed25519 needs the signed message itself. Without signed attributes that would be the
    // content, of which only a digest is at hand.
    if (!signer.signed_attributes) {
      return std::unexpected(SignError::not_supported("Ed25519 signature without signed attributes"));
    }
    return verify_ed25519_signature(certificate.public_key, *signer.signed_attributes, signer.signature);
  }
  // The hash named by the signature algorithm goes first, and the digest algorithm stands in when
  // it names none. For sha256WithRSAEncryption beside a SHA-1 digest algorithm the list becomes
  // SHA-256, then SHA-1.
  std::vector<DigestAlgorithm> candidates{signer.signature_algorithm.digest.value_or(signer.digest_algorithm)};
  // An RSA-PSS value does not name its hash, as a PKCS #1 v1.5 DigestInfo
  // does: one that held only under a hash its parameters do not state
  // would be a value of parameters no one wrote. RFC 4056 has the two be
  // one hash.
  if (signer.signature_algorithm.scheme.kind == SignatureSchemeKind::RsaPss &&
      signer.digest_algorithm != candidates[0]) {
    return cms_error("the RSA-PSS parameters name another hash than the digest algorithm");
  }
  if (signer.digest_algorithm != candidates[0]) candidates.push_back(signer.digest_algorithm);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const DigestAlgorithm hash = candidates[i];
    std::vector<std::uint8_t> attributes_digest;
    // Signed attributes are hashed again for each candidate. Without them the content digest is
    // passed on unchanged, whichever hash is being tried.
    Bytes data = content_digest;
    if (signer.signed_attributes) {
      attributes_digest = compute_digest(hash, {Bytes(*signer.signed_attributes)});
      data = attributes_digest;
    }
    // Notices of an attempt are held back until it succeeds, so a failed candidate leaves nothing
    // in the caller's list.
    NoticeList attempt;
    const Verification result =
        verify_signature_value(certificate.public_key, signer.signature_algorithm, hash, data, signer.signature, attempt);
    // An error ends the search at once; only a value that was checked and did not hold moves on to
    // the next candidate.
    if (!result) return result;
    if (!*result) continue;
    notices.insert(notices.end(), attempt.begin(), attempt.end());
    // Both hashes are looked at, since a weak one in either place weakens the signature. The
    // search in notices keeps a sentence from appearing twice when both are SHA-1.
    for (const DigestAlgorithm used : {signer.digest_algorithm, hash}) {
      std::string_view weak;
      if (used == DigestAlgorithm::Sha1) weak = notices::sha1;
      if (used == DigestAlgorithm::Ripemd160) weak = notices::ripemd160;
      if (!weak.empty() && std::ranges::find(notices, weak) == notices.end()) notices.push_back(weak);
    }
    // Reaching the second candidate means the value held only under the digest algorithm, not
    // under the hash the signature algorithm names.
    if (i > 0) notices.push_back(notices::hash_mismatch);
    return true;
  }
  return false;
}

}  // namespace varnosta::sign
