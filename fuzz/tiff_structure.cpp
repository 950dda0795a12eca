// Fuzzes the TIFF structure reader the way document creation calls it: the
// header is read here, then the first directories of the chain with their
// sub-directories, under tight limits. Input that is no TIFF header still
// reaches the reader: its first byte picks the byte order and the format,
// the next four the offset.
#include "tiff/tiff_structure_reader.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>

namespace {

using namespace varnosta::tiff;

std::uint64_t number(std::span<const std::uint8_t> d, std::size_t at, unsigned size, bool be) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) {
    unsigned shift = be ? 8 * (size - 1 - i) : 8 * i;
    v |= static_cast<std::uint64_t>(d[at + i]) << shift;
  }
  return v;
}

std::size_t walk(const TiffIfd& ifd, std::size_t depth) {
  check(depth <= 4);
  for (std::size_t i = 1; i < ifd.entries.size(); ++i) {
    check(ifd.entries[i - 1].tag < ifd.entries[i].tag);
  }
  for (const TiffIfdEntry& e : ifd.entries) {
    check(find_ifd_entry(ifd.entries, e.tag) == &e);
    auto list = ifd_entry_unsigned_list(e);
    check(list.size() <= tiff_value_count(e.value));
    (void)tiff_value_type(e.value);
  }
  (void)tiff_orientation(ifd.entries);
  (void)tiff_bits_per_sample(ifd.entries);
  std::size_t count = 1;
  for (const TiffIfd& sub : ifd.sub_ifds) count += walk(sub, depth + 1);
  for (const auto* p : {ifd.exif.get(), ifd.gps.get(), ifd.interop.get()}) {
    if (p != nullptr) count += walk(*p, depth + 1);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8 || size > (1 << 20)) return 0;
  std::span<const std::uint8_t> d(data, size);
  bool be = d[0] == 'M' && d[1] == 'M';
  bool tiff_header = be || (d[0] == 'I' && d[1] == 'I');
  std::uint64_t version = tiff_header ? number(d, 2, 2, be) : 0;
  bool bigtiff = version == 43;
  std::uint64_t offset = 0;
  if (tiff_header && (version == 42 || (bigtiff && size >= 16))) {
    offset = bigtiff ? number(d, 8, 8, be) : number(d, 4, 4, be);
  } else {
    be = (d[0] & 1) != 0;
    bigtiff = (d[0] & 2) != 0;
    offset = number(d, 1, 4, false);
  }

  TiffReadLimits limits;
  limits.ifd_count = 64;
  limits.nesting_depth = 4;
  limits.entries_per_ifd = 256;
  limits.total_entries = 2048;
  limits.follow_sub_ifds = true;
  if ((d[0] & 4) != 0) limits.value_bytes = 4096;

  // The chain is the caller's to walk; guard it against loops as a caller must.
  std::set<std::uint64_t> seen;
  for (int page = 0; page < 8 && offset != 0 && seen.insert(offset).second; ++page) {
    auto read = read_tiff_ifd(d, offset, be, bigtiff, limits);
    if (!read) {
      check(!read.error().text().empty());
      break;
    }
    check(read->ifd.offset == offset);
    check(walk(read->ifd, 0) <= limits.ifd_count);
    // (Entries are not compared whole: a float value may be a NaN.)
    const TiffIfd copy = read->ifd;
    check(copy.entries.size() == read->ifd.entries.size() && copy.offset == read->ifd.offset);
    offset = read->next_offset;
  }
  return 0;
}
