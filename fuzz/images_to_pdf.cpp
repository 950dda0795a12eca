// Fuzzes the image-file route of document creation: the first byte picks
// the format's signature, the rest is the file; every prepared image is
// then stored in a new document.
#include "create/image_xobject.hpp"
#include "create/images_to_pdf.hpp"
#include "pdf/open_document.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Joins a signature and the input's remaining bytes into a file in memory, turns it into images,
// and adds those within a pixel limit to one document through one shared cache. Document and cache
// are local, so neither carries over to the next input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size == 0) return 0;
  // The lengths are explicit because some signatures hold zero bytes, where a view made from the
  // bare literal would end. The empty entry leaves the input to supply its own leading bytes.
  static constexpr std::array<std::string_view, 10> signatures = {
      std::string_view("\xFF\xD8", 2),
      std::string_view("\x89PNG\r\n\x1A\n", 8),
      std::string_view("BM", 2),
      std::string_view("GIF89a", 6),
      std::string_view("\x0A\x05\x01\x08", 4),
      std::string_view("\x00\x00\x00\x0CjP  \r\n\x87\n", 12),
      std::string_view("\xFF\x4F\xFF\x51", 4),
      std::string_view("", 0),
      std::string_view("II*\0", 4),
      std::string_view("MM\0*", 4),
  };
  // A first byte of 13 gives 13 % 10 = 3, the GIF89a entry.
  const std::string_view start = signatures[data[0] % signatures.size()];
  std::vector<std::uint8_t> file(start.begin(), start.end());
  // With a one-byte input this range is empty and the file is the signature alone.
  file.insert(file.end(), data + 1, data + size);
  auto images = create::images_to_pdf("fuzz", file, 4);
  if (!images) return 0;
  pdf::CosDocument document = pdf::new_document();
  create::IccStreamCache cache;
  for (auto& image : *images) {
    // Multiplied in 64 bits so that large sides cannot wrap below the limit of 4194304 pixels:
    // 2048 x 2048 is still stored, 2049 x 2048 is skipped.
    if (static_cast<std::uint64_t>(image.width) * image.height > (1u << 22)) continue;
    (void)create::image_page_size(image);
    (void)create::add_image_xobject(document, std::move(image), cache);
  }
  (void)create::read_jp2_boxes(std::span(data, size));
  return 0;
}
