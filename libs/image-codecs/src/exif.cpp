// Reading Exif blocks: resolution and orientation of IFD0, and resetting the
// orientation once the pixels have been turned upright.
#include "image-codecs/image_metadata.hpp"

#include "exif_block.hpp"
#include "resolution_check.hpp"

#include <algorithm>

namespace varnosta::image {

using exif::ByteOrder;
using exif::TiffHeader;

// Collects the entries for horizontal resolution (282), vertical resolution (283) and unit (296)
// in directory order, duplicates included. Positions count from the start of the TIFF data, not of
// the block, so callers must apply them to what tiff_data returns. An unreadable header gives
// nullopt, a directory without these tags an empty list.
std::optional<ExifResolutionTags> scan_exif_resolution_tags(std::span<const std::uint8_t> bytes) {
  const auto d = exif::tiff_data(bytes);
  const auto header = exif::read_header(d);
  if (!header) return std::nullopt;
  ExifResolutionTags out;
  out.little_endian = header->order.little;
  out.big_tiff = header->big;
  for (const exif::Entry& e : exif::ifd0_entries(d, *header)) {
    if (e.tag != 282 && e.tag != 283 && e.tag != 296) continue;
    ExifResolutionTag t;
    t.tag = e.tag;
    t.type = e.type;
    t.count = e.count;
    t.entry_at = e.at;
    if (e.type == 3 || e.type == 5) {
      const std::uint64_t size = base_size_product(exif::type_size(e.type), e.count);
      // Small values sit in the entry itself, larger ones behind an offset. A single rational
      // takes 8 bytes, so classic TIFF with its 4-byte field needs an offset, while BigTIFF holds
      // it in place.
      if (size <= header->value_size()) {
        t.value_at = e.value_field;
        t.valid = true;
      } else {
        const std::uint8_t* p = d.data() + e.value_field;
        t.value_at = header->big ? header->order.u64(p) : header->order.u32(p);
        t.valid = exif::inside(d, t.value_at, size);
      }
    }
    out.tags.push_back(t);
  }
  return out;
}

std::optional<double> read_exif_rational(const ExifResolutionTag& entry, bool little_endian,
                                         std::span<const std::uint8_t> tiff) {
  if (entry.type != 5 || entry.count != 1 || !entry.valid || !exif::inside(tiff, entry.value_at, 8)) {
    return std::nullopt;
  }
  const ByteOrder order{little_endian};
  const std::uint32_t numerator = order.u32(tiff.data() + entry.value_at);
  const std::uint32_t denominator = order.u32(tiff.data() + entry.value_at + 4);
  // A zero denominator counts as no value, which makes exif_resolution give up on both axes.
  if (denominator == 0) return std::nullopt;
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

// Returns the resolution per inch, or an empty one unless both axes can be read. A missing unit
// tag means inches; a unit other than 2 (inch) or 3 (centimetre) gives no resolution. At 118 per
// centimetre the result is 118 * 2.54 = 299.72.
Resolution exif_resolution(std::span<const std::uint8_t> exif_block) {
  const auto scan = scan_exif_resolution_tags(exif_block);
  if (!scan) return {};
  const auto d = exif::tiff_data(exif_block);
  // The first of several equal tags wins. The pointer leads into scan, which must outlive it.
  auto first = [&](std::uint16_t tag) -> const ExifResolutionTag* {
    const auto it = std::find_if(scan->tags.begin(), scan->tags.end(),
                                 [&](const ExifResolutionTag& t) { return t.tag == tag; });
    return it == scan->tags.end() ? nullptr : &*it;
  };
  double factor = 1.0;
  if (const ExifResolutionTag* unit = first(296)) {
    if (unit->type != 3 || unit->count != 1 || !unit->valid) return {};
    const std::uint16_t value = ByteOrder{scan->little_endian}.u16(d.data() + unit->value_at);
    if (value == 2) {
      factor = 1.0;
    } else if (value == 3) {
      factor = 2.54;
    } else {
      return {};
    }
  }
  const ExifResolutionTag* xt = first(282);
  const ExifResolutionTag* yt = first(283);
  if (xt == nullptr || yt == nullptr) return {};
  const auto x = read_exif_rational(*xt, scan->little_endian, d);
  if (!x) return {};
  const auto y = read_exif_rational(*yt, scan->little_endian, d);
  if (!y) return {};
  return checked_resolution(*x * factor, *y * factor);
}

// The first orientation entry decides, even if its value is unusable: anything outside 1 to 8
// gives 1, as do a missing tag and an unreadable header.
std::uint16_t exif_orientation(std::span<const std::uint8_t> exif_block) {
  const auto d = exif::tiff_data(exif_block);
  const auto header = exif::read_header(d);
  if (!header) return 1;
  for (const exif::Entry& e : exif::ifd0_entries(d, *header)) {
    if (e.tag != 274) continue;
    std::uint32_t value = 0;
    if (e.type == 3) {
      if (!exif::inside(d, e.value_field, 2)) return 1;
      value = header->order.u16(d.data() + e.value_field);
    } else {
      if (!exif::inside(d, e.value_field, 4)) return 1;
      value = header->order.u32(d.data() + e.value_field);
    }
    return value >= 1 && value <= 8 ? static_cast<std::uint16_t>(value) : 1;
  }
  return 1;
}

// Returns a copy of the block with the orientation set to 1, or nullopt if the block cannot be
// read or needs no change. Values are overwritten in place, so the length and all offsets stay as
// they were.
std::optional<std::vector<std::uint8_t>> reset_exif_orientation(std::span<const std::uint8_t> block) {
  // The directory is read relative to the TIFF data, but the copy holds the whole block, so the
  // same skip is applied again when writing.
  const std::size_t skip = exif::has_exif_header(block) ? 6 : 0;
  const auto d = block.subspan(skip);
  const auto header = exif::read_header(d);
  if (!header) return std::nullopt;
  // The first directory must lie wholly in the block.
  if (header->ifd0 < (header->big ? 16U : 8U)) return std::nullopt;
  const auto count = exif::ifd0_count(d, *header);
  if (!count) return std::nullopt;
  // Entry count, entries and the link to the next directory must all fit. In classic TIFF ten
  // entries take 2 + 120 + 4 = 126 bytes. This is what allows the value fields to be read and
  // written below without further bounds checks.
  const std::uint64_t table = base_size_product(*count, header->entry_size());
  if (!exif::inside(d, header->ifd0, base_size_sum(header->count_size(), table, header->link_size()))) {
    return std::nullopt;
  }
  std::vector<exif::Entry> found;
  bool all_one = true;
  for (const exif::Entry& e : exif::ifd0_entries(d, *header)) {
    if (e.tag != 274 || e.count != 1 || (e.type != 3 && e.type != 4)) continue;
    found.push_back(e);
    const std::uint32_t v =
        e.type == 3 ? header->order.u16(d.data() + e.value_field) : header->order.u32(d.data() + e.value_field);
    if (v != 1) all_one = false;
  }
  // Also true when no suitable entry was found.
  if (all_one) return std::nullopt;
  std::vector<std::uint8_t> out(block.begin(), block.end());
  std::uint8_t* tiff = out.data() + skip;
  // Duplicates are reset too, so a reader that picks a later entry does not turn the image again.
  // Each keeps its type and byte order.
  for (const exif::Entry& e : found) {
    if (e.type == 3) {
      header->order.put16(tiff + e.value_field, 1);
    } else {
      header->order.put32(tiff + e.value_field, 1);
    }
  }
  return out;
}

}  // namespace varnosta::image
