// Deep OpenEXR: the chunk offset table, the sample-count tables and the
// sample data of the first deep part, read by us (the core library only
// parses headers here), and the flattening of each pixel's samples.
#include "codecs/deep_exr/deep_exr.hpp"

#include "codecs/bytes_at.hpp"
#include "image-codecs/half_float.hpp"
#include "image-codecs/orientation.hpp"
#include "try_alloc.hpp"

#include "base/checked.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace varnosta::image {

namespace {

// Turns the first deep part of an OpenEXR file into a flat float image in two steps.
// decode_deep_exr walks the chunk offset table twice: first it decodes the sample-count tables,
// which fix where each pixel's samples go, then it unpacks the sample data into one float array
// per channel. Both walks read through a bounds-checked cursor and unpack through
// decompress_deep_block. flatten_deep_samples takes the resulting DeepExrSamples, whose offsets
// array ties pixels to sample ranges, sorts each pixel's samples by depth where a Z channel
// exists, composites them front to back and places the result on the display window if asked.
constexpr ImageFormat exr = ImageFormat::OpenExr;
constexpr std::uint64_t one_mib = 1048576;

ImageError malformed(std::string text) { return image_error_from_string(exr, std::move(text)); }

// Little-endian reader over a borrowed span; the file bytes must outlive it. pos_ never passes the
// end of the span, so left() cannot wrap below zero. A failed read or seek leaves the position
// where it was.
class DeepCursor {
 public:
  explicit DeepCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::expected<void, ImageError> seek(std::uint64_t to) {
    // Seeking to exactly the end is allowed; the next read then reports the truncation.
    if (to > bytes_.size()) return std::unexpected(malformed(fmt::format("chunk offset {} points past the end of the file", to)));
    pos_ = static_cast<std::size_t>(to);
    return {};
  }
  std::expected<std::int32_t, ImageError> i32() {
    if (left() < 4) return std::unexpected(malformed("truncated file while reading an i32"));
    const auto v = static_cast<std::int32_t>(bytes_at::le32(bytes_.data() + pos_));
    pos_ += 4;
    return v;
  }
  std::expected<std::uint64_t, ImageError> u64() {
    if (left() < 8) return std::unexpected(malformed("truncated file while reading a u64"));
    const std::uint64_t v = bytes_at::le64(bytes_.data() + pos_);
    pos_ += 8;
    return v;
  }
  std::expected<std::span<const std::uint8_t>, ImageError> take(std::uint64_t n, std::string_view what) {
    // Comparing n with what is left, rather than adding n to the position, keeps a huge size taken
    // from the file from wrapping round. The result is a view into the file, not a copy.
    if (left() < n) return std::unexpected(malformed(fmt::format("truncated file while reading {}", what)));
    const auto out = bytes_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return out;
  }
  std::uint64_t left() const { return bytes_.size() - pos_; }
  std::uint64_t position() const { return pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// A buffer that grows by doubling from at most 1 MiB up to `limit` bytes.
class GrowingBuffer {
 public:
  GrowingBuffer(std::uint64_t limit, std::string_view label) : limit_(limit), label_(label) {}

  // Makes data.size(), not just its capacity, at least `needed`, so callers may write through raw
  // pointers up to that size. Growth follows the bytes really produced, so a large declared size
  // alone does not cause a large allocation.
  std::expected<void, ImageError> reserve_for(std::uint64_t needed) {
    if (needed <= data.size()) return {};
    if (needed > limit_) return std::unexpected(malformed(fmt::format("{}: data expands past {} bytes", label_, limit_)));
    // With a limit of 3 MiB and 2.5 MiB needed, an empty buffer goes 1, 2, 3 MiB. The limit check
    // above guarantees a limit above zero here, so `next` starts above zero and the doubling ends.
    std::uint64_t next = data.empty() ? std::min(limit_, one_mib) : data.size();
    while (next < needed) next = std::min(limit_, next * 2);
    if (!try_reserve(data, static_cast<std::size_t>(next))) {
      return std::unexpected(image_error_limit(fmt::format("cannot allocate {} bytes for {}", next, label_)));
    }
    data.resize(static_cast<std::size_t>(next));
    return {};
  }

  std::vector<std::uint8_t> data;

 private:
  std::uint64_t limit_;
  // Only a view: the label text must live as long as the buffer.
  std::string_view label_;
};

// Reverses the two byte transforms applied before RLE or zlib packing. The running sum has to come
// first, because the differences were taken in the split order that the second step undoes. Empty
// input passes through unchanged.
void undo_exr_predictor(std::vector<std::uint8_t>& bytes) {
  // Each byte holds its difference from the one before, plus 128: 10, 130, 127 becomes 10, 12, 11.
  for (std::size_t i = 1; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i - 1] + bytes[i] - 128);
  // The first h bytes are those of even positions, the rest those of odd positions. For n = 5, h
  // is 3, and a b c d e is woven into a d b e c; the last even byte has no partner and is copied
  // separately.
  const std::size_t n = bytes.size(), h = (n + 1) / 2;
  std::vector<std::uint8_t> out(n);
  for (std::size_t j = 0; j < n / 2; ++j) {
    out[2 * j] = bytes[j];
    out[2 * j + 1] = bytes[h + j];
  }
  if (n % 2 == 1) out[n - 1] = bytes[h - 1];
  bytes = std::move(out);
}

// What the first pass over the chunks learns and the second needs: where the chunk starts, its
// data sizes, and which pixels own which run of samples. pixels[i] owns the samples from
// cumulative[i] up to cumulative[i + 1], counted from the start of the block.
struct DeepExrChunk {
  std::vector<std::uint64_t> pixels;      // indices into the data window
  std::vector<std::uint32_t> cumulative;  // one more than pixels, from 0
  // Width after clipping at the right edge of the data window, so it can be less than the tile
  // width.
  std::uint32_t row_width = 0;
  // Start of the whole chunk, before the part number that multi-part files carry.
  std::uint64_t position = 0;
  std::uint64_t packed_data = 0, unpacked_data = 0;
};

std::uint64_t sample_size(ExrSampleType t) { return t == ExrSampleType::Half ? 2 : 4; }

// Every stored type ends up as a float. Unsigned integers are converted by value, so those above
// 2^24 may be rounded.
float sample_value(ExrSampleType t, const std::uint8_t* p) {
  if (t == ExrSampleType::Half) return f16_to_f32(bytes_at::le16(p));
  const std::uint32_t bits = bytes_at::le32(p);
  if (t == ExrSampleType::Float) return std::bit_cast<float>(bits);
  return static_cast<float>(bits);
}

}  // namespace

// Unpacks one count table or one block of sample data and succeeds only if the result is exactly
// `expected` bytes long. Callers use that strictness: a tile's count table that fails at the
// clipped size is tried again at the full tile size.
std::expected<std::vector<std::uint8_t>, ImageError> decompress_deep_block(ExrCompression compression,
                                                                           std::span<const std::uint8_t> packed,
                                                                           std::uint64_t expected,
                                                                           std::string_view label,
                                                                           std::uint64_t max_alloc) {
  (void)max_alloc;
  // A block that packing would not have shrunk is stored as it is, whatever the compression, and
  // without the predictor. Equal sizes are the only sign of this, so the test must come before any
  // unpacking.
  if (packed.size() == expected) return std::vector<std::uint8_t>(packed.begin(), packed.end());
  if (compression == ExrCompression::Uncompressed) {
    return std::unexpected(
        malformed(fmt::format("{}: expected {} uncompressed bytes, found {}", label, expected, packed.size())));
  }
  GrowingBuffer out(expected, label);
  std::uint64_t filled = 0;
  if (compression == ExrCompression::Rle) {
    std::size_t pos = 0;
    while (pos < packed.size()) {
      // A negative control byte copies that many literal bytes; any other value repeats the next
      // byte one time more than its value. So -3 copies the next 3 bytes, and 4 writes the next
      // byte 5 times.
      const auto c = static_cast<std::int8_t>(packed[pos++]);
      const std::uint64_t count = c < 0 ? static_cast<std::uint64_t>(-c) : static_cast<std::uint64_t>(c) + 1;
      const std::uint64_t input = c < 0 ? count : 1;
      if (input > packed.size() - pos) {
        return std::unexpected(malformed(fmt::format("{}: RLE run points past the compressed data", label)));
      }
      // filled never exceeds expected, so this subtraction cannot wrap.
      if (count > expected - filled) {
        return std::unexpected(malformed(fmt::format("{}: RLE data expands past {} bytes", label, expected)));
      }
      if (auto ok = out.reserve_for(filled + count); !ok) return std::unexpected(ok.error());
      if (c < 0) {
        std::memcpy(out.data.data() + filled, packed.data() + pos, static_cast<std::size_t>(count));
      } else {
        std::memset(out.data.data() + filled, packed[pos], static_cast<std::size_t>(count));
      }
      pos += static_cast<std::size_t>(input);
      filled += count;
    }
    if (filled != expected) {
      return std::unexpected(malformed(fmt::format("{}: RLE data expands to {} bytes, expected {}", label, filled, expected)));
    }
  } else {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::unexpected(image_error_limit(fmt::format("cannot allocate {} bytes for {}", 0, label)));
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    // Errors inside the loop are stored here instead of returned, so that every way out of it
    // reaches inflateEnd and zlib's state is released.
    std::optional<ImageError> failure;
    while (rc != Z_STREAM_END) {
      if (filled == out.data.size()) {
        // All expected bytes are there, but zlib may not have reported the end of the stream yet,
        // since its trailer can still be unread. One spare byte of output lets it finish: a byte
        // written there means too much data, and no end of stream means a damaged one.
        if (filled >= expected) {
          // One more byte would pass the expected size: look for it.
          std::uint8_t extra = 0;
          z.next_out = &extra;
          z.avail_out = 1;
          rc = inflate(&z, Z_NO_FLUSH);
          if (z.avail_out == 0) {
            failure = malformed(fmt::format("{}: zlib data expands past {} bytes", label, expected));
          } else if (rc != Z_STREAM_END) {
            failure = malformed(fmt::format("{}: zlib data is malformed", label));
          }
          break;
        }
        // Asking for a single byte more is enough, as reserve_for grows in doubling steps.
        if (auto ok = out.reserve_for(filled + 1); !ok) {
          failure = ok.error();
          break;
        }
      }
      z.next_out = out.data.data() + filled;
      // zlib counts output space in a 32-bit field, so larger buffers are filled over several
      // calls.
      z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(out.data.size() - filled, UINT32_MAX));
      const uInt before = z.avail_out;
      rc = inflate(&z, Z_NO_FLUSH);
      filled += before - z.avail_out;
      if (rc != Z_OK && rc != Z_STREAM_END) {
        failure = malformed(fmt::format("{}: zlib data is malformed", label));
        break;
      }
      // The input has run out while output space was left, so the stream was cut off before its
      // end.
      if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
        failure = malformed(fmt::format("{}: zlib data is malformed", label));
        break;
      }
    }
    inflateEnd(&z);
    if (failure) return std::unexpected(*failure);
    if (filled != expected) {
      return std::unexpected(malformed(fmt::format("{}: zlib data expands to {} bytes, expected {}", label, filled, expected)));
    }
  }
  out.data.resize(static_cast<std::size_t>(filled));
  undo_exr_predictor(out.data);
  return std::move(out.data);
}

// Reads the first deep part into one float array per channel, with samples grouped by pixel in row
// order. Every block must be covered by exactly one chunk; a duplicate, a gap or an inconsistent
// size fails the whole decode rather than giving a partial image.
std::expected<DeepExrSamples, ImageError> decode_deep_exr(const ExrHeaders& headers,
                                                          std::span<const std::uint8_t> bytes,
                                                          const DecodeLimits& limits) {
  // An index equal to the number of parts stands for "none found". The index is also the part
  // number that chunks of a multi-part file must declare.
  std::size_t index = headers.parts.size();
  for (std::size_t i = 0; i < headers.parts.size(); ++i) {
    if (headers.parts[i].deep) {
      index = i;
      break;
    }
  }
  if (index == headers.parts.size()) return std::unexpected(image_error_unsupported(exr, "the file has no deep part"));
  const ExrPartHeader& part = headers.parts[index];
  const ExrCompression compression = part.compression;
  // These three put a single scan line in each chunk, which the scan line branch further down
  // relies on when it makes each chunk one row high.
  if (compression != ExrCompression::Uncompressed && compression != ExrCompression::Rle &&
      compression != ExrCompression::Zip1) {
    return std::unexpected(image_error_unsupported(
        exr, fmt::format("deep data with {} compression (NONE, RLE and ZIPS are supported)",
                         exr_compression_name(compression, part.dwa_level))));
  }
  const ExrWindow& dw = part.data_window;
  if (dw.width == 0 || dw.height == 0) return std::unexpected(malformed("the data window is empty"));
  // Both sizes are narrowed to 32 bits just below; this keeps the casts from dropping bits.
  if (dw.width >= (std::uint64_t{1} << 32) || dw.height >= (std::uint64_t{1} << 32)) {
    return std::unexpected(malformed("the data window is too large"));
  }
  const auto width = static_cast<std::uint32_t>(dw.width), height = static_cast<std::uint32_t>(dw.height);
  // Price of one float sample per channel in every pixel, with a floor of 4 bytes when there are
  // no channels. The real sample total is unknown until the count tables are read and is checked
  // again then.
  const std::uint64_t channel_bytes = part.channels.empty() ? 4 : 4 * std::uint64_t{part.channels.size()};
  if (auto ok = check_alloc(limits, width, height, channel_bytes); !ok) return std::unexpected(ok.error());

  DeepExrSamples out;
  out.width = width;
  out.height = height;
  {
    const ExrWindow& disp = part.display_window;
    const std::uint64_t dwid = std::max<std::uint64_t>(disp.width, 1), dhei = std::max<std::uint64_t>(disp.height, 1);
    // Window edges are worked out in 64 bits and clamped to the 32-bit range, so a window near the
    // limits of its coordinates does not wrap to the other side.
    auto sat = [](std::int64_t v) {
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                                std::numeric_limits<std::int32_t>::max()));
    };
    const bool small = dwid <= 32768 && dhei <= 32768;
    const bool fits = small && check_alloc(limits, static_cast<std::uint32_t>(dwid), static_cast<std::uint32_t>(dhei), 4).has_value();
    const bool inside = dw.x >= disp.x && dw.y >= disp.y &&
                        sat(std::int64_t{dw.x} + width) <= sat(std::int64_t{disp.x} + static_cast<std::int64_t>(dwid)) &&
                        sat(std::int64_t{dw.y} + height) <= sat(std::int64_t{disp.y} + static_cast<std::int64_t>(dhei));
    // A data window that is the display window needs no placing.
    const bool same = dw.x == disp.x && dw.y == disp.y && dw.width == dwid && dw.height == dhei;
    // Placing is asked for only when the data window lies wholly inside a display window that fits
    // the limits. flatten_deep_samples depends on this: the offsets are then never negative and
    // its row copies stay within the canvas. Otherwise the image keeps the size of the data
    // window.
    if (fits && inside && !same) {
      out.placed = true;
      out.offset_x = sat(std::int64_t{dw.x} - disp.x);
      out.offset_y = sat(std::int64_t{dw.y} - disp.y);
      out.display_width = static_cast<std::uint32_t>(dwid);
      out.display_height = static_cast<std::uint32_t>(dhei);
    }
  }
  std::uint64_t bytes_per_sample = 0;
  for (const auto& c : part.channels) bytes_per_sample += sample_size(c.type);

  auto reparsed = parse_exr_headers(bytes);
  if (!reparsed) return std::unexpected(reparsed.error());
  // The offset tables follow the headers, one per part in part order, with 8 bytes per chunk.
  // Earlier parts of 10 and 20 chunks thus push this part's table 240 bytes further on.
  std::uint64_t table_at = reparsed->header_end;
  for (std::size_t i = 0; i < index; ++i) {
    table_at = base::saturating_add(table_at, std::min<std::uint64_t>(headers.parts[i].chunk_count, 16777216) * 8);
  }
  DeepCursor cursor(bytes);
  if (auto ok = cursor.seek(table_at); !ok) return std::unexpected(ok.error());
  std::vector<std::uint64_t> offsets;
  // The reservation is capped because chunk_count comes from the file. Past the cap the vector
  // grows only as entries are really read, and a count too large for the file ends in a truncation
  // error.
  offsets.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(part.chunk_count, one_mib)));
  for (std::uint64_t i = 0; i < part.chunk_count; ++i) {
    auto v = cursor.u64();
    if (!v) return std::unexpected(v.error());
    offsets.push_back(*v);
  }
  // End of this part's offset table. No chunk of the part can start before it, so smaller offsets
  // are refused below.
  const std::uint64_t chunk_area = cursor.position();

  std::uint64_t tiles_across = 1, blocks = height;
  std::uint32_t tile_w = 1, tile_h = 1;
  if (part.tiled) {
    if (part.level_mode != ExrLevelMode::One) {
      return std::unexpected(image_error_unsupported(exr, "deep mip-map or rip-map tiles (single-level tiles are supported)"));
    }
    tile_w = std::max<std::uint32_t>(part.tile_width, 1);
    tile_h = std::max<std::uint32_t>(part.tile_height, 1);
    // Rounded up, so a partial tile at the edge counts: a width of 100 with 64-pixel tiles gives
    // (100 + 63) / 64 = 2.
    tiles_across = (std::uint64_t{width} + tile_w - 1) / tile_w;
    const std::uint64_t tiles_down = (std::uint64_t{height} + tile_h - 1) / tile_h;
    const auto count = base::checked_mul(tiles_across, tiles_down);
    if (!count) return std::unexpected(malformed("tile count overflows"));
    blocks = *count;
  }
  // One flag per block, a scan line or a tile. It catches two chunks for the same block and, after
  // the loop, blocks that no chunk covered.
  std::vector<bool> filled;
  std::vector<std::uint32_t> counts;
  try {
    filled.assign(static_cast<std::size_t>(blocks), false);
    counts.assign(std::size_t{width} * height, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(image_error_limit("cannot allocate the sample-count tables"));
  }
  std::vector<DeepExrChunk> chunks;

  // First pass: read each chunk's position and sizes and decode its count table. The sample data
  // stays packed, because a pixel's place in the output depends on the counts of all pixels before
  // it, and chunks may come in any order.
  for (const std::uint64_t offset : offsets) {
    if (offset < chunk_area || offset >= bytes.size()) {
      return std::unexpected(malformed(fmt::format("chunk offset {} is outside the chunk area of the file", offset)));
    }
    if (auto ok = cursor.seek(offset); !ok) return std::unexpected(ok.error());
    DeepExrChunk chunk;
    chunk.position = offset;
    if (headers.multi_part) {
      auto declared = cursor.i32();
      if (!declared) return std::unexpected(declared.error());
      if (*declared < 0 || static_cast<std::size_t>(*declared) != index) {
        return std::unexpected(malformed(fmt::format("chunk declares part {}, expected {}", *declared, index)));
      }
    }
    std::uint64_t block = 0;
    std::uint32_t x0 = 0, x1 = width, y0 = 0, y1 = 0;
    std::uint64_t full_w = width, full_h = 1;
    if (!part.tiled) {
      auto y = cursor.i32();
      if (!y) return std::unexpected(y.error());
      // Rows are stored in window coordinates, which may be negative; 64-bit arithmetic keeps the
      // subtraction from overflowing.
      const std::int64_t row = std::int64_t{*y} - dw.y;
      if (row < 0 || row >= height) {
        return std::unexpected(malformed(fmt::format("scan line block y={} is outside the data window", *y)));
      }
      block = static_cast<std::uint64_t>(row);
      y0 = static_cast<std::uint32_t>(row);
      y1 = y0 + 1;
    } else {
      std::int32_t coords[4];
      for (auto& c : coords) {
        auto v = cursor.i32();
        if (!v) return std::unexpected(v.error());
        c = *v;
      }
      const std::int32_t tx = coords[0], ty = coords[1], lx = coords[2], ly = coords[3];
      if (lx != 0 || ly != 0) {
        return std::unexpected(malformed(fmt::format("deep tile at level ({},{}); only level 0 exists in a single-level file", lx, ly)));
      }
      if (tx < 0 || ty < 0 || static_cast<std::uint64_t>(tx) >= tiles_across ||
          std::uint64_t(ty) * tile_h >= height) {
        return std::unexpected(malformed(fmt::format("tile ({},{}) is outside the data window", tx, ty)));
      }
      block = static_cast<std::uint64_t>(ty) * tiles_across + static_cast<std::uint64_t>(tx);
      x0 = static_cast<std::uint32_t>(std::uint64_t(tx) * tile_w);
      // Edge tiles are clipped to the data window. With width 100 and 64-pixel tiles, tile 1 spans
      // columns 64 to 100, so it is 36 wide, while full_w stays 64.
      x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{x0} + tile_w, width));
      y0 = static_cast<std::uint32_t>(std::uint64_t(ty) * tile_h);
      y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{y0} + tile_h, height));
      full_w = tile_w;
      full_h = tile_h;
    }
    if (filled[static_cast<std::size_t>(block)]) return std::unexpected(malformed(fmt::format("two chunks cover block {}", block)));
    std::uint64_t sizes[3];
    for (auto& s : sizes) {
      auto v = cursor.u64();
      if (!v) return std::unexpected(v.error());
      s = *v;
    }
    // The sizes come in a fixed order: packed count table, packed sample data, unpacked sample
    // data.
    const std::uint64_t packed_table = sizes[0];
    chunk.packed_data = sizes[1];
    chunk.unpacked_data = sizes[2];
    const auto packed_total = base::checked_add(packed_table, chunk.packed_data);
    if (!packed_total || *packed_total > cursor.left()) {
      return std::unexpected(malformed("deep chunk sizes point past the end of the file"));
    }
    auto table_bytes = cursor.take(packed_table, "the sample-count table");
    if (!table_bytes) return std::unexpected(table_bytes.error());
    const std::uint32_t row_width = x1 - x0, rows = y1 - y0;
    const std::uint64_t block_pixels = std::uint64_t{row_width} * rows;
    const std::uint64_t table_size = 4 * block_pixels;
    // A packed table needs twice its size, since undoing the predictor makes a second copy; a raw
    // one is only copied once.
    const std::uint64_t need = packed_table != table_size ? 2 * table_size : table_size;
    if (need > limits.max_alloc) {
      return std::unexpected(image_error_limit(fmt::format("{} needs {} bytes including decompression scratch, exceeding max_alloc {}",
                                                           "the sample-count table", need, limits.max_alloc)));
    }
    auto table = decompress_deep_block(compression, *table_bytes, table_size, "the sample-count table", limits.max_alloc);
    std::uint64_t table_row = row_width;  // entries per row of the table
    const std::uint64_t full_pixels = full_w * full_h;
    // Some edge tiles carry a count table for the whole tile instead of the clipped part. If the
    // clipped size fails, the full size is tried; if that fails as well, `table` still holds the
    // first error, and that is the one reported.
    if (!table && part.tiled && full_pixels > block_pixels) {
      const std::uint64_t full_bytes = 2 * 4 * full_pixels;
      if (full_pixels >= (std::uint64_t{1} << 62) || full_bytes > limits.max_alloc) {
        return std::unexpected(image_error_limit(fmt::format(
            "{} of a {}x{} deep tile does not decode at the clipped size, and at the full tile size it needs {} bytes "
            "with its scratch copy, exceeding max_alloc {}",
            "the sample-count table", tile_w, tile_h, full_bytes, limits.max_alloc)));
      }
      auto full = decompress_deep_block(compression, *table_bytes, 4 * full_pixels, "the sample-count table", limits.max_alloc);
      if (full) {
        table = std::move(full);
        // Rows of a full-size table are full_w entries apart, although only row_width of them are
        // used.
        table_row = full_w;
      }
    }
    if (!table) return std::unexpected(table.error());
    chunk.row_width = row_width;
    chunk.cumulative.reserve(static_cast<std::size_t>(block_pixels + 1));
    chunk.pixels.reserve(static_cast<std::size_t>(block_pixels));
    chunk.cumulative.push_back(0);
    // Counts accumulate along a row and start again at the next, while chunk.cumulative runs
    // through the whole block. Rows 2 2 5 and 1 1 4 give pixel counts 2 0 3 and 1 0 3; `base` is 0
    // and then 5, so cumulative becomes 0 2 2 5 6 6 9.
    std::uint32_t base = 0, previous = 0;
    for (std::uint32_t r = 0; r < rows; ++r) {
      for (std::uint32_t c = 0; c < row_width; ++c) {
        // With full-size rows of 64 entries clipped to 36, row 1 starts at byte 4 * 64 = 256,
        // which skips the 28 unused entries of row 0.
        const std::uint64_t at = 4 * (std::uint64_t{r} * table_row + c);
        if (at + 4 > table->size()) return std::unexpected(malformed("the count table is short"));
        const std::uint32_t value = bytes_at::le32(table->data() + at);
        // Here `previous` is still the last entry of the row before, which is that row's total. It
        // has to move into base before it is reset.
        if (c == 0) {
          const auto next = base::checked_add(base, previous);
          if (!next) return std::unexpected(malformed("the block's sample count overflows"));
          base = *next;
          previous = 0;
        } else if (value < previous) {
          return std::unexpected(malformed("the sample-count table decreases (malformed cumulative counts)"));
        }
        const auto total = base::checked_add(base, value);
        if (!total) return std::unexpected(malformed("the block's sample count overflows"));
        // Index into the whole data window, not into the block, so tiles land in the same row
        // order as scan lines.
        const std::uint64_t pixel = std::uint64_t{y0 + r} * width + x0 + c;
        counts[static_cast<std::size_t>(pixel)] = value - previous;
        chunk.pixels.push_back(pixel);
        chunk.cumulative.push_back(*total);
        previous = value;
      }
    }
    // The count table and the declared size must agree to the byte. With four half channels and
    // one 32-bit channel a sample takes 12 bytes, so 9 samples must declare 108.
    const auto implied = base::checked_mul<std::uint64_t>(chunk.cumulative.back(), bytes_per_sample);
    if (!implied) return std::unexpected(malformed("the sample data size overflows"));
    if (*implied != chunk.unpacked_data) {
      return std::unexpected(malformed(fmt::format("the chunk declares {} bytes of sample data, the count table implies {}",
                                                   chunk.unpacked_data, *implied)));
    }
    filled[static_cast<std::size_t>(block)] = true;
    chunks.push_back(std::move(chunk));
  }
  const std::uint64_t missing = static_cast<std::uint64_t>(std::count(filled.begin(), filled.end(), false));
  if (missing > 0) {
    return std::unexpected(malformed(fmt::format("{} of {} chunks are missing from the offset table", missing, blocks)));
  }

  try {
    out.offsets.resize(counts.size() + 1);
  } catch (const std::bad_alloc&) {
    return std::unexpected(image_error_limit("cannot allocate the sample offsets"));
  }
  // Running total of the counts, so pixel p owns the samples from offsets[p] up to offsets[p + 1].
  // Counts 2 0 3 give 0 2 2 5; the extra last entry closes the range of the final pixel.
  std::uint64_t running = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    out.offsets[i] = running;
    const auto next = base::checked_add<std::uint64_t>(running, counts[i]);
    if (!next) return std::unexpected(malformed("the total sample count overflows"));
    running = *next;
  }
  out.offsets[counts.size()] = running;
  counts = {};
  // Sized at 4 bytes per sample, whatever the stored type, as half values are widened to float.
  // The limit is checked before any channel array is allocated.
  const auto buffer = base::checked_mul<std::uint64_t>(running, std::uint64_t{part.channels.size()} * 4);
  if (!buffer) return std::unexpected(malformed("the sample buffer size overflows"));
  if (*buffer > limits.max_alloc) {
    return std::unexpected(image_error_limit(fmt::format("deep samples need {} bytes, exceeding max_alloc {}", *buffer, limits.max_alloc)));
  }
  try {
    for (const auto& c : part.channels) out.channels.push_back({c.name, std::vector<float>(static_cast<std::size_t>(running))});
  } catch (const std::bad_alloc&) {
    return std::unexpected(image_error_limit(fmt::format("cannot allocate {} bytes for the deep samples", *buffer)));
  }

  // Second pass: every destination is now known, so each chunk can be unpacked and spread over the
  // channel arrays whatever its place in the file.
  for (const DeepExrChunk& chunk : chunks) {
    if (auto ok = cursor.seek(chunk.position); !ok) return std::unexpected(ok.error());
    // Bytes before the three sizes: an optional part number of 4, then 4 for a scan line's y or 16
    // for the four tile coordinates. This must match what the first pass reads.
    const std::uint64_t leader = (headers.multi_part ? 4 : 0) + (part.tiled ? 16 : 4);
    if (auto skip = cursor.take(leader, "an i32"); !skip) return std::unexpected(skip.error());
    std::uint64_t packed_table = 0;
    for (int i = 0; i < 3; ++i) {
      auto v = cursor.u64();
      if (!v) return std::unexpected(v.error());
      if (i == 0) packed_table = *v;
    }
    if (auto skip = cursor.take(packed_table, "the sample-count table"); !skip) return std::unexpected(skip.error());
    auto packed = cursor.take(chunk.packed_data, "the deep sample data");
    if (!packed) return std::unexpected(packed.error());
    auto data = decompress_deep_block(compression, *packed, chunk.unpacked_data, "the deep sample data", limits.max_alloc);
    if (!data) return std::unexpected(data.error());
    std::uint64_t at = 0;
    const std::size_t rows = chunk.row_width == 0 ? 0 : chunk.pixels.size() / chunk.row_width;
    // Samples are stored row by row, and within a row channel by channel: all samples of the row
    // for one channel, then all for the next. A row with counts 2 0 3 holds 5 values of the first
    // channel before any of the second.
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t first = r * chunk.row_width, last = first + chunk.row_width;
      const std::uint64_t row_samples = std::uint64_t{chunk.cumulative[last]} - chunk.cumulative[first];
      for (std::size_t ci = 0; ci < part.channels.size(); ++ci) {
        const ExrSampleType type = part.channels[ci].type;
        const auto size = base::checked_mul(row_samples, sample_size(type));
        if (!size) return std::unexpected(malformed("channel size overflows"));
        // `at` only moves over bytes that passed this test, because the pixel counts of a row add
        // up to row_samples. It therefore never passes the end, and the subtraction cannot wrap.
        if (*size > data->size() - at) return std::unexpected(malformed("the sample data is short"));
        // out.channels was filled in the order of part.channels, so one index serves both.
        std::vector<float>& values = out.channels[ci].values;
        for (std::size_t p = first; p < last; ++p) {
          const std::uint64_t n = std::uint64_t{chunk.cumulative[p + 1]} - chunk.cumulative[p];
          const std::uint64_t dest = out.offsets[static_cast<std::size_t>(chunk.pixels[p])];
          if (dest + n > values.size()) return std::unexpected(malformed("the sample data is short"));
          for (std::uint64_t k = 0; k < n; ++k, at += sample_size(type)) {
            values[static_cast<std::size_t>(dest + k)] = sample_value(type, data->data() + at);
          }
        }
      }
    }
  }
  return out;
}

// Composites each pixel's samples into one 32-bit float value per output channel. Colours are
// taken as already multiplied by their alpha and are divided by the final alpha on the way out.
std::expected<DecodedImage, ImageError> flatten_deep_samples(const DeepExrSamples& s, const DecodeLimits& limits) {
  auto find = [&](std::string_view name) -> const std::vector<float>* {
    for (const auto& c : s.channels) {
      if (c.name == name) return &c.values;
    }
    return nullptr;
  };
  const auto *r = find("R"), *g = find("G"), *b = find("B"), *y = find("Y");
  const auto *a = find("A"), *ar = find("AR"), *ag = find("AG"), *ab = find("AB"), *z = find("Z");
  const bool colour = r != nullptr && g != nullptr && b != nullptr;
  const std::vector<float>* grey = nullptr;
  // Without all of R, G and B the image is grey, from Y or else from the only channel, whatever
  // its name.
  if (!colour) {
    if (y != nullptr) grey = y;
    else if (s.channels.size() == 1) grey = &s.channels[0].values;
    else return std::unexpected(image_error_unsupported(exr, "no R/G/B or Y channels in the deep part"));
  }
  const bool alpha = a != nullptr || ar != nullptr || ag != nullptr || ab != nullptr;
  const ChannelLayout layout = colour ? (alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb)
                                      : (alpha ? ChannelLayout::GrayA : ChannelLayout::Gray);
  const std::uint32_t channels = channel_count(layout);
  if (auto ok = check_alloc(limits, s.width, s.height, 4 * channels); !ok) return std::unexpected(ok.error());
  const std::size_t pixels = std::size_t{s.width} * s.height;
  auto flat = alloc_image_buffer(pixels * channels * 4);
  if (!flat) return std::unexpected(flat.error());
  // Each colour uses its own alpha channel if there is one and the shared A otherwise. A null
  // entry means that colour is opaque.
  const std::vector<float>* alpha_of[3] = {ar != nullptr ? ar : a, ag != nullptr ? ag : a, ab != nullptr ? ab : a};
  std::uint64_t largest = 0;
  std::vector<std::uint64_t> order;
  // Maps float bits to integers that sort in the same order: negatives are inverted, others get
  // the top bit set. So -2, -1 and 1 become 0x3FFFFFFF, 0x407FFFFF and 0xBF800000. NaN gets a
  // fixed place too, whereas comparing floats directly would break the ordering that the sort
  // requires.
  auto z_key = [&](std::uint64_t i) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>((*z)[static_cast<std::size_t>(i)]);
    return (bits & 0x80000000U) != 0 ? ~bits : bits | 0x80000000U;
  };
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint64_t begin = s.offsets[p], n = s.offsets[p + 1] - begin;
    largest = std::max(largest, n);
    // A pixel without samples is not written, so it keeps the initial content of the buffer.
    if (n == 0) continue;
    order.resize(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = begin + i;
    if (z != nullptr && n >= 2) {
      // Smallest Z first. The stable sort keeps samples of equal depth in file order, which is
      // also the order used when there is no Z channel.
      std::stable_sort(order.begin(), order.end(), [&](std::uint64_t l, std::uint64_t r2) { return z_key(l) < z_key(r2); });
    }
    float c[3] = {0, 0, 0}, acc[3] = {0, 0, 0};
    for (const std::uint64_t i : order) {
      const auto at = static_cast<std::size_t>(i);
      const float sample[3] = {colour ? (*r)[at] : (*grey)[at], colour ? (*g)[at] : (*grey)[at],
                               colour ? (*b)[at] : (*grey)[at]};
      for (int k = 0; k < 3; ++k) {
        const float alpha_k = alpha_of[k] != nullptr ? (*alpha_of[k])[at] : 1.0F;
        // Share of this colour still visible behind the samples already added. A sample of 0.4
        // with alpha 0.5, then one of 0.8 with alpha 1, gives 0.4 + 0.8 * 0.5 = 0.8 and a full
        // alpha of 1. The floor at zero keeps a summed alpha above 1 from subtracting colour.
        const float t = std::max(1.0F - acc[k], 0.0F);
        c[k] += sample[k] * t;
        acc[k] += alpha_k * t;
      }
      // Once all three are covered, later samples would have a weight of zero. Without any alpha
      // channel this stops after the first sample.
      if (acc[0] >= 1 && acc[1] >= 1 && acc[2] >= 1) break;
    }
    // The output has one alpha, so the three are averaged: 1, 0.5 and 0 give 0.5.
    const float out_alpha = alpha ? std::clamp((acc[0] + acc[1] + acc[2]) / 3.0F, 0.0F, 1.0F) : 1.0F;
    float px[4] = {};
    // An almost transparent pixel becomes black, which avoids dividing by a value at or near zero.
    for (int k = 0; k < 3; ++k) px[k] = out_alpha > 0.000001F ? c[k] / out_alpha : 0.0F;
    std::uint8_t* o = flat->data() + p * channels * 4;
    if (colour) {
      std::memcpy(o, px, 12);
      if (alpha) std::memcpy(o + 12, &out_alpha, 4);
    } else {
      std::memcpy(o, px, 4);
      if (alpha) std::memcpy(o + 4, &out_alpha, 4);
    }
  }
  std::uint32_t w = s.width, h = s.height;
  std::vector<std::uint8_t> pixels_out = std::move(*flat);
  std::optional<FidelityNote> placed;
  // Copies the image row by row into a canvas the size of the display window. Canvas pixels
  // outside the data window keep the buffer's initial content.
  if (s.placed) {
    if (auto ok = check_alloc(limits, s.display_width, s.display_height, 4 * channels); !ok) {
      return std::unexpected(ok.error());
    }
    auto canvas = alloc_image_buffer(std::size_t{s.display_width} * s.display_height * channels * 4);
    if (!canvas) return std::unexpected(canvas.error());
    const std::size_t row = std::size_t{s.width} * channels * 4;
    for (std::uint32_t yy = 0; yy < s.height; ++yy) {
      // With offsets 10 across and 5 down, a display width of 200 and RGB, row 0 lands at byte (5
      // * 200 + 10) * 12 = 12120.
      std::memcpy(canvas->data() + ((std::size_t{yy} + static_cast<std::size_t>(s.offset_y)) * s.display_width +
                                    static_cast<std::size_t>(s.offset_x)) * channels * 4,
                  pixels_out.data() + yy * row, row);
    }
    pixels_out = std::move(*canvas);
    w = s.display_width;
    h = s.display_height;
    placed = FidelityNote{FidelityNoteKind::DataWindowPlaced, exr,
                          {s.display_width, s.display_height, static_cast<std::uint32_t>(s.offset_x),
                           static_cast<std::uint32_t>(s.offset_y)}};
  }
  auto image = check_image_size(w, h, layout, SampleType::F32, std::move(pixels_out));
  if (!image) return image;
  if (placed) image->notes.push_back(*placed);
  // Reports the largest number of samples found in one pixel, capped to the note's 32-bit field.
  image->notes.push_back(FidelityNote{FidelityNoteKind::DeepSamplesFlattened, exr,
                                      {static_cast<std::uint32_t>(std::min<std::uint64_t>(largest, 0xFFFFFFFFU)), 0, 0, 0}});
  return image;
}

}  // namespace varnosta::image
