#pragma once

#include <optional>
#include <string_view>

// The object identifiers that signature validation recognises, each table
// complete for its use. Digest and signature algorithms are tabled in
// digest_algorithm.hpp and signature_algorithm.hpp.
namespace varnosta::sign::oids {

// Public-key algorithms and curves.
inline constexpr std::string_view rsa_encryption = "1.2.840.113549.1.1.1";
inline constexpr std::string_view ec_public_key = "1.2.840.10045.2.1";
inline constexpr std::string_view prime256v1 = "1.2.840.10045.3.1.7";
inline constexpr std::string_view secp384r1 = "1.3.132.0.34";
inline constexpr std::string_view secp521r1 = "1.3.132.0.35";
inline constexpr std::string_view brainpool_p256r1 = "1.3.36.3.3.2.8.1.1.7";
inline constexpr std::string_view brainpool_p384r1 = "1.3.36.3.3.2.8.1.1.11";
inline constexpr std::string_view brainpool_p512r1 = "1.3.36.3.3.2.8.1.1.13";
inline constexpr std::string_view ed25519 = "1.3.101.112";

// Certificate extensions: the first seven are read, all eleven count as
// recognised when critical.
inline constexpr std::string_view basic_constraints = "2.5.29.19";
inline constexpr std::string_view key_usage = "2.5.29.15";
inline constexpr std::string_view subject_key_identifier = "2.5.29.14";
inline constexpr std::string_view authority_key_identifier = "2.5.29.35";
inline constexpr std::string_view ext_key_usage = "2.5.29.37";
inline constexpr std::string_view authority_info_access = "1.3.6.1.5.5.7.1.1";
inline constexpr std::string_view crl_distribution_points = "2.5.29.31";
inline constexpr std::string_view crl_reason = "2.5.29.21";
inline constexpr std::string_view certificate_issuer = "2.5.29.29";
inline constexpr std::string_view subject_alt_name = "2.5.29.17";
inline constexpr std::string_view name_constraints = "2.5.29.30";
inline constexpr std::string_view issuer_alt_name = "2.5.29.18";
inline constexpr std::string_view certificate_policies = "2.5.29.32";
inline constexpr std::string_view qc_statements = "1.3.6.1.5.5.7.1.3";

// Whether an extension counts as recognised when it is marked critical.
bool is_recognised_extension(std::string_view oid);

// Access methods, response types and purposes.
inline constexpr std::string_view ad_ocsp = "1.3.6.1.5.5.7.48.1";
inline constexpr std::string_view pkix_ocsp_basic = "1.3.6.1.5.5.7.48.1.1";
inline constexpr std::string_view kp_time_stamping = "1.3.6.1.5.5.7.3.8";
inline constexpr std::string_view kp_ocsp_signing = "1.3.6.1.5.5.7.3.9";
// An OCSP response among a SignedData's revocation information (RFC 5940).
inline constexpr std::string_view ri_ocsp_response = "1.3.6.1.5.5.7.16.2";

// CMS content types and attributes.
inline constexpr std::string_view data = "1.2.840.113549.1.7.1";
inline constexpr std::string_view signed_data = "1.2.840.113549.1.7.2";
inline constexpr std::string_view tst_info = "1.2.840.113549.1.9.16.1.4";
inline constexpr std::string_view content_type = "1.2.840.113549.1.9.3";
inline constexpr std::string_view message_digest = "1.2.840.113549.1.9.4";
inline constexpr std::string_view signing_time = "1.2.840.113549.1.9.5";
inline constexpr std::string_view signing_certificate = "1.2.840.113549.1.9.16.2.12";
inline constexpr std::string_view signing_certificate_v2 = "1.2.840.113549.1.9.16.2.47";
inline constexpr std::string_view time_stamp_token = "1.2.840.113549.1.9.16.2.14";
// The signed record of the digest and signature algorithms (RFC 6211).
inline constexpr std::string_view cms_algorithm_protection = "1.2.840.113549.1.9.52";
// CAdES unsigned attributes: the certificates and the revocation values
// (CRLs and basic OCSP responses) the signer gathered.
inline constexpr std::string_view ets_cert_values = "1.2.840.113549.1.9.16.2.23";
inline constexpr std::string_view ets_revocation_values = "1.2.840.113549.1.9.16.2.24";
// Adobe's attribute of the revocation evidence the signer gathered, signed
// or not.
inline constexpr std::string_view adbe_revocation_info_archival = "1.2.840.113583.1.1.8";

// Name attributes with short labels in descriptions.
inline constexpr std::string_view common_name = "2.5.4.3";
inline constexpr std::string_view country_name = "2.5.4.6";
inline constexpr std::string_view locality_name = "2.5.4.7";
inline constexpr std::string_view state_or_province_name = "2.5.4.8";
inline constexpr std::string_view organization_name = "2.5.4.10";
inline constexpr std::string_view organizational_unit_name = "2.5.4.11";
inline constexpr std::string_view email_address = "1.2.840.113549.1.9.1";

// "CN", "C", "L", "ST", "O", "OU" or "E"; none for any other attribute.
std::optional<std::string_view> name_attribute_label(std::string_view oid);

}  // namespace varnosta::sign::oids
