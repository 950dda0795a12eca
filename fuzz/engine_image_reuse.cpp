// Fuzzes the test of whether an image the document holds is the picture of
// an image file: the input is the file, checked against a JPEG 2000 image,
// a small gray image and the catalogue, then inserted and checked against
// its own image. Never fails; a match of the catalogue is a fault.
#include "create/images_to_pdf.hpp"
#include "engine/image_reuse.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  const std::span<const std::uint8_t> file(data, size);
  const std::string text = fuzz_pdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      fuzz_pdf::stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /Filter /JPXDecode",
                       std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64))),
      fuzz_pdf::stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                       "/BitsPerComponent 8",
                       "abcd"),
  });
  auto opened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                   pdf::SecurityCredentials::none());
  if (!opened) std::abort();
  pdf::CosDocument& document = *opened;
  (void)engine::image_xobject_matches_file(document, 4, 0, file);
  (void)engine::image_xobject_matches_file(document, 5, 0, file);
  if (engine::image_xobject_matches_file(document, 1, 0, file)) std::abort();
  if (engine::image_xobject_matches_file(document, 5, 1, file)) std::abort();
  auto inserted = create::insert_image_file(document, "fuzzed", file);
  if (!inserted) return 0;
  (void)engine::image_xobject_matches_file(document, inserted->id.number, inserted->id.generation, file);
  (void)engine::export_image_xobject(document, inserted->id);
  return 0;
}
