/*
 * Opens a TIFF or BigTIFF file held in memory and decodes its strips or tiles one at a time into a
 * buffer the caller supplies. Opening reads the header and the first image directory, turns the
 * tags into checked fields of one shared state object, and leaves the pixel data untouched.
 * Decoding a chunk first works out its output layout, then fetches and decompresses the data by
 * compression method, and last undoes the predictor, the byte order or the YCbCr subsampling. File
 * bytes are read through the patched source, so patches show up in tags and pixel data alike. The
 * state also owns work buffers and a zlib stream that successive chunks reuse, so two decode calls
 * on one decoder must not overlap.
 */
#include "codecs/tiff/decoder.hpp"

#include "codecs/tiff/tags.hpp"
#include "codecs/tiff/tiff_bytes.hpp"

#include "jpeg_codec.hpp"
#include "try_alloc.hpp"

#include "base/checked.hpp"
#include "jpeg/jpeg.hpp"
#include "stream-codecs/ccitt_decoder.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <optional>
#include <variant>

namespace varnosta::image {

namespace {

using namespace tiff_tags;

using K = TiffDecodeErrorKind;

constexpr std::uint16_t compression_none = 1;
constexpr std::uint16_t compression_group4 = 4;
constexpr std::uint16_t compression_lzw = 5;
constexpr std::uint16_t compression_jpeg = 7;
constexpr std::uint16_t compression_deflate = 8;
// Both deflate numbers lead to the same zlib path in decode_chunk.
constexpr std::uint16_t compression_old_deflate = 32946;
constexpr std::uint16_t compression_packbits = 32773;

// Upper bounds on the compressed bytes handed to inflate in one turn. The smaller one applies when
// fetch has to copy the bytes, the larger one when it can return a view into the file. Both fit
// zlib's 32-bit avail_in.
constexpr std::size_t deflate_piece = 32768;
constexpr std::size_t unpatched_piece = std::size_t{1} << 20;
// Passed to open_decoder for 8-bit JPEG chunks. Each progressive scan can revisit the whole image,
// so the number of scans, not just the pixel size, decides how long a small stream may take.
constexpr int max_progressive_scans = 500;

// A directory entry whose tag, type and count are already in host order, while `field` keeps the
// file's byte order. The field holds either the values themselves or the file offset of them;
// value_bytes decides which from type and count. A classic TIFF fills the first 4 bytes and leaves
// the rest zero.
struct RawEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint64_t count = 0;
  std::array<std::uint8_t, 8> field{};
};

// Ties inflateEnd to the stream's lifetime. `started` may be set only once inflateInit2 has
// succeeded, so that a stream that was never set up is not ended. Copying is deleted because
// zlib's internal state belongs to, and points back at, one z_stream; for the same reason the
// object has to stay at one address.
struct ZlibStream {
  z_stream z{};
  bool started = false;
  ZlibStream() = default;
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;
  ~ZlibStream() {
    if (started) inflateEnd(&z);
  }
};

std::unexpected<TiffDecodeError> cut_off() { return tiff_fail(K::UnexpectedEnd, "unexpected end of the file"); }

// Gives the names used in messages about missing required tags; other tags are shown by number.
std::string tag_name(std::uint16_t tag) {
  switch (tag) {
    case tag_width: return "ImageWidth";
    case tag_height: return "ImageLength";
    case tag_photometric: return "PhotometricInterpretation";
    case tag_strip_offsets: return "StripOffsets";
    case tag_strip_byte_counts: return "StripByteCounts";
    case tag_tile_width: return "TileWidth";
    case tag_tile_length: return "TileLength";
    case tag_tile_offsets: return "TileOffsets";
    case tag_tile_byte_counts: return "TileByteCounts";
    default: return fmt::format("{}", tag);
  }
}

// Sets the bits of black runs (1 bits, most significant first) in rows of
// a zero-filled chunk.
class PackedRowSink final : public codecs::CcittRunSink {
 public:
  // `out` must hold at least rows * row_bytes bytes, with row_bytes covering `columns` bits. The
  // bytes must be zero beforehand, since white runs write nothing.
  PackedRowSink(std::span<std::uint8_t> out, std::uint64_t row_bytes, std::uint64_t columns, std::uint64_t rows)
      : out_(out), row_bytes_(row_bytes), columns_(columns), rows_(rows) {}

  // Sets single bits up to a byte boundary, then whole bytes, then the remaining bits. A black run
  // of 20 from column 3 sets bits 3 to 7 one by one, fills byte 1 with memset, and sets bits 16 to
  // 22 in the last loop.
  void run(bool white, std::uint32_t length) override {
    const std::uint64_t from = x_;
    x_ += length;
    // The position has already moved on here, so a white run still shifts the start of the next
    // black one. Rows past the expected count are dropped instead of being written beyond the
    // buffer.
    if (white || row_ >= rows_) return;
    std::uint8_t* row = out_.data() + row_ * row_bytes_;
    std::uint64_t at = from;
    // Clips a run that reaches past the row's end, so it cannot spill into the next row.
    const std::uint64_t to = std::min(x_, columns_);
    while (at < to && (at & 7U) != 0) {
      row[at >> 3] |= static_cast<std::uint8_t>(0x80U >> (at & 7U));
      ++at;
    }
    if (to > at + 8) {
      const std::uint64_t whole = (to - at) / 8;
      std::memset(row + (at >> 3), 0xFF, static_cast<std::size_t>(whole));
      at += whole * 8;
    }
    while (at < to) {
      row[at >> 3] |= static_cast<std::uint8_t>(0x80U >> (at & 7U));
      ++at;
    }
  }
  void end_row() override {
    ++row_;
    x_ = 0;
  }

 private:
  std::span<std::uint8_t> out_;
  std::uint64_t row_bytes_, columns_, rows_;
  std::uint64_t row_ = 0, x_ = 0;
};

}  // namespace

std::string tiff_colour_type_name(const TiffColourType& type) {
  switch (type.kind) {
    case TiffColourKind::Gray: return fmt::format("Gray({})", type.bits);
    case TiffColourKind::Rgb: return fmt::format("RGB({})", type.bits);
    case TiffColourKind::Rgba: return fmt::format("RGBA({})", type.bits);
    case TiffColourKind::Palette: return fmt::format("Palette({})", type.bits);
    case TiffColourKind::Cmyk: return fmt::format("CMYK({})", type.bits);
    case TiffColourKind::CmykA: return fmt::format("CMYKA({})", type.bits);
    case TiffColourKind::YCbCr: return fmt::format("YCbCr({})", type.bits);
    case TiffColourKind::Multiband: break;
  }
  // Reached by Multiband alone. The doubled braces print as single ones, as in "Multiband {
  // bit_depth: 8, num_samples: 5 }".
  return fmt::format("Multiband {{ bit_depth: {}, num_samples: {} }}", type.bits, type.samples);
}

// Everything the decoder knows about the open image, plus its reusable buffers. The tag fields
// start at the values that apply when an optional tag is absent; open overwrites them and decoding
// treats them as fixed.
struct TiffDecoder::State {
  PatchedSource source;
  TiffDecoderLimits limits;
  // Byte order of the file, not of the host. It is set from the first header byte before any
  // number is parsed.
  bool little = true;
  bool big = false;
  std::vector<RawEntry> entries;

  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, sample_format = 1, compression = 1, photometric = 0;
  std::uint16_t predictor = 1, fill_order = 1;
  bool planar = false, tiled = false;
  // Chunk means strip or tile. For strips the width is the image width. chunks_per_plane is kept
  // at 1 or more because chunk_rows takes a remainder by it.
  std::uint64_t chunk_width = 0, chunk_height = 0, chunks_per_plane = 0;
  // Parallel tables of equal length, indexed by chunk number; open rejects files where the lengths
  // differ.
  std::vector<std::uint64_t> offsets, byte_counts;
  std::optional<std::vector<std::uint8_t>> jpeg_tables;
  // Horizontal and vertical chroma subsampling, each 1, 2 or 4. They stay 1 unless the photometric
  // value is 6.
  std::uint16_t sub_h = 1, sub_v = 1;
  // True when the decompressed data holds subsampled YCbCr units that `expand` must turn into
  // three samples per pixel.
  bool expand_ycbcr = false;

  LzwDecoder lzw;
  std::unique_ptr<ZlibStream> zlib;
  // Work buffers whose contents matter only within one decode_chunk call: compressed input,
  // deflate pieces, YCbCr units before expansion, JPEG samples or predictor work space, and a JPEG
  // stream joined with its tables. They keep their capacity between chunks to save allocations.
  std::vector<std::uint8_t> input, piece, stored, scratch, jpeg;

  // --- reading through the source ---

  TiffResult read_at(std::uint64_t position, std::span<std::uint8_t> out) {
    // Moves the source's shared position, so each reader must set it first and not rely on where
    // the last read stopped. A short read becomes an error here, never a partly filled buffer.
    source.position = position;
    if (read_patched_source(source, out) < out.size()) return cut_off();
    return {};
  }

  std::uint64_t uint_of(std::span<const std::uint8_t> b, unsigned size) const {
    // The result is dereferenced directly, so `b` must hold at least `size` bytes. `little` has to
    // be set before the first call.
    return *tiff_bytes::read_uint(b, 0, size, little);
  }

  const RawEntry* find(std::uint16_t tag) const {
    // The first entry wins when a tag appears twice. The pointer refers into `entries`, which does
    // not change after read_directory.
    for (const RawEntry& e : entries) {
      if (e.tag == tag) return &e;
    }
    return nullptr;
  }

  // The value bytes of an entry, bounded by the entry value limit.
  std::expected<std::vector<std::uint8_t>, TiffDecodeError> value_bytes(const RawEntry& e) {
    // Size in bytes of one value of the field type. A rational counts as 8, being two 32-bit
    // numbers.
    unsigned size = 1;
    switch (e.type) {
      case 1: case 2: case 6: case 7: size = 1; break;
      case 3: case 8: size = 2; break;
      case 4: case 9: case 11: case 13: size = 4; break;
      case 5: case 10: case 12: case 16: case 17: case 18: size = 8; break;
      default: return tiff_fail(K::Format, fmt::format("tag {} has the unknown field type {}", e.tag, e.type));
    }
    // A BigTIFF count is 64 bits wide, so the product can wrap: 2^61 values of 8 bytes would come
    // out as 0. The limit is tested before the vector is allocated, which keeps a huge count from
    // asking for huge memory.
    const auto total = base::checked_mul<std::uint64_t>(e.count, size);
    if (!total || *total > limits.entry_value) {
      return tiff_fail(K::Limit, fmt::format("the value of tag {} is larger than the entry limit", e.tag));
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(*total));
    const unsigned word = big ? 8 : 4;
    if (out.empty()) return out;
    // Values that fit the entry are stored in it, longer ones at a file offset. Two 16-bit values
    // (4 bytes) are inline in both formats; three (6 bytes) are inline in BigTIFF but behind an
    // offset in classic TIFF.
    if (*total <= word) {
      std::memcpy(out.data(), e.field.data(), out.size());
    } else {
      const std::uint64_t at = uint_of(std::span(e.field).first(word), word);
      if (auto ok = read_at(at, out); !ok) return std::unexpected(ok.error());
    }
    return out;
  }

  std::expected<std::vector<std::uint64_t>, TiffDecodeError> uints(const RawEntry& e) {
    const unsigned size = tiff_bytes::uint_type_size(e.type);
    if (size == 0) return tiff_fail(K::Format, fmt::format("tag {} does not hold unsigned integers", e.tag));
    auto bytes = value_bytes(e);
    if (!bytes) return std::unexpected(bytes.error());
    // The cast and the allocation rely on value_bytes having succeeded, which bounds count times
    // size by the entry limit.
    std::vector<std::uint64_t> out(static_cast<std::size_t>(e.count));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = uint_of(std::span(*bytes).subspan(i * size, size), size);
    return out;
  }

  // The first value of a tag, or `fallback` when the tag is absent.
  std::expected<std::uint64_t, TiffDecodeError> first(std::uint16_t tag, std::optional<std::uint64_t> fallback) {
    // An entry with zero values is treated like an absent one. A bad type or a failed read is
    // still an error even when there is a fallback. For a list just the front counts, so
    // BitsPerSample 8 8 8 gives 8.
    const RawEntry* e = find(tag);
    if (e == nullptr) {
      if (fallback) return *fallback;
      return tiff_fail(K::Format, fmt::format("required tag {} is missing", tag_name(tag)));
    }
    auto values = uints(*e);
    if (!values) return std::unexpected(values.error());
    if (values->empty()) {
      if (fallback) return *fallback;
      return tiff_fail(K::Format, fmt::format("required tag {} has no value", tag_name(tag)));
    }
    return values->front();
  }

  // Unlike `first`, this lets a present but empty list through as an empty vector.
  std::expected<std::vector<std::uint64_t>, TiffDecodeError> required_list(std::uint16_t tag) {
    const RawEntry* e = find(tag);
    if (e == nullptr) return tiff_fail(K::Format, fmt::format("required tag {} is missing", tag_name(tag)));
    return uints(*e);
  }

  TiffResult read_directory();

  // --- chunks ---

  // FillOrder 2 data is bit-reversed before it is decompressed, except JPEG
  // data, which TIFF writers store in its own byte order whatever the tag.
  bool reversed() const { return fill_order == 2 && compression != compression_jpeg; }

  // The compressed bytes [offset, offset + length), cut at the end of the
  // file: the file's own bytes when nothing patches or reverses them.
  std::expected<std::span<const std::uint8_t>, TiffDecodeError> fetch(std::uint64_t offset, std::uint64_t length,
                                                                       std::vector<std::uint8_t>& buffer) {
    const std::uint64_t file = source.bytes.size();
    // Data that starts past the end yields an empty span, not an error; the decompressors then
    // report the missing bytes in their own terms.
    if (offset >= file) return std::span<const std::uint8_t>();
    // Subtracting from the file size avoids offset + length, which could wrap. With a 1000-byte
    // file, offset 900 and length 500, the length becomes 100.
    length = std::min(length, file - offset);
    if (length > limits.intermediate_buffer) return tiff_fail(K::Limit, "compressed data above the buffer limit");
    // The returned span views either the file or `buffer`. In the second case the next fetch into
    // the same buffer invalidates it.
    if (!reversed() && !patches_overlap(source, offset, length)) {
      return source.bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }
    // Clearing first means a reallocation has no old bytes to copy. The resize below then stays
    // within the capacity just reserved.
    buffer.clear();
    if (!try_reserve(buffer, static_cast<std::size_t>(length))) {
      return tiff_fail(K::Limit, "cannot hold the compressed data");
    }
    buffer.resize(static_cast<std::size_t>(length));
    source.position = offset;
    // The range was already cut to the file's size, so the returned count is not needed. Bits are
    // reversed after this read because patches apply to the bytes as they lie in the file.
    read_patched_source(source, buffer);
    if (reversed()) reverse_bits(buffer);
    return std::span<const std::uint8_t>(buffer);
  }

  std::uint64_t chunk_rows(std::uint64_t index) const {
    // Tiles at the bottom edge are stored at full height with padding, so they are not shortened
    // as the last strip is.
    if (tiled) return chunk_height;
    // The remainder gives the position within a plane. For height 100 and strips of 30 rows there
    // are 4 strips per plane: index 3 starts at row 90 and has 10 rows, while index 4 is the first
    // strip of the second plane and has 30.
    const std::uint64_t start = (index % chunks_per_plane) * chunk_height;
    return start < height ? std::min(chunk_height, height - start) : 0;
  }
  // With separate planes a chunk carries one sample per pixel, so sizes and predictor steps must
  // use this and not `samples`.
  std::uint64_t chunk_samples() const { return planar ? 1 : samples; }

  TiffResult decode_none(std::uint64_t offset, std::span<std::uint8_t> out);
  TiffResult decode_deflate(std::uint64_t offset, std::span<std::uint8_t> out);
  TiffResult decode_group4(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint64_t row_bytes,
                           std::uint64_t rows);
  TiffResult decode_jpeg_chunk(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint64_t rows);
  TiffResult copy_jpeg_rows(std::span<const std::uint8_t> from, std::uint64_t from_width, std::uint64_t from_height,
                            std::uint64_t sample_size, std::span<std::uint8_t> out, std::uint64_t rows);
  void undo_predictor(std::span<std::uint8_t> data, std::uint64_t row_bytes);
  void expand(std::span<const std::uint8_t> units, std::span<std::uint8_t> out, std::uint64_t rows) const;
  std::uint64_t stored_ycbcr_bytes(std::uint64_t rows) const {
    // Partial blocks at the edges are stored whole. A 5x3 chunk with 2x2 subsampling at 8 bits has
    // 3 by 2 units of 6 bytes, 36 in all. For tiny chunks this can exceed the output size: 1x1
    // with 4x4 subsampling stores 18 bytes for 3, which is why decode_chunk tests it against the
    // limit separately.
    const std::uint64_t across = (chunk_width + sub_h - 1) / sub_h;
    const std::uint64_t down = (rows + sub_v - 1) / sub_v;
    return across * down * (std::uint64_t{sub_h} * sub_v + 2) * (bits / 8);
  }
};

// Fills `little`, `big` and `entries`, on which every tag lookup depends. It reads one directory
// and does not follow the link to a next one.
TiffResult TiffDecoder::State::read_directory() {
  std::array<std::uint8_t, 16> head{};
  // Only 8 bytes are asked for at first, because the 16-byte header exists in BigTIFF alone.
  if (auto ok = read_at(0, std::span(head).first(8)); !ok) return ok;
  if (head[0] != head[1] || (head[0] != 'I' && head[0] != 'M')) return tiff_fail(K::Format, "not a TIFF file");
  little = head[0] == 'I';
  const std::uint64_t version = uint_of(std::span(head).subspan(2, 2), 2);
  std::uint64_t ifd = 0;
  if (version == 42) {
    ifd = uint_of(std::span(head).subspan(4, 4), 4);
  } else if (version == 43) {
    big = true;
    if (auto ok = read_at(0, head); !ok) return ok;
    // BigTIFF states its offset size, which must be 8, followed by a field that must be 0.
    if (uint_of(std::span(head).subspan(4, 2), 2) != 8 || uint_of(std::span(head).subspan(6, 2), 2) != 0) {
      return tiff_fail(K::Format, "invalid BigTIFF header");
    }
    ifd = uint_of(std::span(head).subspan(8, 8), 8);
  } else {
    return tiff_fail(K::Format, "not a TIFF file");
  }
  // A classic entry is 2 + 2 + 4 + 4 = 12 bytes, a BigTIFF entry 2 + 2 + 8 + 8 = 20.
  const unsigned count_size = big ? 8 : 2;
  const unsigned entry_size = big ? 20 : 12;
  std::array<std::uint8_t, 8> count_bytes{};
  if (auto ok = read_at(ifd, std::span(count_bytes).first(count_size)); !ok) return ok;
  const std::uint64_t count = uint_of(std::span(count_bytes).first(count_size), count_size);
  // Matters for BigTIFF, whose count is 64 bits wide. It keeps the table below at no more than
  // 65535 * 20 = 1310700 bytes and its size computation from wrapping.
  if (count >= 65536) return tiff_fail(K::Format, "too many directory entries");
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(count * entry_size));
  // Keeps ifd + count_size in the next read from wrapping round to the start of the file.
  if (ifd > UINT64_MAX - count_size) return cut_off();
  if (auto ok = read_at(ifd + count_size, raw); !ok) return ok;
  entries.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::span<const std::uint8_t> e = std::span(raw).subspan(i * entry_size, entry_size);
    RawEntry& r = entries[i];
    r.tag = static_cast<std::uint16_t>(uint_of(e.subspan(0, 2), 2));
    r.type = static_cast<std::uint16_t>(uint_of(e.subspan(2, 2), 2));
    r.count = big ? uint_of(e.subspan(4, 8), 8) : uint_of(e.subspan(4, 4), 4);
    // Copied without conversion, since the bytes may be packed small values whose width depends on
    // the type.
    std::memcpy(r.field.data(), e.data() + (big ? 12 : 8), big ? 8 : 4);
  }
  return {};
}

// The special members are defined here because destroying or replacing the unique_ptr needs the
// complete State type.
TiffDecoder::TiffDecoder(std::unique_ptr<State> state) : s_(std::move(state)) {}
// A moved-from decoder has a null state; it may be destroyed or assigned to, but the accessors
// would dereference that null.
TiffDecoder::TiffDecoder(TiffDecoder&&) noexcept = default;
TiffDecoder& TiffDecoder::operator=(TiffDecoder&&) noexcept = default;
TiffDecoder::~TiffDecoder() = default;

// Returns the first error met, so the order of the checks decides which problem a damaged file
// reports. The decoder keeps a view of the source bytes, which must therefore outlive it.
std::expected<TiffDecoder, TiffDecodeError> TiffDecoder::open(PatchedSource source, const TiffDecoderLimits& limits) {
  auto s = std::make_unique<State>();
  s->source = source;
  s->limits = limits;
  if (auto ok = s->read_directory(); !ok) return std::unexpected(ok.error());
  const auto fail = [](const TiffDecodeError& e) { return std::unexpected(e); };
  auto width = s->first(tag_width, std::nullopt);
  if (!width) return fail(width.error());
  auto height = s->first(tag_height, std::nullopt);
  if (!height) return fail(height.error());
  if (*width > UINT32_MAX || *height > UINT32_MAX) return tiff_fail(K::IntSize, "the image size does not fit 32 bits");
  s->width = static_cast<std::uint32_t>(*width);
  s->height = static_cast<std::uint32_t>(*height);
  // Reads a tag kept in 16 bits. The range test stops silent truncation: 70000 would otherwise
  // turn into 4464.
  const auto small = [&](std::uint16_t tag, std::uint64_t fallback) -> std::expected<std::uint16_t, TiffDecodeError> {
    auto v = s->first(tag, fallback);
    if (!v) return std::unexpected(v.error());
    if (*v > 65535) return tiff_fail(K::Format, fmt::format("tag {} is out of range", tag));
    return static_cast<std::uint16_t>(*v);
  };
  std::expected<std::uint16_t, TiffDecodeError> v = small(tag_bits, 1);
  if (!v) return fail(v.error());
  s->bits = *v;
  if (!(v = small(tag_samples, 1))) return fail(v.error());
  s->samples = *v;
  if (s->samples == 0) return tiff_fail(K::Format, "zero samples per pixel");
  if (!(v = small(tag_sample_format, 1))) return fail(v.error());
  s->sample_format = *v;
  if (!(v = small(tag_compression, compression_none))) return fail(v.error());
  s->compression = *v;
  // Presence is tested apart because the fallback given to `small` below would make an absent tag
  // pass as 0.
  if (s->find(tag_photometric) == nullptr) return tiff_fail(K::Format, "required tag PhotometricInterpretation is missing");
  if (!(v = small(tag_photometric, 0))) return fail(v.error());
  s->photometric = *v;
  if (!(v = small(tag_planar, 1))) return fail(v.error());
  s->planar = *v == 2;
  if (!(v = small(tag_predictor, 1))) return fail(v.error());
  s->predictor = *v;
  if (!(v = small(tag_fill_order, 1))) return fail(v.error());
  s->fill_order = *v;

  // The tile offsets tag alone decides between tiles and strips, and with that which size and
  // table tags are required.
  s->tiled = s->find(tag_tile_offsets) != nullptr;
  std::uint64_t across = 1, down = 0;
  if (s->tiled) {
    auto tw = s->first(tag_tile_width, std::nullopt);
    if (!tw) return fail(tw.error());
    auto tl = s->first(tag_tile_length, std::nullopt);
    if (!tl) return fail(tl.error());
    s->chunk_width = *tw;
    s->chunk_height = *tl;
  } else {
    auto rps = s->first(tag_rows_per_strip, s->height);
    if (!rps) return fail(rps.error());
    s->chunk_width = s->width;
    // Files may give a huge RowsPerStrip to say that the whole image is one strip; the minimum
    // turns that into the image height.
    s->chunk_height = std::min<std::uint64_t>(*rps, s->height);
  }
  // Must come before the divisions below. For strips it also rejects images of zero width or
  // height.
  if (s->chunk_width == 0 || s->chunk_height == 0) return tiff_fail(K::Format, "zero tile or strip size");
  // Division rounding up: a width of 1000 with tiles of 256 gives 1255 / 256 = 4 tiles across.
  across = (std::uint64_t{s->width} + s->chunk_width - 1) / s->chunk_width;
  down = (std::uint64_t{s->height} + s->chunk_height - 1) / s->chunk_height;
  const auto per_plane = base::checked_mul(across, down);
  if (!per_plane) return tiff_fail(K::IntSize, "too many strips or tiles");
  s->chunks_per_plane = std::max<std::uint64_t>(*per_plane, 1);

  auto offsets = s->required_list(s->tiled ? tag_tile_offsets : tag_strip_offsets);
  if (!offsets) return fail(offsets.error());
  auto counts = s->required_list(s->tiled ? tag_tile_byte_counts : tag_strip_byte_counts);
  if (!counts) return fail(counts.error());
  // decode_chunk uses one index for both tables after checking it against the offsets alone, so
  // the lengths have to match.
  if (offsets->size() != counts->size()) return tiff_fail(K::Format, "the offset and byte count tables differ in length");
  s->offsets = std::move(*offsets);
  s->byte_counts = std::move(*counts);

  if (s->compression == compression_jpeg) {
    if (const RawEntry* e = s->find(tag_jpeg_tables)) {
      auto tables = s->value_bytes(*e);
      if (!tables) return fail(tables.error());
      s->jpeg_tables = std::move(*tables);
    }
  }
  if (s->photometric == 6) {
    if (const RawEntry* e = s->find(tag_ycbcr_subsampling)) {
      auto sub = s->uints(*e);
      if (!sub) return fail(sub.error());
      if (sub->size() >= 2) {
        const auto ok = [](std::uint64_t f) { return f == 1 || f == 2 || f == 4; };
        if (!ok((*sub)[0]) || !ok((*sub)[1])) {
          return tiff_fail(K::Format, fmt::format("invalid YCbCrSubSampling {} {}", (*sub)[0], (*sub)[1]));
        }
        s->sub_h = static_cast<std::uint16_t>((*sub)[0]);
        s->sub_v = static_cast<std::uint16_t>((*sub)[1]);
      }
    } else {
      // Without the tag, TIFF defines the subsampling as 2 by 2, not as none.
      s->sub_h = s->sub_v = 2;
    }
    // JPEG is left out because subsampling is part of the JPEG stream itself, and its decoders
    // deliver whole pixels.
    s->expand_ycbcr = s->compression != compression_jpeg && (s->sub_h != 1 || s->sub_v != 1);
  }
  return TiffDecoder(std::move(s));
}

std::uint32_t TiffDecoder::width() const { return s_->width; }
std::uint32_t TiffDecoder::height() const { return s_->height; }
bool TiffDecoder::tiled() const { return s_->tiled; }
const TiffDecoderLimits& TiffDecoder::limits() const { return s_->limits; }
// Follows the length of the offset table; with separate planes it covers the chunks of every plane
// listed there.
std::uint64_t TiffDecoder::chunk_count() const { return s_->offsets.size(); }

// Combinations of photometric value and sample count that match no case stay Multiband, such as
// photometric 2 with 5 samples. Values 0 and 1 both give Gray, although they mean opposite
// polarity, and decoding does not invert the samples.
TiffColourType TiffDecoder::colour_type() const {
  const std::uint16_t p = s_->photometric, n = s_->samples, b = s_->bits;
  TiffColourKind kind = TiffColourKind::Multiband;
  switch (p) {
    case 0: case 1: if (n == 1) kind = TiffColourKind::Gray; break;
    case 2: if (n == 3) kind = TiffColourKind::Rgb; else if (n == 4) kind = TiffColourKind::Rgba; break;
    case 3: kind = TiffColourKind::Palette; break;
    case 5: if (n == 4) kind = TiffColourKind::Cmyk; else if (n == 5) kind = TiffColourKind::CmykA; break;
    case 6: if (n == 3) kind = TiffColourKind::YCbCr; break;
    default: break;
  }
  return TiffColourType{kind, b, n};
}

// Describes the decoded chunk, not the stored one. Tiles include their padding columns and rows,
// so callers must crop at the image edge. decode_chunk also relies on this for its index check.
std::expected<TiffChunkLayout, TiffDecodeError> TiffDecoder::chunk_layout(std::uint64_t index) const {
  const State& s = *s_;
  if (index >= s.offsets.size()) return tiff_fail(K::Format, fmt::format("strip or tile {} does not exist", index));
  const std::uint64_t rows = s.chunk_rows(index);
  std::optional<std::uint64_t> row_bytes;
  if (s.expand_ycbcr) {
    if (s.planar) return tiff_fail(K::Unsupported, "subsampled YCbCr in separate planes");
    if (s.samples != 3 || (s.bits != 8 && s.bits != 16)) {
      return tiff_fail(K::Unsupported, fmt::format("subsampled YCbCr with {} samples of {} bits", s.samples, s.bits));
    }
    // After expansion each pixel has its own three samples, whatever the stored subsampling was.
    row_bytes = base::checked_mul<std::uint64_t>(s.chunk_width, 3 * (s.bits / 8));
  } else if (const auto sample_bits = base::checked_mul<std::uint64_t>(s.chunk_width, s.chunk_samples())) {
    if (const auto row_bits = base::checked_mul<std::uint64_t>(*sample_bits, s.bits)) {
      // Rows are padded to whole bytes: 10 one-bit pixels take 10 / 8 = 1 byte plus 1 for the
      // remainder. Adding the remainder afterwards avoids the wrap that adding 7 bits first could
      // cause.
      row_bytes = *row_bits / 8 + (*row_bits % 8 != 0 ? 1 : 0);
    }
  }
  if (!row_bytes) return tiff_fail(K::IntSize, "the strip or tile size overflows");
  const auto bytes = base::checked_mul(*row_bytes, rows);
  if (!bytes) return tiff_fail(K::IntSize, "the strip or tile size overflows");
  return TiffChunkLayout{*bytes, *row_bytes};
}

TiffResult TiffDecoder::State::decode_none(std::uint64_t offset, std::span<std::uint8_t> out) {
  // The length comes from the layout, not from the byte count table.
  auto in = fetch(offset, out.size(), input);
  if (!in) return std::unexpected(in.error());
  if (in->size() < out.size()) return tiff_fail(K::UnexpectedEnd, "the strip or tile data is cut off");
  // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!out.empty()) std::memcpy(out.data(), in->data(), out.size());
  return {};
}

TiffResult TiffDecoder::State::decode_deflate(std::uint64_t offset, std::span<std::uint8_t> out) {
  // The stream is set up at the first deflate chunk and reset for later ones, which spares
  // allocating the window each time. If set-up fails the pointer is cleared, so that the next
  // chunk tries again instead of resetting a dead stream.
  if (!zlib) {
    zlib = std::make_unique<ZlibStream>();
    if (inflateInit2(&zlib->z, 15) != Z_OK) {
      zlib.reset();
      return tiff_fail(K::Limit, "cannot start the deflate decoder");
    }
    zlib->started = true;
  } else if (inflateReset(&zlib->z) != Z_OK) {
    return tiff_fail(K::Format, "cannot restart the deflate decoder");
  }
  z_stream& z = zlib->z;
  // inflateReset leaves the input fields alone, and they may still point at unused bytes of the
  // previous chunk.
  z.next_in = nullptr;
  z.avail_in = 0;
  std::uint64_t position = offset;
  const std::uint64_t file = source.bytes.size();
  std::size_t produced = 0;
  while (produced < out.size()) {
    // Input is drawn from the chunk's offset towards the end of the file, without using the byte
    // count table. Decoding ends when the output is full, so bytes fetched beyond the stream do no
    // harm.
    if (z.avail_in == 0) {
      if (position >= file) return tiff_fail(K::UnexpectedEnd, "incomplete deflate stream");
      // Large pieces straight from the file; small copies where patches lie.
      std::uint64_t length = std::min<std::uint64_t>(unpatched_piece, file - position);
      // Shortened only where fetch must copy, which keeps `piece` small. As position lies before
      // the file's end, each fetch returns at least one byte and the loop moves on.
      if (reversed() || patches_overlap(source, position, length)) length = std::min<std::uint64_t>(deflate_piece, length);
      auto in = fetch(position, length, piece);
      if (!in) return std::unexpected(in.error());
      position += in->size();
      z.next_in = const_cast<Bytef*>(in->data());
      z.avail_in = static_cast<uInt>(in->size());
    }
    // avail_out is 32 bits wide, so a larger output is filled over several turns.
    const std::size_t room = std::min<std::size_t>(out.size() - produced, UINT_MAX);
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(room);
    const int ret = inflate(&z, Z_NO_FLUSH);
    produced += room - z.avail_out;
    if (ret == Z_STREAM_END) {
      if (produced < out.size()) {
        return tiff_fail(K::UnexpectedEnd, "the deflate stream ends before the strip or tile does");
      }
      break;
    }
    // Z_BUF_ERROR is absent on purpose: it is not fatal and means that no progress was possible
    // yet, so the next turn supplies more input.
    if (ret == Z_DATA_ERROR || ret == Z_NEED_DICT || ret == Z_STREAM_ERROR) {
      return tiff_fail(K::Format, "corrupt deflate stream");
    }
    if (ret == Z_MEM_ERROR) return tiff_fail(K::Limit, "the deflate decoder ran out of memory");
  }
  return {};
}

TiffResult TiffDecoder::State::decode_group4(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                             std::uint64_t row_bytes, std::uint64_t rows) {
  // Checked before the width is narrowed to 32 bits for the options.
  if (chunk_width >= 65536 || rows >= 65536) {
    return tiff_fail(K::IntSize, fmt::format("a fax strip or tile of {}x{} pixels is too large", chunk_width, rows));
  }
  // The sink sets black bits and nothing else, so the zeros written here become the white pixels.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  if (rows == 0) return {};
  codecs::CcittDecodeOptions options;
  options.encoding = codecs::CcittEncoding::Group4;
  options.columns = static_cast<std::uint32_t>(chunk_width);
  options.rows = rows;
  PackedRowSink sink(out, row_bytes, chunk_width, rows);
  const codecs::CcittDecodeReport report = codecs::decode_ccitt(in, options, sink);
  switch (report.stop) {
    case codecs::CcittStop::RowsDone:
    // An end-of-block code is accepted even before the last row; the rows not reached stay white.
    case codecs::CcittStop::EndOfBlock: return {};
    case codecs::CcittStop::EndOfData:
    case codecs::CcittStop::Truncated:
      // Running out of data is tolerated once every row has been decoded, as happens when the end
      // marker is missing.
      if (report.rows < rows) return tiff_fail(K::UnexpectedEnd, "the fax data ends before the strip or tile does");
      return {};
    case codecs::CcittStop::Corrupt:
      return tiff_fail(K::Format, fmt::format("damaged fax data in row {}", report.rows));
    case codecs::CcittStop::BadParameters: break;
  }
  return tiff_fail(K::Format, "invalid fax parameters");
}

TiffResult TiffDecoder::State::copy_jpeg_rows(std::span<const std::uint8_t> from, std::uint64_t from_width,
                                              std::uint64_t from_height, std::uint64_t sample_size,
                                              std::span<std::uint8_t> out, std::uint64_t rows) {
  // Copies the top left area that both sizes share and leaves zeros elsewhere. An RGB JPEG 200
  // pixels wide in a 256-pixel tile at 8 bits fills 600 of each 768 bytes; a wider one is cropped.
  // Callers must first make sure that `from` holds from_height full rows and that the image's bit
  // depth matches sample_size.
  const std::uint64_t pixel = chunk_samples() * sample_size;
  const std::uint64_t out_row = chunk_width * pixel;
  const std::uint64_t in_row = from_width * pixel;
  const std::uint64_t span = std::min(out_row, in_row);
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  for (std::uint64_t r = 0; r < std::min(rows, from_height); ++r) {
    std::memcpy(out.data() + r * out_row, from.data() + r * in_row, static_cast<std::size_t>(span));
  }
  return {};
}

TiffResult TiffDecoder::State::decode_jpeg_chunk(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                                 std::uint64_t rows) {
  std::span<const std::uint8_t> stream = in;
  // JPEGTables is a small JPEG stream of its own. Dropping its 2-byte end marker and the chunk's
  // 2-byte start marker joins the two into one stream: tables of 574 bytes and a chunk of 5000
  // give 572 + 4998 = 5570 bytes.
  if (jpeg_tables) {
    if (in.size() < 2) return tiff_fail(K::Format, "a JPEG strip or tile after JPEGTables holds fewer than 2 bytes");
    const std::size_t head = jpeg_tables->size() >= 2 ? jpeg_tables->size() - 2 : 0;
    if (head + in.size() - 2 > limits.intermediate_buffer) return tiff_fail(K::Limit, "compressed data above the buffer limit");
    jpeg.clear();
    if (!try_reserve(jpeg, head + in.size() - 2)) return tiff_fail(K::Limit, "cannot hold the JPEG data");
    jpeg.insert(jpeg.end(), jpeg_tables->begin(), jpeg_tables->begin() + static_cast<std::ptrdiff_t>(head));
    jpeg.insert(jpeg.end(), in.begin() + 2, in.end());
    stream = jpeg;
  }
  const std::uint64_t expected_components = chunk_samples();
  const auto frame = jpeg::probe_jpeg_frame(stream);
  // If no frame header is found the stream is treated as 8-bit, and that decoder's header reading
  // reports what is wrong.
  const unsigned precision = frame ? frame->second : 8;
  if (precision == 8) {
    if (bits != 8) return tiff_fail(K::Format, fmt::format("8-bit JPEG data in a {}-bit image", bits));
    jpeg_codec::DecoderPtr d = jpeg_codec::open_decoder(stream, limits.decoding_buffer, max_progressive_scans);
    // Reads the error from the decoder object, so it has to run while `d` is alive and right after
    // the failing call.
    const auto failure = [&] {
      return tiff_fail(jpeg_codec::limit_hit(*d) ? K::Limit : K::Format, jpeg_codec::error_message(*d));
    };
    jpeg_codec::Header h;
    if (!jpeg_codec::read_header(*d, h, true)) return failure();
    if (static_cast<std::uint64_t>(h.components) != expected_components) {
      return tiff_fail(K::Format, fmt::format("the JPEG data has {} components for {} samples a pixel", h.components,
                                              expected_components));
    }
    if (h.width == 0 || h.height == 0) return tiff_fail(K::Format, "the JPEG data has no size");
    const std::uint64_t need = std::uint64_t{h.width} * h.height * expected_components;
    if (need > limits.decoding_buffer) return tiff_fail(K::Limit, "the JPEG data is larger than the decoding limit");
    // With equal sizes the samples go straight into the caller's buffer. Otherwise the decoder's
    // row length differs from the chunk's, so it writes to `scratch` and the rows are copied one
    // by one.
    if (h.width == chunk_width && h.height == rows) {
      if (!jpeg_codec::decode(*d, out.data())) return failure();
      return {};
    }
    scratch.clear();
    if (!try_reserve(scratch, static_cast<std::size_t>(need))) return tiff_fail(K::Limit, "cannot hold the JPEG samples");
    scratch.resize(static_cast<std::size_t>(need));
    if (!jpeg_codec::decode(*d, scratch.data())) return failure();
    return copy_jpeg_rows(scratch, h.width, h.height, 1, out, rows);
  }
  // Other precisions: the library's own decoder, without colour transform.
  auto image = jpeg::decode_jpeg(stream, jpeg::JpegLimits{limits.decoding_buffer, limits.decoding_buffer}, true, 0);
  if (!image) {
    const jpeg::JpegError& e = image.error();
    switch (e.kind) {
      case jpeg::JpegErrorKind::Unsupported: {
        constexpr std::string_view absent = "is not available in this build";
        // Depends on the exact ending of the JPEG library's message. If that wording changes, the
        // original text is passed on instead of the TIFF one.
        if (e.message.ends_with(absent)) {
          return tiff_fail(K::Unsupported, fmt::format("{}-bit JPEG in TIFF is not available in this build", precision));
        }
        return tiff_fail(K::Unsupported, e.message);
      }
      case jpeg::JpegErrorKind::LimitExceeded: return tiff_fail(K::Limit, e.message);
      case jpeg::JpegErrorKind::Malformed: break;
    }
    return tiff_fail(K::Format, e.message);
  }
  if (image->components != expected_components) {
    return tiff_fail(K::Format, fmt::format("the JPEG data has {} components for {} samples a pixel",
                                            image->components, expected_components));
  }
  std::span<const std::uint8_t> decoded;
  unsigned size = 1;
  if (const auto* wide = std::get_if<std::vector<std::uint16_t>>(&image->samples)) {
    size = 2;
    // The 16-bit samples are viewed as bytes in host order, the same order undo_predictor
    // produces, so no swap follows. `decoded` points into `image`, which must live until the rows
    // are copied.
    decoded = std::span(reinterpret_cast<const std::uint8_t*>(wide->data()), wide->size() * 2);
  } else {
    decoded = std::get<std::vector<std::uint8_t>>(image->samples);
  }
  // Compares with the size of the delivered samples, not the JPEG precision: samples that arrive
  // as 16-bit values need an image declared as 16 bits.
  if (bits != size * 8) return tiff_fail(K::Format, fmt::format("{}-bit JPEG data in a {}-bit image", precision, bits));
  // copy_jpeg_rows trusts the stated width and height, so a short sample vector has to be caught
  // here.
  if (decoded.size() < std::uint64_t{image->width} * image->height * expected_components * size) {
    return tiff_fail(K::Format, "the JPEG decoder gave fewer samples than its size");
  }
  return copy_jpeg_rows(decoded, image->width, image->height, size, out, rows);
}

void TiffDecoder::State::undo_predictor(std::span<std::uint8_t> data, std::uint64_t row_bytes) {
  // Swapping makes sense for samples of whole bytes, and only when file and host order differ.
  const bool swap = bits > 8 && bits % 8 == 0 && little != (std::endian::native == std::endian::little);
  // The floating-point predictor stores the bytes of each sample split into planes, most
  // significant first, whatever the file's byte order. The usual swap would scramble them, so this
  // path returns before it.
  if (predictor == 3) {
    for (std::uint64_t at = 0; at + row_bytes <= data.size(); at += row_bytes) {
      undo_float_predictor(data.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(row_bytes)), bits / 8,
                           chunk_samples(), scratch);
    }
    return;
  }
  // Must precede the horizontal predictor, which adds samples as host integers and would carry
  // between the wrong bytes otherwise.
  if (swap) swap_samples(data, bits / 8);
  // A zero row size would keep the loop from advancing. Each row is undone on its own, and each
  // sample adds to the same channel of the pixel before it: RGB 10 20 30 followed by differences 1
  // 1 1 gives 11 21 31.
  if (predictor == 2 && row_bytes != 0) {
    for (std::uint64_t at = 0; at + row_bytes <= data.size(); at += row_bytes) {
      undo_horizontal_predictor(data.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(row_bytes)), bits,
                                chunk_samples());
    }
  }
}

void TiffDecoder::State::expand(std::span<const std::uint8_t> units, std::span<std::uint8_t> out,
                                std::uint64_t rows) const {
  // Each unit holds sub_h * sub_v luma samples, then one Cb and one Cr. For 2 by 2 at 8 bits that
  // is 6 bytes, with Cb at byte 4 and Cr at byte 5. The chroma pair is repeated for each pixel of
  // the block, without interpolation.
  const std::uint64_t size = bits / 8;
  const std::uint64_t across = (chunk_width + sub_h - 1) / sub_h;
  const std::uint64_t down = (rows + sub_v - 1) / sub_v;
  const std::uint64_t luma = std::uint64_t{sub_h} * sub_v;
  const std::uint64_t unit = (luma + 2) * size;
  for (std::uint64_t uy = 0; uy < down; ++uy) {
    for (std::uint64_t ux = 0; ux < across; ++ux) {
      const std::uint8_t* u = units.data() + (uy * across + ux) * unit;
      const std::uint8_t* cb = u + luma * size;
      const std::uint8_t* cr = cb + size;
      for (std::uint64_t j = 0; j < sub_v; ++j) {
        const std::uint64_t y = uy * sub_v + j;
        // Blocks at the bottom and right edges contain padding luma. Skipping it here and in the
        // column test keeps the writes inside the chunk.
        if (y >= rows) break;
        for (std::uint64_t i = 0; i < sub_h; ++i) {
          const std::uint64_t x = ux * sub_h + i;
          if (x >= chunk_width) break;
          std::uint8_t* px = out.data() + (y * chunk_width + x) * 3 * size;
          // Luma runs row by row within the unit, so in a 2 by 2 block the pixel at i = 0, j = 1
          // is sample 2.
          std::memcpy(px, u + (j * sub_h + i) * size, size);
          std::memcpy(px + size, cb, size);
          std::memcpy(px + 2 * size, cr, size);
        }
      }
    }
  }
}

// Checks the request before decompressing, so Usage and most Unsupported errors leave `out`
// untouched. A failure during decompression may leave part of the chunk written. A larger buffer
// is accepted, and just the layout's bytes are used.
TiffResult TiffDecoder::decode_chunk(std::uint64_t index, std::span<std::uint8_t> out) {
  State& s = *s_;
  const auto layout = chunk_layout(index);
  if (!layout) return std::unexpected(layout.error());
  if (out.size() < layout->bytes) return tiff_fail(K::Usage, "the output buffer is smaller than the strip or tile");
  if (layout->bytes > s.limits.decoding_buffer) return tiff_fail(K::Limit, "a strip or tile above the decoding limit");
  const std::uint64_t rows = s.chunk_rows(index);
  const std::uint16_t c = s.compression;
  // Group 4 and JPEG ignore the predictor tag and already deliver samples in their final byte
  // order, so they also skip the last step.
  const bool predicted = c != compression_group4 && c != compression_jpeg;
  if (predicted) {
    if (s.predictor == 2 && s.bits != 8 && s.bits != 16 && s.bits != 32 && s.bits != 64) {
      return tiff_fail(K::Unsupported, fmt::format("horizontal differencing with {}-bit samples", s.bits));
    }
    if (s.predictor == 3 && s.bits != 16 && s.bits != 32 && s.bits != 64) {
      return tiff_fail(K::Unsupported, fmt::format("the floating-point predictor with {}-bit samples", s.bits));
    }
    if (s.predictor != 1 && s.predictor != 2 && s.predictor != 3) {
      return tiff_fail(K::Unsupported, fmt::format("predictor {} is unsupported", s.predictor));
    }
    if (s.expand_ycbcr && s.predictor != 1) return tiff_fail(K::Unsupported, "a predictor on subsampled YCbCr");
  }
  std::span<std::uint8_t> target = out.first(static_cast<std::size_t>(layout->bytes));
  // Subsampled data cannot be expanded in place, so it is decompressed into `stored` and spread
  // into `out` afterwards.
  if (s.expand_ycbcr) {
    const std::uint64_t stored_bytes = s.stored_ycbcr_bytes(rows);
    if (stored_bytes > s.limits.decoding_buffer) return tiff_fail(K::Limit, "a strip or tile above the decoding limit");
    s.stored.clear();
    if (!try_reserve(s.stored, static_cast<std::size_t>(stored_bytes))) {
      return tiff_fail(K::Limit, "cannot hold the strip or tile");
    }
    s.stored.resize(static_cast<std::size_t>(stored_bytes));
    target = s.stored;
  }
  const std::uint64_t offset = s.offsets[index];
  const std::uint64_t count = s.byte_counts[index];
  TiffResult done;
  switch (c) {
    case compression_none: done = s.decode_none(offset, target); break;
    case compression_deflate:
    case compression_old_deflate: done = s.decode_deflate(offset, target); break;
    case compression_lzw:
    case compression_packbits:
    case compression_group4:
    case compression_jpeg: {
      // These methods get the chunk's full compressed range at once, bounded by the byte count
      // table and the buffer limit.
      auto in = s.fetch(offset, count, s.input);
      if (!in) return std::unexpected(in.error());
      if (c == compression_lzw) {
        done = s.lzw.decode(*in, target);
      } else if (c == compression_packbits) {
        done = packbits_decode(*in, target);
      } else if (c == compression_group4) {
        if (s.bits != 1 || s.chunk_samples() != 1) {
          return tiff_fail(K::Unsupported, fmt::format("Group 4 fax data with {} samples of {} bits",
                                                       s.chunk_samples(), s.bits));
        }
        done = s.decode_group4(*in, target, layout->row_bytes, rows);
      } else {
        done = s.decode_jpeg_chunk(*in, target, rows);
      }
      break;
    }
    default: return tiff_fail(K::Unsupported, fmt::format("compression method {} is unsupported", c));
  }
  if (!done) return done;
  if (predicted) {
    if (s.expand_ycbcr) {
      // Has to come before expand, which moves samples as plain bytes and keeps whatever order
      // they have.
      if (s.bits == 16 && s.little != (std::endian::native == std::endian::little)) swap_samples(s.stored, 2);
      s.expand(s.stored, out.first(static_cast<std::size_t>(layout->bytes)), rows);
    } else {
      // Called for predictor 1 too, because it also converts the samples to host byte order.
      s.undo_predictor(target, layout->row_bytes);
    }
  }
  return {};
}

}  // namespace varnosta::image
