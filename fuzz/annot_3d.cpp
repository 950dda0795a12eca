// A 3D model from the input: its first bytes choose the rectangle, the
// poster's placement and kind, the page and the activation; the rest is the
// model file, added to a small document.
#include "annot/model_3d.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

using namespace varnosta;

namespace {

// Adds a 3D model to a small one-page PDF. Byte 0 chooses the document's version and extension
// entries, and the next eleven bytes fill the Model3dSpec. What follows these twelve bytes is the
// model, given to add_3d_model and then to detect_3d_format on its own. Neither result is checked.
constexpr std::size_t request_bytes = 12;

// Four remainders of sixteen give edge values, the rest 9.2 to 586.5. For 83 the remainder is 3
// and the result 0.5 * 5 = 2.5; for 100 it is 230.
double coordinate(std::uint8_t b) {
  switch (b % 16) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return 9999999.5;
    case 2: return -1e7;
    case 3: return 0.5 * (b >> 4);
    default: return static_cast<double>(b) * 2.3;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The fixed reads of data[0] to data[11] need this, and so does size - request_bytes, which
  // would wrap around.
  if (size < request_bytes) return 0;
  const std::string header = (data[0] & 1) != 0 ? "1.4" : "2.0";
  std::string file = fuzz_pdf::make_pdf({
      (data[0] & 2) != 0 ? "<< /Type /Catalog /Pages 2 0 R /Extensions << /ADBE 4 0 R >> >>"
                         : "<< /Type /Catalog /Pages 2 0 R /Version /1.5 >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
      (data[0] & 4) != 0 ? "<< /ExtensionLevel 3 >>" : "7",
      "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>",
  });
  // Overwrites the three version characters after "%PDF-". The new text has the same length, so
  // the byte offsets in the cross-reference table still hold.
  file.replace(5, 3, header);
  auto opened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end()),
                                   pdf::SecurityCredentials::none());
  if (!opened) return 0;
  annot::Model3dSpec spec;
  spec.rect = {coordinate(data[1]), coordinate(data[2]), coordinate(data[3]), coordinate(data[4])};
  spec.poster.place = {coordinate(data[5]), coordinate(data[6]), coordinate(data[7]), coordinate(data[8])};
  spec.poster.kind = data[9] % 3;
  spec.poster.picture = {4, 0};
  // Byte 10 serves twice: 0x52 gives a width of 20 and a height of 5.
  spec.poster.width = static_cast<double>(data[10] % 4) * 10;
  spec.poster.height = static_cast<double>(data[10] >> 4);
  // The document has one page, so one of the two values names no page.
  spec.page = data[11] % 2;
  spec.activation = (data[11] >> 1) % 3;
  spec.contents = (data[11] & 8) != 0 ? "model" : "";
  spec.model = std::make_shared<const pdf::ByteBuffer>(data + request_bytes, data + size);
  const annot::NewAnnotationMeta meta{"00000000-0000-4000-8000-000000000000", "D:20240101000000Z"};
  (void)annot::add_3d_model(*opened, spec, meta);
  (void)annot::detect_3d_format({data + request_bytes, size - request_bytes});
  return 0;
}
