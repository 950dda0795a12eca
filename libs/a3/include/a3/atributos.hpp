#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

// What the token may sign for the panel: the DER signed attributes of a CMS
// signature (RFC 5652 5.3), never other bytes.
namespace tolvanesk::a3 {

// Accepts a DER SET OF Attribute with exactly one contentType (an OID) and
// exactly one messageDigest (an OCTET STRING of 32, 48 or 64 bytes); a
// signingCertificateV2 or signingCertificate, when present, must name
// `certificado` (the DER of the chosen certificate) by its hash. The refusal
// is a short English description of the fault.
std::expected<void, std::string> conferir_atributos(std::span<const std::uint8_t> atributos,
                                                    std::span<const std::uint8_t> certificado);

}  // namespace tolvanesk::a3
