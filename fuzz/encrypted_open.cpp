// Opens the input as an encrypted PDF, trying no password and a few common
// ones, reads every object through the security handler, opens it again
// reusing the handler, and runs the write-side encryption of a new
// protection over every object. Small decode limits keep each run short.
#include "pdf/apply_security.hpp"
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_handler.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using namespace varnosta::pdf;

constexpr std::uint64_t decode_limit = 1 << 20;
constexpr std::size_t max_objects = 2048;

PdfResult<CosDocument> open_with_common_passwords(const SharedBuffer& bytes) {
  static const char* const passwords[] = {"u", "o", "view", "master"};
  auto document = open_document(bytes, SecurityCredentials::none(), decode_limit);
  for (const char* password : passwords) {
    if (document || (document.error().kind != PdfErrorKind::PasswordRequired &&
                     document.error().kind != PdfErrorKind::WrongPassword)) {
      break;
    }
    document = open_document(bytes, SecurityCredentials::with_password(password), decode_limit);
  }
  return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const ByteBuffer>(data, data + size);
  auto document = open_with_common_passwords(bytes);
  if (!document) return 0;
  (void)effective_permissions(document->security().get());

  // Reading decrypts every string and stream.
  {
    ObjectIterator it = iter_all_objects(*document);
    std::size_t loaded = 0;
    while (auto n = it.next()) {
      if (++loaded > max_objects) break;
      SharedObject object = get_object(it.fork(), *n, object_generation(it.fork().document(), *n));
      if (const CosStream* s = object->as_stream()) (void)decode_stream(*s, decode_limit);
    }
  }

  // Opening again with the handler of the first opening.
  if (document->security()) {
    SecurityCredentials reuse;
    reuse.reuse_handler = document->security();
    reuse.reuse_file_id = first_file_id(*document);
    (void)open_document(bytes, reuse, decode_limit);
  }

  // Writing: the encryption of the handler it was opened with, then of a new
  // protection (the kind taken from the input's length).
  CosDocument& doc = *document;
  const auto encrypt_all = [&doc]() {
    std::size_t written = 0;
    for (std::uint32_t n : list_object_numbers(doc)) {
      if (++written > max_objects) break;
      const std::uint16_t g = object_generation(doc, n);
      SharedObject object = get_object(doc, n, g);
      (void)write_side_transform(doc, *object, n, n, g);
    }
  };
  encrypt_all();
  EncryptionRequest request;
  request.seed.fill(7);
  request.user_password = base::SecureBytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("u"), 1));
  request.owner_password = base::SecureBytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("o"), 1));
  request.kind = static_cast<SecurityKind>(size % 4);
  request.encrypt_metadata = (size / 4) % 2 == 0;
  apply_security(doc, request);
  encrypt_all();
  remove_encryption(doc);
  return 0;
}
