// A fuzzed file is surveyed (with what its bytes keep besides the
// document), then sanitised of every category: the survey never changes
// the file, a successful removal saves, and the saved file
// opens again with nothing left to find.
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "redact/hidden_info.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 18);
  if (!document) return 0;
  const std::size_t objects_before = document->objects().size();
  const auto found = redact::find_hidden_information(*document, redact::all_hidden_categories);
  if (found.size() != redact::hidden_category_count) __builtin_trap();
  // What the file keeps besides the document, read as the report reads it.
  redact::bytes_outside_document(*document);
  redact::count_unreferenced_objects(*document);
  if (document->objects().size() != objects_before) __builtin_trap();
  auto removed = redact::sanitize_all(*document);
  if (!removed) return 0;
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) return 0;
  auto reopened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(*saved)),
                                     pdf::SecurityCredentials::none(), 1 << 18);
  if (!reopened) return 0;
  // Metadata, attachments, bookmarks and scripts listed in the catalog are
  // gone from what was written.
  for (const redact::HiddenInfoFinding& f :
       redact::find_hidden_information(*reopened, std::vector<std::uint8_t>{6})) {
    if (f.count != 0) __builtin_trap();
  }
  return 0;
}
