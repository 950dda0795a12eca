// Fuzzes the metadata readers and rewriters of the image library: the JPEG
// segment walk, Exif blocks (resolution, orientation, export), XMP packets
// and the removal of what JPEG and JPEG 2000 files carry about their
// makers, all on the same bytes.
#include "image-codecs/encode_image.hpp"
#include "image-codecs/exif_export.hpp"
#include "image-codecs/image_format.hpp"
#include "image-codecs/image_metadata.hpp"
#include "image-codecs/metadata_removal.hpp"
#include "fuzz_check.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

using namespace varnosta::image;

void check_resolution(const Resolution& r) {
  if (!r.present()) return;
  check(std::isfinite(r.x) && std::isfinite(r.y) && r.x > 0 && r.y > 0 && r.x <= 1000000 && r.y <= 1000000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  const std::span<const std::uint8_t> bytes(data, size);
  (void)detect_image_format(bytes);

  const JpegMetadata jpeg = read_jpeg_metadata(bytes);
  check_resolution(jpeg.resolution);

  check_resolution(exif_resolution(bytes));
  const std::uint16_t orientation = exif_orientation(bytes);
  check(orientation >= 1 && orientation <= 8);
  if (auto reset = reset_exif_orientation(bytes)) check(reset->size() == size);
  const Resolution wanted = Resolution::dpi(size % 2 == 0 ? 300.0F : 72.5F, 299.99F);
  const auto prepared = prepare_exif_for_export(bytes, wanted, (size & 4) != 0);
  check_resolution(exif_resolution(prepared));
  if (auto segment = jpeg_exif_segment(bytes, wanted)) check(segment->size() <= 65533);

  // Removal only takes pieces out, and says how many; the count alone is
  // the same.
  for (const auto& cut : {jpeg_without_metadata(bytes), jpx_without_metadata(bytes)}) {
    if (cut)
      check(cut->pieces > 0 && cut->file.size() <= size && (!cut->left_as_is || cut->file.empty()));
  }
  const auto jpeg_cut = jpeg_without_metadata(bytes);
  check(jpeg_metadata_pieces(bytes) == (jpeg_cut ? jpeg_cut->pieces : 0));

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_resolution(xmp_resolution(text));
  (void)reset_xmp_orientation(text);
  const std::string exported = prepare_xmp_for_export(text, wanted);
  check_resolution(xmp_resolution(exported));
  check(trim_xmp_for_jpeg(text).size() <= size);
  for (const auto& [start, end] : find_xmp_property(text, "tiff:XResolution")) check(start <= end && end <= size);
  return 0;
}
