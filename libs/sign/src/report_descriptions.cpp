/*
 * Turns keys, certificate names and notices into the text and explanations of a signature report,
 * and fetches the signature dictionary of a field. The functions share no state and can be called
 * in any order.
 */
#include "sign/report_descriptions.hpp"

#include "pdf/document.hpp"
#include "sign/known_oids.hpp"

#include <fmt/format.h>

namespace varnosta::sign {

std::string describe_public_key(const PublicKey& key) {
  switch (key.kind) {
    case PublicKeyKind::Rsa: {
      const pkcs7::Bytes modulus = key.modulus.bytes();
      std::size_t first = 0;
      while (first < modulus.size() && modulus[first] == 0) ++first;
      std::size_t bits = 8 * (modulus.size() - first);
      // Takes off the unset high bits of the first byte in use: 01 00 01 has 24 - 7 = 17 bits. A
      // modulus that is empty or all zero has no such byte, and the shifting would never end on
      // zero; it is reported as 0 bits.
      if (first < modulus.size()) {
        for (std::uint8_t top = modulus[first]; (top & 0x80) == 0; top = static_cast<std::uint8_t>(top << 1)) --bits;
      }
      return fmt::format("RSA {}-bit", bits);
    }
    case PublicKeyKind::EcP256: return "ECDSA P-256";
    case PublicKeyKind::EcP384: return "ECDSA P-384";
    case PublicKeyKind::EcP521: return "ECDSA P-521";
    case PublicKeyKind::EcBrainpoolP256r1: return "ECDSA brainpoolP256r1";
    case PublicKeyKind::EcBrainpoolP384r1: return "ECDSA brainpoolP384r1";
    case PublicKeyKind::EcBrainpoolP512r1: return "ECDSA brainpoolP512r1";
    case PublicKeyKind::Ed25519: return "Ed25519";
    case PublicKeyKind::Unsupported: break;
  }
  return "unsupported (" + key.description + ")";
}

std::string describe_certificate_name(const std::vector<std::pair<Oid, std::string>>& attributes) {
  // The wanted types form the outer loop, so a common name wins even when the organization comes
  // first.
  for (std::string_view wanted : {oids::common_name, oids::organization_name}) {
    for (const auto& [type, value] : attributes) {
      if (type == wanted) return value;
    }
  }
  std::string out;
  for (const auto& [type, value] : attributes) {
    if (!out.empty()) out += ", ";
    const std::optional<std::string_view> label = oids::name_attribute_label(type);
    // A type without a label is shown as its dotted OID.
    out += label ? std::string(*label) : type;
    out += "=";
    out += value;
  }
  return out;
}

void append_notices(std::vector<Explanation>& explanations, const std::vector<std::string_view>& notices) {
  for (std::string_view notice : notices) explanations.push_back(make_explanation(notice));
}

// Appends through the overload above and then empties the caller's list, so that appending it
// again adds nothing.
void append_notices(std::vector<Explanation>& explanations, NoticeList&& notices) {
  append_notices(explanations, static_cast<const std::vector<std::string_view>&>(notices));
  notices.clear();
}

std::optional<pdf::CosDictionary> field_signature_dictionary(const pdf::CosDictionary& field,
                                                             const pdf::CosDocument& document) {
  const std::optional<std::size_t> at = pdf::dict_find(field, "V");
  if (!at) return std::nullopt;
  const pdf::SharedObject value = pdf::resolve_object(document, *field.value_at(*at));
  // Cloned, so that the result does not point into the resolved object, which is let go on return.
  return pdf::clone_optional_dictionary(value->dictionary_or_stream_dict());
}

}  // namespace varnosta::sign
