#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

// Reading the TIFF structure of an Exif block: its header, the entries of
// IFD0 and values in the block's byte order.
namespace varnosta::image::exif {

inline constexpr std::uint8_t exif_header[6] = {'E', 'x', 'i', 'f', 0, 0};

inline bool has_exif_header(std::span<const std::uint8_t> b) {
  return b.size() >= 6 && std::memcmp(b.data(), exif_header, 6) == 0;
}

struct ByteOrder {
  bool little = true;

  std::uint16_t u16(const std::uint8_t* p) const {
    return little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
  }
  std::uint32_t u32(const std::uint8_t* p) const {
    return little ? (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                     std::uint32_t{p[3]} << 24)
                  : (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
                     std::uint32_t{p[3]});
  }
  std::uint64_t u64(const std::uint8_t* p) const {
    const std::uint64_t a = u32(p), b = u32(p + 4);
    return little ? (a | b << 32) : (a << 32 | b);
  }
  void put16(std::uint8_t* p, std::uint16_t v) const {
    if (little) {
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
    } else {
      p[0] = static_cast<std::uint8_t>(v >> 8);
      p[1] = static_cast<std::uint8_t>(v);
    }
  }
  void put32(std::uint8_t* p, std::uint32_t v) const {
    for (int i = 0; i < 4; ++i) p[little ? i : 3 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void put64(std::uint8_t* p, std::uint64_t v) const {
    for (int i = 0; i < 8; ++i) p[little ? i : 7 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};

// The TIFF data of a block and where its first directory is.
struct TiffHeader {
  ByteOrder order;
  bool big = false;
  std::uint64_t ifd0 = 0;
  std::size_t entry_size() const { return big ? 20 : 12; }
  std::size_t count_size() const { return big ? 8 : 2; }
  std::size_t link_size() const { return big ? 8 : 4; }
  std::size_t value_size() const { return big ? 8 : 4; }
};

// The bytes after an optional "Exif\0\0".
inline std::span<const std::uint8_t> tiff_data(std::span<const std::uint8_t> block) {
  return has_exif_header(block) ? block.subspan(6) : block;
}

// "II" or "MM", classic (42) or BigTIFF (43, offset size 8, zero).
inline std::optional<TiffHeader> read_header(std::span<const std::uint8_t> d) {
  if (d.size() < 8) return std::nullopt;
  TiffHeader h;
  if (d[0] == 'I' && d[1] == 'I') {
    h.order.little = true;
  } else if (d[0] == 'M' && d[1] == 'M') {
    h.order.little = false;
  } else {
    return std::nullopt;
  }
  const std::uint16_t magic = h.order.u16(d.data() + 2);
  if (magic == 42) {
    h.ifd0 = h.order.u32(d.data() + 4);
    return h;
  }
  if (magic == 43 && d.size() >= 16 && h.order.u16(d.data() + 4) == 8 && h.order.u16(d.data() + 6) == 0) {
    h.big = true;
    h.ifd0 = h.order.u64(d.data() + 8);
    return h;
  }
  return std::nullopt;
}

inline bool inside(std::span<const std::uint8_t> d, std::uint64_t at, std::uint64_t length) {
  return at <= d.size() && length <= d.size() - at;
}

// The entry count of IFD0, when its count field is inside the data.
inline std::optional<std::uint64_t> ifd0_count(std::span<const std::uint8_t> d, const TiffHeader& h) {
  if (!inside(d, h.ifd0, h.count_size())) return std::nullopt;
  const std::uint8_t* p = d.data() + h.ifd0;
  return h.big ? h.order.u64(p) : h.order.u16(p);
}

struct Entry {
  std::size_t at = 0;  // position of the entry in the data
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint64_t count = 0;
  std::size_t value_field = 0;  // position of the value or offset field
};

// The entries of IFD0 that lie wholly inside the data, in order.
inline std::vector<Entry> ifd0_entries(std::span<const std::uint8_t> d, const TiffHeader& h) {
  std::vector<Entry> out;
  const auto count = ifd0_count(d, h);
  if (!count) return out;
  const std::uint64_t first = h.ifd0 + h.count_size();
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t at = first + i * h.entry_size();
    if (!inside(d, at, h.entry_size())) break;
    const std::uint8_t* p = d.data() + at;
    Entry e;
    e.at = static_cast<std::size_t>(at);
    e.tag = h.order.u16(p);
    e.type = h.order.u16(p + 2);
    e.count = h.big ? h.order.u64(p + 4) : h.order.u32(p + 4);
    e.value_field = e.at + (h.big ? 12 : 8);
    out.push_back(e);
  }
  return out;
}

// Bytes per value of a TIFF field type (0 for unknown types).
inline std::uint64_t type_size(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 0;
  }
}

}  // namespace varnosta::image::exif
