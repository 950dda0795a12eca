#include "edit_commands.hpp"

#include "pdf/apply_security.hpp"
#include "pdf/full_save.hpp"
#include "pdf/incremental_save.hpp"
#include "pdf/object_writer.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/text_string.hpp"
#include "pdf/writer.hpp"

#include <fmt/format.h>

namespace varnosta::cos_tool {

using namespace pdf;

std::expected<std::string, std::string> object_text(const CosDocument& document,
                                                    std::uint32_t number,
                                                    std::uint16_t generation) {
  auto object = get_object_by_id(document, number, generation);
  if (!object) return std::unexpected(object.error().text());
  ByteBuffer out;
  write_object(**object, out);
  return std::string(out.begin(), out.end());
}

std::expected<void, std::string> set_info_entry(CosDocument& document, std::string key,
                                                std::string_view value) {
  if (!key.empty() && key.front() == '/') key.erase(0, 1);
  if (key.empty()) return std::unexpected(std::string("the information key is empty"));
  make_info_indirect(document);
  const CosObject* info = document.trailer().get("Info");
  const CosObjectId* ref = info != nullptr ? info->as_reference() : nullptr;
  CosDictionary dict;
  if (ref != nullptr) {
    const SharedObject current = get_object(document, ref->number, ref->generation);
    if (const CosDictionary* d = current->as_dictionary()) dict = *d;
  }
  const CosString text = encode_text_string(value);
  dict_set(dict, std::move(key), CosObject::string(text.bytes, text.hex));
  if (ref != nullptr) {
    set_object(document, ref->number, ref->generation, CosObject::dictionary(std::move(dict)));
  } else {
    const std::uint32_t number = add_dictionary(document, std::move(dict));
    document.set_trailer_entry("Info", CosObject::reference(number, 0));
  }
  return {};
}

std::expected<ByteBuffer, std::string> save_file(CosDocument& document,
                                                 const SaveRequest& request) {
  if (request.set_info) {
    auto set = set_info_entry(document, request.set_info->first, request.set_info->second);
    if (!set) return std::unexpected(set.error());
  }
  SaveOptions options;
  options.object_streams = request.object_streams;
  auto saved =
      request.incremental ? save_incremental(document, options) : save_document(document, options);
  if (!saved) return std::unexpected(saved.error().text());
  return std::move(*saved);
}

std::optional<SecurityKind> security_kind_named(std::string_view name) {
  if (name == "rc4-40") return SecurityKind::Rc4Key40;
  if (name == "rc4-128") return SecurityKind::Rc4Key128;
  if (name == "aes-128") return SecurityKind::Aes128;
  if (name == "aes-256") return SecurityKind::Aes256;
  return std::nullopt;
}

std::optional<std::array<std::uint8_t, 32>> seed_from_hex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<std::uint8_t, 32> seed{};
  for (std::size_t i = 0; i < seed.size(); ++i) {
    const int high = digit(hex[2 * i]);
    const int low = digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    seed[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return seed;
}

std::expected<ByteBuffer, std::string> protect_file(CosDocument& document,
                                                    const EncryptionRequest& request) {
  apply_security(document, request);
  auto saved = save_document(document, SaveOptions{});
  if (!saved) return std::unexpected(saved.error().text());
  return std::move(*saved);
}

std::expected<ByteBuffer, std::string> unprotect_file(CosDocument& document) {
  remove_encryption(document);
  auto saved = save_document(document, SaveOptions{});
  if (!saved) return std::unexpected(saved.error().text());
  return std::move(*saved);
}

}  // namespace varnosta::cos_tool
