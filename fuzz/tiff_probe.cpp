// Fuzzes the TIFF directory walk: the structure it gives must hang together
// (parents before children, readable directories, a main page in range,
// orientations 1 to 8).
#include "image-codecs/tiff.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace varnosta::image;

}  // namespace

// Probes the bytes as a TIFF and tests the answer against the other readers of the same bytes. A
// refused probe must report a malformed TIFF and ends the run; otherwise each listed page is read
// again from its offset.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto structure = probe_tiff_header(bytes);
  const std::uint16_t main_orientation = tiff_page_orientation(bytes);
  check(main_orientation >= 1 && main_orientation <= 8);
  if (!structure) {
    check(structure.error().kind == ImageErrorKind::Malformed && structure.error().format == ImageFormat::Tiff);
    return 0;
  }
  check(!structure->pages.empty() && structure->pages.size() <= 10000);
  const TiffHeader header = parse_tiff_header(bytes);
  check(header.is_tiff());
  for (std::size_t i = 0; i < structure->pages.size(); ++i) {
    const TiffPageInfo& p = structure->pages[i];
    // Page 0 can therefore have no parent, as no index is below 0.
    check(!p.parent || *p.parent < i);
    const auto dir = read_tiff_directory(header, p.offset);
    check(dir.has_value());
    // Asks for the last value; a count of 0 asks for index 0 instead of wrapping around.
    for (const TiffEntry& e : dir->entries) (void)tiff_entry_uint(header, e, e.count > 0 ? e.count - 1 : 0);
  }
  const auto main = find_main_tiff_page(structure->pages);
  check(main && *main < structure->pages.size());
  // With 3 pages this picks 0 to 3, so one past the end is tried too.
  const std::size_t pick = size > 0 ? data[size - 1] % (structure->pages.size() + 1) : 0;
  const std::uint16_t o = tiff_page_orientation(bytes, pick);
  check(o >= 1 && o <= 8);
  return 0;
}
