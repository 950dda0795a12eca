#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

// What the token may sign for the panel: the DER signed attributes of a CMS
// signature (RFC 5652 5.3), never other bytes.
namespace tolvanesk::a3 {

// Accepts a DER SET OF Attribute with exactly one contentType (id-data: a
// document's signature) and exactly one messageDigest (an OCTET STRING of 32
// bytes: the token signs the attributes with SHA-256, and a CMS signer
// digests its content and its attributes with one algorithm, so a longer
// digest makes a signature that no checker accepts); a signingCertificateV2
// or signingCertificate, when present, must name `certificado` (the DER of
// the chosen certificate) by its hash. The refusal is a short English
// description of the fault.
std::expected<void, std::string> conferir_atributos(std::span<const std::uint8_t> atributos,
                                                    std::span<const std::uint8_t> certificado);

}  // namespace tolvanesk::a3
