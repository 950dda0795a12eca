/*
 * Turns certificates and CMS signatures into JSON text and checks a CMS signature over its
 * content. Input bytes are parsed by the sign library, the parsed structures go through small
 * helpers that each build a JSON fragment, and one shared printer makes the final text. PEM
 * decoding is a separate step that the certificate and CMS functions do not take themselves: they
 * hand their bytes straight to the DER parsers. Failures come back as message strings in
 * std::expected, and the functions share no state.
 */
#include "sign_commands.hpp"

#include "sign/der_reader.hpp"
#include "sign/digest_algorithm.hpp"
#include "sign/report_descriptions.hpp"
#include "sign/signed_data.hpp"
#include "sign/x509_certificate.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

namespace sign_tool {
namespace {

using nlohmann::json;
using namespace varnosta::sign;
using varnosta::pkcs7::Bytes;

// Two lower-case digits per byte, leading zero kept, so byte 5 gives "05" and empty input gives an
// empty string.
std::string hex(Bytes bytes) {
  std::string out;
  for (std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

std::string hex(const varnosta::pdf::SharedBytes& bytes) { return hex(bytes.bytes()); }

// Maps a base64 character to its 6-bit value, 0 to 63, or -1 for anything else. Padding and white
// space also give -1, so der_or_pem has to skip them before it calls this.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

json name_json(const X509Name& name) {
  json attributes = json::array();
  for (const auto& [type, value] : name.attributes) attributes.push_back({{"oid", type}, {"value", value}});
  return {{"attributes", attributes}, {"der", hex(name.der)}, {"description", describe_certificate_name(name.attributes)}};
}

json certificate_summary(const X509Certificate& c) {
  return {{"subject", describe_certificate_name(c.subject.attributes)}, {"serial", hex(c.serial)}};
}

// The salt length and MGF1 digest appear for RSA-PSS only; the digest key is there for every
// scheme, null when the algorithm names none.
json algorithm_json(const SignatureAlgorithm& a) {
  // Indexed by the numeric value of SignatureSchemeKind, so the names must stay in the enum's
  // order and a new scheme needs its entry here.
  static constexpr std::string_view schemes[] = {"RsaPkcs1v15", "RsaPss", "Ecdsa", "Ed25519"};
  json out{{"scheme", schemes[static_cast<int>(a.scheme.kind)]}};
  out["digest"] = a.digest ? json(digest_algorithm_name(*a.digest)) : json(nullptr);
  if (a.scheme.kind == SignatureSchemeKind::RsaPss) {
    out["salt_length"] = a.scheme.salt_length;
    out["mgf1_digest"] = digest_algorithm_name(a.scheme.mgf1_digest);
  }
  return out;
}

// The identifier has two forms, and the keys present tell a reader which one it was:
// subject_key_id alone, or issuer with serial.
json signer_id_json(const SignerIdentifier& id) {
  if (const auto* key = std::get_if<SubjectKeyIdentifier>(&id)) return {{"subject_key_id", hex(key->key_id)}};
  const auto& serial = std::get<IssuerAndSerialNumber>(id);
  return {{"issuer", hex(serial.issuer)}, {"serial", hex(serial.serial)}};
}

// nlohmann::json keeps object keys sorted, so the order in which callers assign them does not show
// in the output.
std::string dump(const json& value) { return value.dump(2) + "\n"; }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> der_or_pem(std::span<const std::uint8_t> input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  const std::size_t begin = text.find("-----BEGIN ");
  if (begin == std::string_view::npos) return std::vector<std::uint8_t>(input.begin(), input.end());
  const std::size_t body = text.find('\n', begin);
  const std::size_t end = text.find("-----END ", begin);
  // An END marker on the same line as BEGIN lies before the first line break, and is refused here;
  // otherwise the length end - body below would wrap around.
  if (body == std::string_view::npos || end == std::string_view::npos || end < body) {
    return std::unexpected("the PEM block is not complete");
  }
  std::vector<std::uint8_t> out;
  std::uint32_t accumulated = 0;
  int bits = 0;
  // The body starts at the line break itself, which the loop skips. Each character adds 6 bits,
  // and a byte leaves as soon as 8 are waiting. For "MII" (12, 8, 8), the second character makes
  // 776 with 12 bits, giving 776 >> 4 = 0x30 and 4 bits kept; the third makes 10 bits and gives
  // 0x82. The 2 bits left at the end are dropped.
  for (char c : text.substr(body, end - body)) {
    if (c == '=' || c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    const int v = base64_value(c);
    if (v < 0) return std::unexpected("the PEM block is not base64");
    // Bytes already written stay in the upper bits until they are shifted out; the cast to one
    // byte at the push cuts them off.
    accumulated = (accumulated << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(accumulated >> bits));
    }
  }
  return out;
}

std::expected<std::string, std::string> certificate_json(std::span<const std::uint8_t> der) {
  auto parsed = parse_certificate(der);
  if (!parsed) return std::unexpected(parsed.error().text());
  const X509Certificate& c = *parsed;
  json out;
  out["version"] = c.version;
  out["serial"] = hex(c.serial);
  out["issuer"] = name_json(c.issuer);
  out["subject"] = name_json(c.subject);
  out["not_before"] = c.not_before.text();
  out["not_after"] = c.not_after.text();
  out["public_key"] = describe_public_key(c.public_key);
  out["public_key_bytes"] = hex(public_key_bytes(c.public_key));
  // An algorithm that cannot be interpreted puts its error text in the field instead of failing
  // the whole listing; if the DER element itself cannot be read, the key is left out.
  if (auto element = read_der_strict(c.signature_algorithm_der.bytes())) {
    auto algorithm = read_signature_algorithm(*element);
    out["signature_algorithm"] = algorithm ? algorithm_json(*algorithm) : json(algorithm.error().text());
  }
  if (c.key_usage) {
    json bits = json::array();
    // Lists the positions of the set bits, counted from the least significant: a value of 0x21
    // gives [0, 5]. A certificate without the extension gives null, not an empty list.
    for (unsigned i = 0; i < 16; ++i) {
      if (*c.key_usage & (1u << i)) bits.push_back(i);
    }
    out["key_usage"] = bits;
  } else {
    out["key_usage"] = nullptr;
  }
  out["extended_key_usage"] = c.extended_key_usage ? json(*c.extended_key_usage) : json(nullptr);
  out["has_basic_constraints"] = c.has_basic_constraints;
  out["is_ca"] = c.is_ca;
  out["path_len_constraint"] = c.path_len_constraint ? json(*c.path_len_constraint) : json(nullptr);
  out["subject_key_id"] = c.subject_key_id ? json(hex(*c.subject_key_id)) : json(nullptr);
  out["authority_key_id"] = c.authority_key_id ? json(hex(*c.authority_key_id)) : json(nullptr);
  out["ocsp_urls"] = c.ocsp_urls;
  out["crl_urls"] = c.crl_urls;
  out["unknown_critical_extensions"] = c.unknown_critical_extensions;
  return dump(out);
}

// Reports what was parsed and verifies nothing. Optional parts that are absent become null, among
// them the content length of a detached signature and the signer's certificate when none matches.
std::expected<std::string, std::string> cms_json(std::span<const std::uint8_t> der) {
  auto read = read_signed_data(der);
  if (!read) return std::unexpected(read.error().text());
  const SignedData& data = *read;
  const SignerInfo& signer = data.signer_info;
  json out;
  out["content_type"] = data.content_type;
  out["notices"] = data.notices;
  json certificates = json::array();
  for (const X509Certificate& c : data.certificates) certificates.push_back(certificate_summary(c));
  out["certificates"] = certificates;
  out["content_length"] = data.content ? json(data.content->size()) : json(nullptr);
  out["signer_id"] = signer_id_json(signer.signer_id);
  const X509Certificate* found = find_signer_certificate(data);
  out["signer_certificate"] = found ? certificate_summary(*found) : json(nullptr);
  out["digest_algorithm"] = digest_algorithm_name(signer.digest_algorithm);
  out["signature_algorithm"] = algorithm_json(signer.signature_algorithm);
  out["signature_length"] = signer.signature.size();
  out["signed_attributes"] = signer.signed_attributes.has_value();
  out["content_type_attribute"] = signer.content_type ? json(*signer.content_type) : json(nullptr);
  out["message_digest"] = signer.message_digest ? json(hex(*signer.message_digest)) : json(nullptr);
  out["signing_time"] = signer.signing_time ? json(signer.signing_time->text()) : json(nullptr);
  out["has_signing_certificate"] = signer.has_signing_certificate;
  out["has_timestamp_attribute"] = signer.has_timestamp_attribute;
  out["timestamp_token_length"] = signer.timestamp_token ? json(signer.timestamp_token->size()) : json(nullptr);
  return dump(out);
}

// A signature that does not verify is still a result, with verified false; an error is returned
// only when the blob cannot be read, the content is lacking or no signer certificate is found.
std::expected<CmsVerification, std::string> verify_cms(std::span<const std::uint8_t> der,
                                                       const std::vector<std::uint8_t>* content) {
  auto read = read_signed_data(der);
  if (!read) return std::unexpected(read.error().text());
  const SignedData& data = *read;
  const SignerInfo& signer = data.signer_info;
  Bytes signed_content;
  // Encapsulated content wins, and a content argument given beside it is ignored.
  if (data.content) {
    signed_content = *data.content;
  } else if (content != nullptr) {
    signed_content = *content;
  } else {
    return std::unexpected("the signature is detached: give the content file");
  }
  const std::vector<std::uint8_t> digest = compute_digest(signer.digest_algorithm, {signed_content});
  json out;
  // Stays true without signed attributes, since there is then no message digest to compare and the
  // signature alone decides.
  bool digest_ok = true;
  if (signer.signed_attributes) {
    // With signed attributes the signature covers the attributes, and only this digest ties them
    // to the content. A missing message-digest attribute counts as a mismatch.
    digest_ok = signer.message_digest && std::ranges::equal(*signer.message_digest, digest);
    out["message_digest"] = digest_ok ? "matches" : "differs";
  } else {
    out["message_digest"] = nullptr;
  }
  // The certificates are not signed: of those the signer identifier names,
  // the one whose key verifies the value is the signer's, as validation has it.
  std::optional<NamedSigner> named = verify_named_signer(data, digest);
  if (!named) return std::unexpected("the signer's certificate is not in the signature");
  const Verification& verified = named->verified;
  const NoticeList& notices = named->notices;
  if (!verified) {
    out["signature"] = verified.error().text();
  } else {
    out["signature"] = *verified;
  }
  out["notices"] = notices;
  CmsVerification result;
  // Both checks must hold: a good signature over attributes whose digest differs from the
  // content's is not verified. The first test also guards the dereference, as verified may hold an
  // error.
  result.verified = verified && *verified && digest_ok;
  out["verified"] = result.verified;
  result.json = dump(out);
  return result;
}

}  // namespace sign_tool
