// Fuzzes image export: every image XObject of a document opened from the
// input, under a small decode budget, and the colour conversion of each.
#include "create/image_colour.hpp"
#include "create/image_export.hpp"
#include "pdf/document.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto bytes = std::make_shared<const pdf::ByteBuffer>(data, data + size);
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  pdf::ObjectIterator it = pdf::iter_all_objects(*document);
  std::size_t seen = 0;
  while (auto n = it.next()) {
    // Counts every object, not just images, so a file with very many objects ends the loop after
    // 256.
    if (++seen > 256) break;
    const std::uint16_t generation = pdf::object_generation(*document, *n);
    pdf::SharedObject object = pdf::get_object(*document, *n, generation);
    const pdf::CosStream* stream = object->as_stream();
    // The null tests come first because most objects are no streams and a stream may lack a
    // Subtype.
    if (stream == nullptr || !stream->dict.get("Subtype") || !stream->dict.get("Subtype")->is_name("Image")) continue;
    // A fresh budget for each image, so a costly one does not starve those after it.
    auto budget = pdf::new_decode_budget(1 << 22, 64);
    (void)create::extract_image_by_id(*document, {*n, generation}, budget);
    // The conversion is not handed the budget, so wide images are skipped here. A missing or
    // non-integer Width skips it too, while zero and negative widths go through.
    if (const auto* w = stream->dict.get("Width"); w && w->as_integer() && *w->as_integer() < 4096) {
      (void)create::convert_image_colour(*document, *stream, create::ColourTarget::Cmyk);
    }
  }
  return 0;
}
