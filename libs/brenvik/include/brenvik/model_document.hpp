#pragma once

#include "brenvik/model_object.hpp"
#include "brenvik/model_security.hpp"
#include "brenvik/model_xref.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace brenvik {

// The security state of a document that was decrypted while it loaded.
struct ModelDocumentSecurity {
  ModelDecryptState state;
  // 1 when /Encrypt was an indirect object, with that object's identity.
  std::uint32_t encrypt_indirect = 0;
  std::uint32_t encrypt_number = 0;
  std::uint16_t encrypt_generation = 0;
};

// A whole file as the structure model holds it. It refers to nothing of
// the buffer it was loaded from.
struct ModelDocument {
  std::optional<ModelDocumentSecurity> security;
  // The version after "%PDF-" (possibly empty).
  std::string version = "1.4";
  // The bytes of the comment line after the header when all are 0x80 or more.
  std::string binary_mark = "\xBB\xAD\xC0\xDE";
  ModelDictionary trailer;
  ModelXref xref;
  ModelObjectMap objects;
  // The newest cross-reference section's offset from the header; 0 after a
  // rebuild by scanning.
  std::uint64_t xref_start = 0;
  // The largest object number as far as known.
  std::uint32_t max_id = 0;
};

}  // namespace brenvik
