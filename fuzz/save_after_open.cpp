// Opens the input as a PDF, edits it a little, and saves it in full with and
// without object streams and as an incremental update; each result is opened
// again.
#include "pdf/document.hpp"
#include "pdf/full_save.hpp"
#include "pdf/incremental_save.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace varnosta::pdf;

// Saving needs a document opened with the full decode limit, so the input's
// size bounds what its streams can decode to instead.
constexpr std::size_t max_input = 262144;

void edit(CosDocument& document) {
  CosDictionary added;
  dict_set(added, "VNFuzz", CosObject::integer(1));
  const std::uint32_t number = add_dictionary(document, std::move(added));
  if (const auto root = dict_get_reference(document.trailer(), "Root")) {
    const SharedObject catalog = get_object(document, root->number, root->generation);
    if (const CosDictionary* dict = catalog->as_dictionary()) {
      CosDictionary changed = *dict;
      dict_set(changed, "VNFuzz", CosObject::reference(number, 0));
      (void)replace_object(document, root->number, root->generation,
                           CosObject::dictionary(std::move(changed)));
    }
  }
  const std::vector<std::uint32_t> numbers = list_object_numbers(document);
  if (numbers.size() > 2) {
    const std::uint32_t last = numbers.back();
    delete_object(document, last, object_generation(document, last));
  }
}

void reopen(const PdfResult<ByteBuffer>& saved, bool full) {
  if (!saved) return;
  // A full save always starts with its header.
  if (full && (saved->size() < 5 || std::memcmp(saved->data(), "%PDF-", 5) != 0)) __builtin_trap();
  auto bytes = std::make_shared<const ByteBuffer>(*saved);
  (void)open_document(bytes, SecurityCredentials::none());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return 0;
  auto bytes = std::make_shared<const ByteBuffer>(data, data + size);
  auto document = open_document(bytes, SecurityCredentials::none());
  if (!document) return 0;
  edit(*document);
  SaveOptions options;
  options.id_seed = 1;
  options.fixed_id = std::array<std::uint8_t, 16>{};
  options.object_streams = true;
  reopen(save_document(*document, options), true);
  options.object_streams = false;
  reopen(save_document(*document, options), true);
  options.mod_date = "D:20260101000000Z";
  options.drop_unreferenced_added_objects = true;
  reopen(save_incremental(*document, options), false);
  return 0;
}
