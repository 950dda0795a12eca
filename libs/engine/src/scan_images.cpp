#include "engine/scan_images.hpp"

#include <fmt/format.h>

namespace varnosta::engine {

std::expected<void, EngineError> replace_scan_images(pdf::CosDocument& document,
                                                     std::span<const ScanImageReplacement> items) {
  for (const ScanImageReplacement& item : items) {
    const pdf::SharedObject object =
        pdf::get_object(document, item.object.number, item.object.generation);
    const pdf::CosStream* stream = object->as_stream();
    const pdf::CosObject* subtype = stream != nullptr ? stream->dict.get("Subtype") : nullptr;
    if (subtype == nullptr || !subtype->is_name("Image")) {
      return std::unexpected(EngineError::refused(fmt::format(
          "object {} is no longer an image; the scan was not changed", item.object.number)));
    }
    pdf::CosStream replacement;
    replacement.dict = pdf::clone_dict_entries(item.dictionary);
    replacement.data = item.data;
    pdf::set_object(document, item.object.number, item.object.generation,
                    pdf::CosObject::stream(std::move(replacement)));
  }
  return {};
}

}  // namespace varnosta::engine
