#pragma once

#include "pdf/document.hpp"
#include "pdf/encryption_request.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

// The commands of varnosta-cos that write: the text of one object as the
// writer writes it, saving, protecting and unprotecting.
namespace varnosta::cos_tool {

// The object N G in PDF syntax, as the writer writes it (no "obj" frame).
std::expected<std::string, std::string> object_text(const pdf::CosDocument& document,
                                                    std::uint32_t number, std::uint16_t generation);

struct SaveRequest {
  bool incremental = false;
  bool object_streams = true;
  // One edit made before saving: the entry KEY of the document information
  // dictionary set to the text VALUE.
  std::optional<std::pair<std::string, std::string>> set_info;
};

// Sets /Info /KEY to the text string VALUE, making the dictionary when the
// file has none. A leading "/" of the key is dropped.
std::expected<void, std::string> set_info_entry(pdf::CosDocument& document, std::string key,
                                                std::string_view value);

std::expected<pdf::ByteBuffer, std::string> save_file(pdf::CosDocument& document,
                                                      const SaveRequest& request);

// "rc4-40", "rc4-128", "aes-128" or "aes-256".
std::optional<pdf::SecurityKind> security_kind_named(std::string_view name);

// 64 hexadecimal digits; nothing for any other text.
std::optional<std::array<std::uint8_t, 32>> seed_from_hex(std::string_view hex);

// Applies the security of the request and answers the full save.
std::expected<pdf::ByteBuffer, std::string> protect_file(pdf::CosDocument& document,
                                                         const pdf::EncryptionRequest& request);

// Removes the document's security and answers the full save.
std::expected<pdf::ByteBuffer, std::string> unprotect_file(pdf::CosDocument& document);

}  // namespace varnosta::cos_tool
