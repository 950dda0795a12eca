/*
 * Converts object identifiers between their DER form and dotted text, and looks dotted text up in
 * tables of known identifiers. Reading reports malformed input to the caller, while encoding is
 * meant for constants and aborts the process on bad text. The lookups compare whole strings, so
 * they depend on the dotted form that the reader produces.
 */
#include "sign/oid.hpp"

#include "pkcs7/der_encoder.hpp"
#include "sign/known_oids.hpp"

#include <charconv>
#include <cstdlib>
#include <cstdio>

namespace varnosta::sign {

std::expected<Oid, SignError> read_oid(const pkcs7::DerElement& element) {
  if (element.tag != 0x06) return std::unexpected(SignError::malformed("expected an OID"));
  Oid text;
  bool first = true;
  std::uint64_t value = 0;
  bool pending = false;
  auto append = [&](std::uint64_t arc) {
    if (!text.empty()) text.push_back('.');
    text += std::to_string(arc);
  };
  for (std::uint8_t octet : element.contents) {
    // Checked before the shift, which would otherwise push high bits out of the 64-bit value.
    if (value > 0x1FFFFFFFFFFFFFFull) return std::unexpected(SignError::malformed("OID arc too large"));
    value = (value << 7) | (octet & 0x7F);
    pending = true;
    // A set top bit means that more octets follow: 0x86 0x48 gives 6 * 128 + 72 = 840.
    if (octet & 0x80) continue;
    if (first) {
      // The first number packs two arcs as 40 * a + b. Since a is at most 2, the rest goes to b:
      // 42 gives "1.2" and 85 gives "2.5".
      const std::uint64_t a = value / 40 < 2 ? value / 40 : 2;
      append(a);
      append(value - 40 * a);
      first = false;
    } else {
      append(value);
    }
    value = 0;
    pending = false;
  }
  // The last octet still announced another one.
  if (pending) return std::unexpected(SignError::malformed("truncated OID"));
  return text;
}

// Both a null element and an unreadable one give none; the error itself is dropped.
std::optional<Oid> optional_oid(const pkcs7::DerElement* element) {
  if (element == nullptr) return std::nullopt;
  auto oid = read_oid(*element);
  if (!oid) return std::nullopt;
  return std::move(*oid);
}

// All or nothing: one unreadable element discards the list, while an empty span gives an empty
// list.
std::optional<std::vector<Oid>> collect_oids(std::span<const pkcs7::DerElement> elements) {
  std::vector<Oid> oids;
  for (const pkcs7::DerElement& element : elements) {
    auto oid = read_oid(element);
    if (!oid) return std::nullopt;
    oids.push_back(std::move(*oid));
  }
  return oids;
}

std::vector<std::uint8_t> encode_oid(std::string_view dotted) {
  std::vector<std::uint64_t> arcs;
  std::string_view rest = dotted;
  bool ok = !dotted.empty();
  while (ok) {
    const std::size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    std::uint64_t arc = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), arc);
    // The whole part must be digits, so an empty part or trailing characters fail.
    ok = !part.empty() && ec == std::errc() && end == part.data() + part.size();
    arcs.push_back(arc);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // A second arc of 40 or more under 0 or 1 would read back differently: 1.40 packs to 80, which
  // is 2.0.
  if (!ok || arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) {
    std::fprintf(stderr, "valid OID constant: %.*s\n", static_cast<int>(dotted.size()), dotted.data());
    std::abort();
  }
  std::vector<std::uint64_t> subidentifiers{40 * arcs[0] + arcs[1]};
  subidentifiers.insert(subidentifiers.end(), arcs.begin() + 2, arcs.end());
  std::vector<std::uint8_t> contents;
  for (std::uint64_t sub : subidentifiers) {
    // Ten groups of seven bits hold any 64-bit value.
    std::uint8_t groups[10];
    std::size_t count = 0;
    // Groups come out lowest first and are written in reverse, with the top bit set on all but the
    // last. The loop runs at least once, so that zero still yields one octet.
    do {
      groups[count++] = static_cast<std::uint8_t>(sub & 0x7F);
      sub >>= 7;
    } while (sub != 0);
    while (count > 1) contents.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    contents.push_back(groups[0]);
  }
  return pkcs7::encode_der_element(0x06, contents);
}

namespace oids {

bool is_recognised_extension(std::string_view oid) {
  static constexpr std::string_view recognised[] = {
      basic_constraints,        key_usage,        subject_key_identifier,
      authority_key_identifier, ext_key_usage,    authority_info_access,
      crl_distribution_points,  subject_alt_name, issuer_alt_name,
      certificate_policies,     qc_statements,    name_constraints};
  for (std::string_view known : recognised) {
    if (oid == known) return true;
  }
  return false;
}

// The labels are string literals, so the returned view stays valid.
std::optional<std::string_view> name_attribute_label(std::string_view oid) {
  static constexpr std::pair<std::string_view, std::string_view> labels[] = {
      {common_name, "CN"},        {country_name, "C"},      {locality_name, "L"},
      {state_or_province_name, "ST"}, {organization_name, "O"}, {organizational_unit_name, "OU"},
      {email_address, "E"}};
  for (const auto& [known, label] : labels) {
    if (oid == known) return label;
  }
  return std::nullopt;
}

}  // namespace oids
}  // namespace varnosta::sign
