// The directory skeleton of TIFF and BigTIFF files.
#include "image-codecs/tiff.hpp"

#include "codecs/tiff/entry_values.hpp"
#include "codecs/tiff/tags.hpp"
#include "codecs/tiff/tiff_bytes.hpp"

#include "base/checked.hpp"

#include <bit>
#include <set>

namespace varnosta::image {

namespace {

using namespace tiff_tags;

using tiff_bytes::read_uint;

// These three limits bound the work a file can demand; passing one marks the structure incomplete
// instead of failing the walk.
constexpr std::size_t max_pages = 10000;
constexpr std::uint64_t max_sub_ifds = 256;
// Top-level directories have depth 0, so SubIFDs are followed down to depth 4, and those of a
// depth 4 directory are left out.
constexpr unsigned max_sub_ifd_depth = 4;

// The first value of the first entry with this tag.
std::optional<std::uint64_t> first_value(const TiffHeader& header, const TiffDirectory& dir, std::uint16_t tag) {
  const TiffEntry* e = dir.find(tag);
  if (e == nullptr) return std::nullopt;
  return tiff_entry_uint(header, *e, 0);
}

std::uint16_t u16_or(std::optional<std::uint64_t> v, std::uint16_t fallback) {
  return v && *v < 65536 ? static_cast<std::uint16_t>(*v) : fallback;
}

// 0 stands for missing or too large, and find_main_tiff_page passes over pages with such a size.
std::uint32_t u32_or_zero(std::optional<std::uint64_t> v) {
  return v && *v <= 0xFFFFFFFFU ? static_cast<std::uint32_t>(*v) : 0;
}

// Takes the first value of each tag, so BitsPerSample 8, 8, 8 gives 8. Samples, bits, sample
// format and compression fall back to 1, the TIFF default, when missing or above 65535.
TiffPageInfo page_info(const TiffHeader& header, const TiffDirectory& dir, std::optional<std::size_t> parent) {
  TiffPageInfo info;
  info.parent = parent;
  info.offset = dir.offset;
  if (const auto p = first_value(header, dir, tag_photometric); p && *p < 65536) {
    info.photometric = static_cast<std::uint16_t>(*p);
  }
  info.width = u32_or_zero(first_value(header, dir, tag_width));
  info.height = u32_or_zero(first_value(header, dir, tag_height));
  info.samples_per_pixel = u16_or(first_value(header, dir, tag_samples), 1);
  info.bits_per_sample = u16_or(first_value(header, dir, tag_bits), 1);
  info.sample_format = u16_or(first_value(header, dir, tag_sample_format), 1);
  info.compression = u16_or(first_value(header, dir, tag_compression), 1);
  info.tiled = dir.find(tag_tile_offsets) != nullptr;
  info.planar = first_value(header, dir, tag_planar) == 2U;
  const auto new_type = first_value(header, dir, tag_new_subfile_type);
  // The mask bit is tested first, so a value of 5, with both bits set, is a mask. The older
  // SubfileType decides only when neither bit is set.
  if (new_type && (*new_type & 4U) != 0) {
    info.kind = SubfileKind::TransparencyMask;
  } else if ((new_type && (*new_type & 1U) != 0) || first_value(header, dir, tag_subfile_type) == 2U) {
    info.kind = SubfileKind::ReducedResolution;
  }
  return info;
}

// Walks directories depth first into one list, so a page's sub-pages come after it and before the
// next page of its chain. It keeps a reference to the header, which must outlive it. Damage does
// not discard pages already found; it clears `complete_`, which is never set back.
class Walker {
 public:
  explicit Walker(const TiffHeader& header)
      : header_(header), budget_(header.bytes.size() / 12 + 64) {}

  // The loop follows next offsets and the recursion only SubIFDs, so call depth stays bounded
  // however long a chain is. A refused directory ends its own chain, while the chain of its parent
  // goes on.
  void walk_chain(std::uint64_t offset, std::optional<std::size_t> parent, unsigned depth) {
    while (offset != 0) {
      const auto dir = admit(offset);
      if (!dir) {
        complete_ = false;
        return;
      }
      // Taken before the push, so it is this page's own index, which its sub-pages carry as
      // `parent`.
      const std::size_t index = pages_.size();
      pages_.push_back(page_info(header_, *dir, parent));
      const std::vector<std::uint64_t> subs = sub_ifd_offsets(*dir);
      if (depth < max_sub_ifd_depth) {
        for (const std::uint64_t sub : subs) walk_chain(sub, index, depth + 1);
      } else if (!subs.empty()) {
        complete_ = false;
      }
      offset = dir->next_offset;
    }
  }

  TiffStructure finish() && {
    return TiffStructure{std::move(pages_), header_.is_bigtiff(), header_.little_endian, complete_};
  }
  bool empty() const { return pages_.empty(); }

 private:
  // The checks a directory passes before it is walked, in their order.
  std::optional<TiffDirectory> admit(std::uint64_t offset) {
    if (pages_.size() >= max_pages) return std::nullopt;
    // Stops loops: an offset already tried, in whatever chain, is not walked again.
    if (!visited_.insert(offset).second) return std::nullopt;
    if (offset < header_.header_size()) return std::nullopt;
    const auto count = read_uint(header_.bytes, offset, header_.is_bigtiff() ? 8 : 2, header_.little_endian);
    if (!count) return std::nullopt;
    // Compared before subtracting, as the unsigned budget would wrap. A huge count is thus refused
    // before its entries are read.
    if (budget_ < *count) return std::nullopt;
    budget_ -= *count;
    return read_tiff_directory(header_, offset);
  }

  std::vector<std::uint64_t> sub_ifd_offsets(const TiffDirectory& dir) {
    std::vector<std::uint64_t> out;
    const TiffEntry* entry = nullptr;
    for (const TiffEntry& e : dir.entries) {
      if (e.tag != tag_sub_ifds) continue;
      if (entry != nullptr) {
        complete_ = false;  // a second SubIFDs entry is not followed
        break;
      }
      entry = &e;
    }
    if (entry == nullptr || entry->count == 0) return out;
    // LONG, IFD, LONG8 and IFD8, the types that can hold a file offset here.
    if (entry->type != 4 && entry->type != 13 && entry->type != 16 && entry->type != 18) {
      complete_ = false;
      return out;
    }
    if (entry->count > max_sub_ifds) complete_ = false;
    const std::uint64_t n = std::min(entry->count, max_sub_ifds);
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto v = tiff_entry_uint(header_, *entry, i);
      // Offsets read before the unreadable one are still followed.
      if (!v) {
        complete_ = false;
        break;
      }
      if (*v != 0) out.push_back(*v);
    }
    return out;
  }

  const TiffHeader& header_;
  std::vector<TiffPageInfo> pages_;
  // An ordered set: its keys come from the file, and a tree cannot be
  // flooded the way an unkeyed hash table can.
  std::set<std::uint64_t> visited_;
  // Entries still allowed over all directories together. A classic entry takes 12 bytes, so 1200
  // bytes allow 100 + 64 = 164; directories that overlap in the file cannot multiply the work
  // beyond that.
  std::uint64_t budget_;
  bool complete_ = true;
};

}  // namespace

const TiffEntry* TiffDirectory::find(std::uint16_t tag) const {
  for (const TiffEntry& e : entries) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

// On a mismatch the header comes back with only `bytes` set, which callers detect through
// is_tiff().
TiffHeader parse_tiff_header(std::span<const std::uint8_t> bytes) {
  TiffHeader header;
  header.bytes = bytes;
  if (bytes.size() < 8 || bytes[0] != bytes[1] || (bytes[0] != 'I' && bytes[0] != 'M')) return header;
  const bool little = bytes[0] == 'I';
  // Dereferenced without a test because the size check covers the first 8 bytes; the BigTIFF
  // branch asks for 16 before it reads further.
  const std::uint64_t version = *read_uint(bytes, 2, 2, little);
  if (version == 42) {
    header.little_endian = little;
    header.first_offset = *read_uint(bytes, 4, 4, little);
    header.bigtiff = 0;
  } else if (version == 43 && bytes.size() >= 16 && *read_uint(bytes, 4, 2, little) == 8 &&
             *read_uint(bytes, 6, 2, little) == 0) {
    header.little_endian = little;
    header.first_offset = *read_uint(bytes, 8, 8, little);
    header.bigtiff = 1;
  }
  return header;
}

std::optional<std::uint32_t> tiff_type_size(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return std::nullopt;
  }
}

// Reads the entry count, the entries and the next offset, which lie back to back. In a classic
// file, a directory at 8 with 2 entries has them at 10 and 22, and its next offset at 34.
std::optional<TiffDirectory> read_tiff_directory(const TiffHeader& header, std::uint64_t offset) {
  if (!header.is_tiff() || offset < header.header_size()) return std::nullopt;
  const bool big = header.is_bigtiff();
  const bool le = header.little_endian;
  const unsigned count_size = big ? 8 : 2;
  const unsigned word = big ? 8 : 4;
  const std::uint64_t entry_size = big ? 20 : 12;
  const auto count = read_uint(header.bytes, offset, count_size, le);
  // Keeps `*count * entry_size` from overflowing and the reserve below small; a classic count has
  // 2 bytes and cannot get this high.
  if (!count || (big && *count >= 65536)) return std::nullopt;
  const auto entries_at = base::checked_add<std::uint64_t>(offset, count_size);
  if (!entries_at) return std::nullopt;
  const auto next_at = base::checked_add<std::uint64_t>(*entries_at, *count * entry_size);
  if (!next_at) return std::nullopt;
  // This word lies behind the last entry, so reading it first shows that the entries are inside
  // the file, which is what lets the loop dereference its reads. A directory cut off before it is
  // dropped whole.
  const auto next = read_uint(header.bytes, *next_at, word, le);
  if (!next) return std::nullopt;
  TiffDirectory dir;
  dir.offset = offset;
  dir.next_offset = *next;
  dir.next_field_position = *next_at;
  dir.entries.reserve(static_cast<std::size_t>(*count));
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t at = *entries_at + i * entry_size;
    TiffEntry e;
    e.tag = static_cast<std::uint16_t>(*read_uint(header.bytes, at, 2, le));
    e.type = static_cast<std::uint16_t>(*read_uint(header.bytes, at + 2, 2, le));
    e.count = *read_uint(header.bytes, at + 4, big ? 8 : 4, le);
    const std::uint64_t field = at + (big ? 12 : 8);
    const auto size = tiff_type_size(e.type);
    if (!size) {
      // Entries of unknown type are dropped, but SubIFDs is kept so that the walker sees it and
      // marks the structure incomplete.
      if (e.tag != tag_sub_ifds) continue;
      e.position = field;
    } else {
      const auto bytes = base::checked_mul<std::uint64_t>(e.count, *size);
      // Values that fit the field are stored in it, others at the offset it holds: in a classic
      // file 2 SHORTs (4 bytes) are inline, 3 (6 bytes) are not. A byte count that overflows is
      // taken as not fitting.
      e.position = bytes && *bytes <= word ? field : *read_uint(header.bytes, field, word, le);
    }
    dir.entries.push_back(e);
  }
  return dir;
}

namespace {

// Where the index-th value of `size` bytes lies, when that can be said.
std::optional<std::uint64_t> value_at(const TiffEntry& entry, std::uint64_t index, unsigned size) {
  if (index >= entry.count || size == 0) return std::nullopt;
  const auto step = base::checked_mul<std::uint64_t>(index, size);
  if (!step) return std::nullopt;
  // Index 2 of SHORTs at 100 gives 104. The place may still lie past the end of the file, which is
  // left to the read that follows.
  return base::checked_add(entry.position, *step);
}

}  // namespace

std::optional<std::uint64_t> tiff_entry_uint(const TiffHeader& header, const TiffEntry& entry, std::uint64_t index) {
  const unsigned size = tiff_bytes::uint_type_size(entry.type);
  const auto at = value_at(entry, index, size);
  if (!at) return std::nullopt;
  return read_uint(header.bytes, *at, size, header.little_endian);
}

std::optional<double> tiff_entry_real(const TiffHeader& header, const TiffEntry& entry, std::uint64_t index) {
  const bool le = header.little_endian;
  switch (entry.type) {
    case 5: {
      const auto at = value_at(entry, index, 8);
      if (!at) return std::nullopt;
      const auto num = read_uint(header.bytes, *at, 4, le);
      // The guard keeps the position from wrapping round to a small offset.
      const auto den = *at <= UINT64_MAX - 4 ? read_uint(header.bytes, *at + 4, 4, le) : std::nullopt;
      if (!num || !den || *den == 0) return std::nullopt;
      return static_cast<double>(*num) / static_cast<double>(*den);
    }
    case 11: {
      const auto at = value_at(entry, index, 4);
      const auto v = at ? read_uint(header.bytes, *at, 4, le) : std::nullopt;
      if (!v) return std::nullopt;
      return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(*v)));
    }
    case 12: {
      const auto at = value_at(entry, index, 8);
      const auto v = at ? read_uint(header.bytes, *at, 8, le) : std::nullopt;
      if (!v) return std::nullopt;
      return std::bit_cast<double>(*v);
    }
    default: {
      const auto v = tiff_entry_uint(header, entry, index);
      if (!v) return std::nullopt;
      // Integers above 2^53 may be rounded.
      return static_cast<double>(*v);
    }
  }
}

// Fails only when not even the first directory could be read; later damage shows in the
// structure's completeness flag.
std::expected<TiffStructure, ImageError> walk_tiff_directories(const TiffHeader& header) {
  Walker walker(header);
  walker.walk_chain(header.first_offset, std::nullopt, 0);
  if (walker.empty()) {
    return std::unexpected(image_error_new(ImageFormat::Tiff, "the first image directory is missing or cut off"));
  }
  return std::move(walker).finish();
}

std::expected<TiffStructure, ImageError> probe_tiff_header(std::span<const std::uint8_t> bytes) {
  const TiffHeader header = parse_tiff_header(bytes);
  if (!header.is_tiff()) return std::unexpected(image_error_new(ImageFormat::Tiff, "not a TIFF or BigTIFF header"));
  return walk_tiff_directories(header);
}

// Picks the first top-level full image with a usable size. Failing that it settles for page 0,
// whatever its kind, and only an empty list gives nothing.
std::optional<std::size_t> find_main_tiff_page(std::span<const TiffPageInfo> pages) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const TiffPageInfo& p = pages[i];
    if (!p.parent && p.kind == SubfileKind::FullImage && p.width != 0 && p.height != 0) return i;
  }
  if (!pages.empty()) return 0;
  return std::nullopt;
}

// Answers 1, the normal orientation, whenever the file, page or tag cannot be used, so callers
// have no error to handle. Without a given page the main one is used.
std::uint16_t tiff_page_orientation(std::span<const std::uint8_t> bytes, std::optional<std::size_t> page) {
  const TiffHeader header = parse_tiff_header(bytes);
  if (!header.is_tiff()) return 1;
  const auto structure = walk_tiff_directories(header);
  if (!structure) return 1;
  const auto index = page ? page : find_main_tiff_page(structure->pages);
  if (!index || *index >= structure->pages.size()) return 1;
  // Read again, as page_info records the directory's offset but not its orientation.
  const auto dir = read_tiff_directory(header, structure->pages[*index].offset);
  if (!dir) return 1;
  const TiffEntry* e = dir->find(tag_orientation);
  if (e == nullptr || e->count != 1 || (e->type != 3 && e->type != 4)) return 1;
  const auto v = tiff_entry_uint(header, *e, 0);
  return v && *v >= 1 && *v <= 8 ? static_cast<std::uint16_t>(*v) : 1;
}

}  // namespace varnosta::image
