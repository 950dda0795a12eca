// OpenEXR headers read by our own parser (the core library validates while
// it opens a file; the header step must not), the limits checked from them,
// and the choice of a part and of its channels.
#include "codecs/exr/exr.hpp"

#include "codecs/bytes_at.hpp"

#include "base/checked.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <string_view>

namespace varnosta::image {

namespace {

// Turns the header block of an OpenEXR file into ExrHeaders and answers questions about the
// result. parse_exr_headers loops over parts and attributes, take_attribute collects the values in
// a RawPart, and finish_part checks that the required ones arrived and settles storage kind and
// chunk count. read_exr_header puts the preview check in front of that parse and the size limits
// behind it. The channel choice works on names alone, so the flat read can call it both before and
// after decoding.
constexpr ImageFormat exr = ImageFormat::OpenExr;

ImageError invalid(std::string_view text) { return exr_invalid(text); }
ImageError not_supported(std::string_view text) {
  return image_error_from_string(exr, fmt::format("not supported: {}", text));
}

std::optional<std::size_t> find_nul(std::span<const std::uint8_t> b, std::size_t from) {
  for (std::size_t i = from; i < b.size(); ++i) {
    if (b[i] == 0) return i;
  }
  return std::nullopt;
}

// Scan lines held by one chunk of a flat part; the default of 1 covers Uncompressed, Rle and Zip1.
// These figures have to match the file format, since validate_exr_headers compares the count
// derived from them with chunkCount.
std::uint32_t lines_per_chunk(ExrCompression c) {
  switch (c) {
    case ExrCompression::Zip16:
    case ExrCompression::Pxr24: return 16;
    case ExrCompression::Piz:
    case ExrCompression::B44:
    case ExrCompression::B44a:
    case ExrCompression::Dwaa:
    case ExrCompression::Htj2k32: return 32;
    case ExrCompression::Dwab:
    case ExrCompression::Htj2k256: return 256;
    default: return 1;
  }
}

// One side of the window at a given level, at least 1. A side of 5 at level 1 is 5 >> 1 = 2;
// rounding up sees the lost low bit and gives 3. The tests against 64 keep both shifts within the
// type's width.
std::uint64_t level_size(std::uint64_t full, std::uint32_t level, bool round_up) {
  std::uint64_t size = level >= 64 ? 0 : full >> level;
  if (round_up && level < 64 && (full & ((std::uint64_t{1} << level) - 1)) != 0) ++size;
  return std::max<std::uint64_t>(size, 1);
}

// Levels from full size down to a side of 1. For size 5 the loop stops at 3, as 8 is the first
// power of two not below 5: rounding up gives 4 levels (5, 3, 2, 1), rounding down 3 (5, 2, 1).
std::uint32_t level_count(std::uint64_t size, bool round_up) {
  std::uint32_t levels = 0;
  while ((std::uint64_t{1} << levels) < size && levels < 63) ++levels;  // ceil(log2)
  // A power of two has the same floor and ceiling, so it keeps its count. Size 0 is left out
  // because levels is still 0 there and the decrement would wrap.
  if (!round_up && size > 0 && !std::has_single_bit(size)) --levels;   // floor(log2)
  return levels + 1;
}

}  // namespace

// Works from the header fields without reading the offset table. A flat Zip16 part 100 lines high
// needs (100 + 15) / 16 = 7 chunks. Products and sums saturate, so an extreme tile layout gives a
// huge count instead of wrapping to a small one.
std::uint64_t implied_exr_chunk_count(const ExrPartHeader& p) {
  const std::uint64_t w = p.data_window.width, h = p.data_window.height;
  if (!p.tiled) {
    const std::uint64_t lines = p.deep ? 1 : lines_per_chunk(p.compression);
    return (h + lines - 1) / lines;
  }
  if (p.tile_width == 0 || p.tile_height == 0) return 0;
  auto tiles = [&](std::uint32_t lx, std::uint32_t ly) {
    const std::uint64_t lw = level_size(w, lx, p.round_up), lh = level_size(h, ly, p.round_up);
    return base::saturating_mul((lw + p.tile_width - 1) / p.tile_width, (lh + p.tile_height - 1) / p.tile_height);
  };
  if (p.level_mode == ExrLevelMode::One) return tiles(0, 0);
  std::uint64_t total = 0;
  // Mipmap levels shrink both sides together, and the longer side sets how many there are. An 8 by
  // 4 window with 4 by 4 tiles has levels 8x4, 4x2, 2x1 and 1x1, so 2 + 1 + 1 + 1 = 5 chunks.
  if (p.level_mode == ExrLevelMode::Mipmap) {
    const std::uint32_t n = level_count(std::max(w, h), p.round_up);
    for (std::uint32_t l = 0; l < n; ++l) total = base::saturating_add(total, tiles(l, l));
  } else {
    // Ripmap sides shrink independently, so there is a level for each pairing of lx and ly.
    const std::uint32_t nx = level_count(w, p.round_up), ny = level_count(h, p.round_up);
    for (std::uint32_t ly = 0; ly < ny; ++ly) {
      for (std::uint32_t lx = 0; lx < nx; ++lx) total = base::saturating_add(total, tiles(lx, ly));
    }
  }
  return total;
}

namespace {

std::expected<ExrWindow, ImageError> read_box(std::span<const std::uint8_t> v, std::string_view name) {
  if (v.size() != 16) return std::unexpected(invalid(fmt::format("attribute {} has the wrong size", name)));
  ExrWindow w;
  w.x = static_cast<std::int32_t>(bytes_at::le32(v.data()));
  w.y = static_cast<std::int32_t>(bytes_at::le32(v.data() + 4));
  w.x_max = static_cast<std::int32_t>(bytes_at::le32(v.data() + 8));
  w.y_max = static_cast<std::int32_t>(bytes_at::le32(v.data() + 12));
  // The corners are inclusive: 0 to 1919 is 1920 wide, and a maximum one below the minimum is an
  // empty box, which is accepted. The full int32 range gives a side of 4294967296, so the
  // arithmetic and the stored sizes need 64 bits.
  const std::int64_t width = std::int64_t{w.x_max} - w.x + 1, height = std::int64_t{w.y_max} - w.y + 1;
  if (width < 0 || height < 0) return std::unexpected(invalid(fmt::format("attribute {} has a negative size", name)));
  w.width = static_cast<std::uint64_t>(width);
  w.height = static_cast<std::uint64_t>(height);
  return w;
}

// Reads NUL-terminated names, each followed by 16 bytes, until an empty name ends the list. File
// order is kept because the channel choice returns positions in this list. Four of the 16 bytes,
// between the type and the sampling factors, are skipped.
std::expected<std::vector<ExrChannel>, ImageError> read_channels(std::span<const std::uint8_t> v) {
  std::vector<ExrChannel> channels;
  std::size_t pos = 0;
  for (;;) {
    if (pos >= v.size()) return std::unexpected(invalid("the channel list is not terminated"));
    if (v[pos] == 0) break;
    const auto end = find_nul(v, pos);
    if (!end) return std::unexpected(invalid("a channel name is not terminated"));
    ExrChannel c;
    c.name.assign(reinterpret_cast<const char*>(v.data() + pos), *end - pos);
    pos = *end + 1;
    if (v.size() - pos < 16) return std::unexpected(invalid("the channel list ends inside a channel"));
    const std::uint32_t type = bytes_at::le32(v.data() + pos);
    if (type > 2) return std::unexpected(invalid(fmt::format("channel {} has sample type {}", c.name, type)));
    c.type = static_cast<ExrSampleType>(type);
    c.x_sampling = static_cast<std::int32_t>(bytes_at::le32(v.data() + pos + 8));
    c.y_sampling = static_cast<std::int32_t>(bytes_at::le32(v.data() + pos + 12));
    pos += 16;
    channels.push_back(std::move(c));
  }
  return channels;
}

// A part while its attributes are being collected. The flags tell a value that was present from a
// default that looks valid, such as compression, which starts out as Uncompressed.
struct RawPart {
  ExrPartHeader part;
  bool have_channels = false, have_compression = false, have_data = false, have_display = false, have_tiles = false;
  std::optional<std::string> type;
};

// Stores an attribute when both its name and its declared type match, and passes over the rest. A
// required name with the wrong type is therefore not refused here but reported by finish_part as
// missing or invalid. A repeated attribute overwrites the earlier value.
std::expected<void, ImageError> take_attribute(RawPart& raw, std::string_view name, std::string_view type,
                                               std::span<const std::uint8_t> v) {
  ExrPartHeader& p = raw.part;
  if (name == "channels" && type == "chlist") {
    auto channels = read_channels(v);
    if (!channels) return std::unexpected(channels.error());
    p.channels = std::move(*channels);
    raw.have_channels = true;
  } else if (name == "compression" && type == "compression") {
    if (v.size() != 1) return std::unexpected(invalid("attribute compression has the wrong size"));
    // Bounds the cast below and, through it, the index into the name table of
    // exr_compression_name.
    if (v[0] > 11) return std::unexpected(invalid(fmt::format("unknown compression method {}", v[0])));
    p.compression = static_cast<ExrCompression>(v[0]);
    raw.have_compression = true;
  } else if (name == "dataWindow" && type == "box2i") {
    auto box = read_box(v, name);
    if (!box) return std::unexpected(box.error());
    p.data_window = *box;
    raw.have_data = true;
  } else if (name == "displayWindow" && type == "box2i") {
    auto box = read_box(v, name);
    if (!box) return std::unexpected(box.error());
    p.display_window = *box;
    raw.have_display = true;
  } else if (name == "tiles" && type == "tiledesc") {
    if (v.size() != 9) return std::unexpected(invalid("attribute tiles has the wrong size"));
    p.tile_width = bytes_at::le32(v.data());
    p.tile_height = bytes_at::le32(v.data() + 4);
    // One byte carries two settings: 0x11 has low nibble 1 for Mipmap and high nibble 1 for
    // rounding up.
    const std::uint8_t mode = v[8] & 0x0F, rounding = v[8] >> 4;
    if (mode > 2 || rounding > 1) return std::unexpected(invalid("attribute tiles has an unknown level mode"));
    p.level_mode = static_cast<ExrLevelMode>(mode);
    p.round_up = rounding == 1;
    raw.have_tiles = true;
  } else if (name == "type" && type == "string") {
    raw.type = std::string(reinterpret_cast<const char*>(v.data()), v.size());
  } else if (name == "chunkCount" && type == "int" && v.size() == 4) {
    p.chunk_count_attribute = static_cast<std::int32_t>(bytes_at::le32(v.data()));
  } else if (name == "version" && type == "int" && v.size() == 4) {
    p.deep_version = static_cast<std::int32_t>(bytes_at::le32(v.data()));
  } else if (name == "dwaCompressionLevel" && type == "float" && v.size() == 4) {
    p.dwa_level = std::bit_cast<float>(bytes_at::le32(v.data()));
  }
  return {};
}

std::expected<ExrPartHeader, ImageError> finish_part(RawPart raw, const ExrHeaders& h) {
  if (!raw.have_channels) return std::unexpected(invalid("missing or invalid channels attribute"));
  if (!raw.have_compression) return std::unexpected(invalid("missing or invalid compression attribute"));
  if (!raw.have_data) return std::unexpected(invalid("missing or invalid dataWindow attribute"));
  if (!raw.have_display) return std::unexpected(invalid("missing or invalid displayWindow attribute"));
  ExrPartHeader p = std::move(raw.part);
  // The type attribute decides over the version flags. Without it a single-part file follows the
  // flags, while a part of a multi-part file counts as flat scan lines: the parser has refused the
  // tiled flag together with multi_part, and the deep flag is masked out.
  if (raw.type) {
    if (*raw.type == "scanlineimage") {
    } else if (*raw.type == "tiledimage") {
      p.tiled = true;
    } else if (*raw.type == "deepscanline") {
      p.deep = true;
    } else if (*raw.type == "deeptile") {
      p.deep = p.tiled = true;
    } else {
      return std::unexpected(invalid(fmt::format("unknown part type {}", *raw.type)));
    }
  } else {
    p.tiled = h.single_part_tiled;
    p.deep = h.deep && !h.multi_part;
  }
  if (p.tiled && !raw.have_tiles) return std::unexpected(invalid("missing or invalid tiles attribute"));
  // Needs the final tiled and deep values, so it has to come after the type is resolved.
  const std::uint64_t implied = implied_exr_chunk_count(p);
  // A declared count is kept even where it differs from the implied one; the flat read compares
  // the two later. An absent or negative attribute falls back to the implied count.
  p.chunk_count = p.chunk_count_attribute && *p.chunk_count_attribute >= 0
                      ? static_cast<std::uint64_t>(*p.chunk_count_attribute)
                      : implied;
  return p;
}

}  // namespace

ImageError exr_invalid(std::string_view text) {
  return image_error_from_string(ImageFormat::OpenExr, fmt::format("invalid: {}", text));
}

std::string exr_compression_name(ExrCompression compression, std::optional<float> dwa_level) {
  // Indexed by the enum's value, so the order must follow ExrCompression. A new method needs an
  // entry here and a higher bound in take_attribute.
  static constexpr const char* names[] = {"Uncompressed", "RLE",  "ZIP1", "ZIP16", "PIZ",      "PXR24",
                                          "B44",          "B44A", "DWAA", "DWAB",  "HTJ2K256", "HTJ2K32"};
  std::string name = names[static_cast<std::size_t>(compression)];
  if ((compression == ExrCompression::Dwaa || compression == ExrCompression::Dwab) && dwa_level) {
    name += fmt::format("({})", *dwa_level);
  }
  return name;
}

// Walks the attributes in a loop of its own and judges nothing but previews. Structural damage
// ends the walk with success, because parse_exr_headers runs next in read_exr_header and reports
// it.
std::expected<void, ImageError> check_exr_preview(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t magic[] = {0x76, 0x2F, 0x31, 0x01};
  if (b.size() < 8 || std::memcmp(b.data(), magic, 4) != 0) return {};
  const bool multi = (bytes_at::le32(b.data() + 4) & (1U << 12)) != 0;
  std::size_t pos = 8;
  while (pos < b.size()) {
    const auto name_end = find_nul(b, pos);
    if (!name_end) return {};
    // An empty name ends a part's header. In a multi-part file a second zero byte right after it
    // ends the header block; otherwise the next part starts there.
    if (*name_end == pos) {
      if (!multi) return {};
      pos = *name_end + 1;
      if (pos >= b.size() || b[pos] == 0) return {};
      continue;
    }
    const auto type_end = find_nul(b, *name_end + 1);
    if (!type_end || b.size() - (*type_end + 1) < 4) return {};
    const auto size = static_cast<std::int32_t>(bytes_at::le32(b.data() + *type_end + 1));
    const std::size_t value = *type_end + 5;
    if (size < 0 || static_cast<std::uint64_t>(size) > b.size() - value) return {};
    const std::string_view name(reinterpret_cast<const char*>(b.data() + pos), *name_end - pos);
    if (name == "preview") {
      const bool have = size >= 8;
      const std::uint64_t w = have ? bytes_at::le32(b.data() + value) : 0, h = have ? bytes_at::le32(b.data() + value + 4) : 0;
      const std::uint64_t pixels = w * h;
      // Two 32-bit sides multiply within 64 bits, but four times that may not fit, so the bound on
      // pixels is tested first. A 2 by 2 preview needs 16 bytes after its two sides: an attribute
      // size of 24 passes and 23 is refused.
      if (!have || pixels >= (std::uint64_t{1} << 62) || pixels * 4 > static_cast<std::uint64_t>(size) - 8) {
        return std::unexpected(image_error_new(exr, "a preview attribute declares more pixels than it holds"));
      }
    }
    pos = value + static_cast<std::size_t>(size);
  }
  return {};
}

// Moves pos over the headers, testing that each item fits before reading it. A multi-part file
// closes its list of parts with an empty header, while a single-part file has no such terminator
// and leaves the loop after one part. A multi-part file that closes the list at once yields zero
// parts without an error.
std::expected<ExrHeaders, ImageError> parse_exr_headers(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t magic[] = {0x76, 0x2F, 0x31, 0x01};
  if (b.size() < 4 || std::memcmp(b.data(), magic, 4) != 0) return std::unexpected(invalid("file identifier missing"));
  if (b.size() < 8) return std::unexpected(invalid("the file ends inside its version field"));
  const std::uint32_t version = bytes_at::le32(b.data() + 4);
  if ((version & 0xFFFFE000U) != 0) return std::unexpected(not_supported("too new file feature flags"));
  if ((version & 0x0FU) != 2) return std::unexpected(not_supported("file versions other than 2.0 are not supported"));
  ExrHeaders h;
  h.single_part_tiled = (version & (1U << 9)) != 0;
  h.long_names = (version & (1U << 10)) != 0;
  h.deep = (version & (1U << 11)) != 0;
  h.multi_part = (version & (1U << 12)) != 0;
  if (h.single_part_tiled && (h.deep || h.multi_part)) return std::unexpected(invalid("file feature flags"));
  const std::size_t name_limit = h.long_names ? 255 : 31;
  std::size_t pos = 8;
  for (;;) {
    if (h.multi_part) {
      if (pos >= b.size()) return std::unexpected(invalid("the file ends inside its headers"));
      if (b[pos] == 0) {
        ++pos;
        break;
      }
    }
    RawPart raw;
    for (;;) {
      if (pos >= b.size()) return std::unexpected(invalid("the file ends inside a header"));
      if (b[pos] == 0) {
        ++pos;
        break;
      }
      const auto name_end = find_nul(b, pos);
      if (!name_end || *name_end - pos > name_limit) return std::unexpected(invalid("attribute name too long"));
      const auto type_end = find_nul(b, *name_end + 1);
      if (!type_end || *type_end - *name_end - 1 > name_limit) return std::unexpected(invalid("attribute type name too long"));
      if (b.size() - (*type_end + 1) < 4) return std::unexpected(invalid("the file ends inside an attribute"));
      const auto size = static_cast<std::int32_t>(bytes_at::le32(b.data() + *type_end + 1));
      const std::size_t value = *type_end + 5;
      if (size < 0) return std::unexpected(invalid("an attribute has a negative size"));
      // Compares the size with the bytes left instead of adding it to value, so no sum can
      // overflow.
      if (static_cast<std::uint64_t>(size) > b.size() - value) return std::unexpected(invalid("the file ends inside an attribute"));
      const std::string_view name(reinterpret_cast<const char*>(b.data() + pos), *name_end - pos);
      const std::string_view type(reinterpret_cast<const char*>(b.data() + *name_end + 1), *type_end - *name_end - 1);
      if (auto ok = take_attribute(raw, name, type, b.subspan(value, static_cast<std::size_t>(size))); !ok) {
        return std::unexpected(ok.error());
      }
      pos = value + static_cast<std::size_t>(size);
    }
    auto part = finish_part(std::move(raw), h);
    if (!part) return std::unexpected(part.error());
    h.parts.push_back(std::move(*part));
    if (!h.multi_part) break;
  }
  h.header_end = pos;
  return h;
}

std::expected<ExrHeaders, ImageError> read_exr_header(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  if (auto ok = check_exr_preview(bytes); !ok) return std::unexpected(ok.error());
  auto headers = parse_exr_headers(bytes);
  if (!headers) return headers;
  std::uint64_t total = 0, dwa = 0;
  for (const ExrPartHeader& p : headers->parts) {
    // A side can be 4294967296, one more than 32 bits hold. Without the clamp the cast would turn
    // it into 0 and the limits would see an empty part.
    const auto w = static_cast<std::uint32_t>(std::min<std::uint64_t>(p.data_window.width, 0xFFFFFFFFU));
    const auto h = static_cast<std::uint32_t>(std::min<std::uint64_t>(p.data_window.height, 0xFFFFFFFFU));
    // Four bytes is the widest sample type, so half channels are counted at twice their size. A
    // part without channels is charged as if it had one.
    const std::uint64_t bpp = p.channels.empty() ? 4 : 4 * std::uint64_t{p.channels.size()};
    if (auto ok = check_alloc(limits, w, h, bpp); !ok) return std::unexpected(ok.error());
    const std::uint64_t bytes_of_part = base::saturating_mul(std::uint64_t{w} * h, bpp);
    total = base::saturating_add(total, bytes_of_part);
    if (p.compression == ExrCompression::Dwaa || p.compression == ExrCompression::Dwab) {
      dwa = base::saturating_add(dwa, bytes_of_part);
    }
  }
  if (total > limits.max_alloc) {
    return std::unexpected(image_error_limit(
        fmt::format("{} bytes across {} parts exceed max_alloc {}", total, headers->parts.size(), limits.max_alloc)));
  }
  if (!headers->deep) {
    // DWA bytes count at a quarter: with 1000 bytes in total, 400 of them DWA, the check sees 600
    // + 100 = 700. The subtraction cannot wrap, because what goes into dwa went into total first.
    if (auto ok = check_expansion(base::saturating_add(total - dwa, dwa / 4), bytes.size(), 65536); !ok) {
      return std::unexpected(ok.error());
    }
  }
  return headers;
}

// Splits names at the last dot into a group prefix and a one-letter suffix, then takes the group
// that yields the most channels. "left.R" belongs to group "left" and "R" to the group with the
// empty prefix.
std::optional<ExrChannelChoice> choose_exr_channels(const std::vector<std::string>& names) {
  struct Slots {
    std::optional<std::size_t> r, g, b, a, y;
  };
  std::map<std::string, Slots> groups;  // ordered: the first prefix in byte order wins a tie
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::size_t dot = name.rfind('.');
    std::string prefix, suffix = name;
    // A dot at either end does not split, so ".R" stays a two-character suffix and is skipped.
    if (dot != std::string::npos && dot != 0 && dot + 1 != name.size()) {
      prefix = name.substr(0, dot);
      suffix = name.substr(dot + 1);
    }
    if (suffix.size() != 1) continue;
    Slots& s = groups[prefix];
    std::optional<std::size_t>* slot = nullptr;
    switch (suffix[0]) {
      case 'R': slot = &s.r; break;
      case 'G': slot = &s.g; break;
      case 'B': slot = &s.b; break;
      case 'A': slot = &s.a; break;
      case 'Y': slot = &s.y; break;
      default: break;
    }
    if (slot != nullptr && !*slot) *slot = i;
  }
  std::optional<ExrChannelChoice> best;
  for (const auto& [prefix, s] : groups) {
    ExrChannelChoice c;
    // Colour goes before luminance within a group, and alpha alone forms nothing. A group with R,
    // G and Y but no B becomes Gray.
    if (s.r && s.g && s.b) {
      c.layout = s.a ? ChannelLayout::Rgba : ChannelLayout::Rgb;
      c.indices = {*s.r, *s.g, *s.b};
      if (s.a) c.indices.push_back(*s.a);
    } else if (s.y) {
      c.layout = s.a ? ChannelLayout::GrayA : ChannelLayout::Gray;
      c.indices = {*s.y};
      if (s.a) c.indices.push_back(*s.a);
    } else {
      continue;
    }
    // Strictly more, so the earlier group keeps a tie. Plain R, G, B wins against left.R, left.G,
    // left.B because the empty prefix sorts first, but loses 3 to 4 once left.A is present.
    if (!best || c.indices.size() > best->indices.size()) best = std::move(c);
  }
  return best;
}

// Scores 0 to 4, the number of channels the image would have. A lone channel of another name
// scores 1, because exr_layer_to_image shows it as gray; "Z" together with "id" scores 0.
std::uint32_t exr_part_score(const std::vector<std::string>& names) {
  if (const auto choice = choose_exr_channels(names)) return static_cast<std::uint32_t>(choice->indices.size());
  return names.size() == 1 ? 1 : 0;
}

// Ties go to the earlier part. With zero parts the answer is still 0, so a caller has to check the
// index before using it.
std::size_t choose_exr_part(const ExrHeaders& headers) {
  std::size_t chosen = 0;
  std::uint32_t best = 0;
  for (std::size_t i = 0; i < headers.parts.size(); ++i) {
    std::vector<std::string> names;
    for (const auto& c : headers.parts[i].channels) names.push_back(c.name);
    const std::uint32_t score = exr_part_score(names);
    if (i == 0) {
      best = score;
    } else if (score > best) {
      best = score;
      chosen = i;
    }
  }
  return chosen;
}

}  // namespace varnosta::image
