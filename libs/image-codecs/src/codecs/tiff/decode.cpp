// Decoding one TIFF page: the page's tags are read and checked here, the
// page is presented to the strip and tile decoder through patches, the band
// reader places the samples, and the photometric steps finish them.
#include "image-codecs/tiff.hpp"

#include "codecs/tiff/tags.hpp"
#include "codecs/tiff/bands.hpp"
#include "codecs/tiff/decoder.hpp"
#include "codecs/tiff/page_metadata.hpp"
#include "codecs/tiff/photometric.hpp"
#include "codecs/tiff/tiff_bytes.hpp"
#include "codecs/tiff/ycbcr.hpp"

#include "routes.hpp"

#include "base/checked.hpp"
#include "base/data_pool.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <tuple>

namespace varnosta::image {

namespace {

using namespace tiff_tags;

using tiff_bytes::read_uint;

// Tags whose values must lie inside the file.
constexpr std::uint16_t checked_tags[] = {256, 257, 258, 259, 262, 273, 277, 278, 279, 284,
                                          317, 322, 323, 324, 325, 338, 339, 347, 530};

// Lower bound for the per-chunk byte limit: a page of small strips or tiles still gets 64 MiB,
// unless the caller's max_alloc is smaller.
constexpr std::uint64_t chunk_floor = 64ULL << 20;

// Returning std::unexpected rather than a full result lets each caller return this directly,
// whatever value type its own std::expected holds.
std::unexpected<ImageError> malformed(std::string text) {
  return std::unexpected(image_error_from_string(ImageFormat::Tiff, std::move(text)));
}

// CR2 headers, colour-filter-array or linear-raw photometrics and DNG
// versions in the first directories that a short walk reaches.
bool is_camera_raw(std::span<const std::uint8_t> b) {
  if (b.size() < 4) return false;
  const bool le = b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0;
  const bool be = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42;
  if (!le && !be) return false;
  // The CR2 marker sits right after the 8-byte header, so this check needs 11 bytes but no
  // directory walk.
  if (b.size() >= 11 && b[8] == 'C' && b[9] == 'R' && b[10] == 2) return true;
  // The first directory offset occupies bytes 4 to 7; with fewer bytes, the unconditional
  // dereference of u32(4) below would have no value to read.
  if (b.size() < 8) return false;
  const auto u16 = [&](std::uint64_t at) { return read_uint(b, at, 2, le); };
  const auto u32 = [&](std::uint64_t at) { return read_uint(b, at, 4, le); };
  std::vector<std::uint64_t> stack{*u32(4)};
  // The cap of 16 popped directories is what ends the walk when directories link back to each
  // other, since visited offsets are not remembered.
  for (int popped = 0; !stack.empty() && popped < 16; ++popped) {
    const std::uint64_t dir = stack.back();
    stack.pop_back();
    const auto count = u16(dir);
    if (!count) continue;
    for (std::uint64_t i = 0; i < *count; ++i) {
      const std::uint64_t at = dir + 2 + 12 * i;
      // Once the whole 12-byte entry is known to lie inside the file, the reads of tag, type,
      // count and inline value can be dereferenced without a check. A directory that claims more
      // entries than fit is read up to the last complete one.
      if (at + 12 > b.size()) break;
      const std::uint64_t tag = *u16(at), type = *u16(at + 2), n = *u32(at + 4);
      const std::uint64_t field = at + 8;
      if (tag == tag_photometric) {
        std::optional<std::uint64_t> v;
        // Short values take the first two bytes of the field and long ones all four. Reading a
        // big-endian short as four bytes would give the value shifted up by 16 bits.
        if (type == 3) v = u16(field);
        if (type == 4 || type == 13) v = u32(field);
        if (v && (*v == 32803 || *v == 34892)) return true;
      } else if (tag == tag_dng_version) {
        return true;
      } else if (tag == tag_sub_ifds) {
        // A single offset is stored in the entry itself; with several, the field holds the
        // position of a list instead. Up to 8 offsets of that list are followed, and those outside
        // the file are skipped.
        if (n == 1) {
          if (type == 3) stack.push_back(*u16(field));
          if (type == 4 || type == 13) stack.push_back(*u32(field));
        } else {
          const std::uint64_t from = *u32(field);
          for (std::uint64_t k = 0; k < std::min<std::uint64_t>(n, 8); ++k) {
            if (const auto v = u32(from + 4 * k)) stack.push_back(*v);
          }
        }
      }
    }
    // The next directory is pushed last and so popped first: the main chain is followed ahead of
    // the sub-directories found on the way, which matters because of the cap on popped
    // directories.
    if (const auto next = u32(dir + 2 + 12 * *count); next && *next != 0 && *next < b.size()) stack.push_back(*next);
  }
  return false;
}

// Samples that carry colour, which is also the index of the first extra sample in a pixel. Palette
// pages count 1, for the index. An unknown photometric also gives 1 and is not rejected here.
std::uint64_t colour_samples_of(std::uint64_t photometric) {
  switch (photometric) {
    case 2: case 6: case 8: case 9: return 3;
    case 5: return 4;
    default: return 1;
  }
}

// Bytes one sample takes in a decoded chunk, used to size chunks. Packed samples are narrower than
// a byte but are counted as a full one, so their size is estimated high, not low.
std::uint32_t storage_bytes(TiffStorageKind k) {
  switch (k) {
    case TiffStorageKind::Packed: case TiffStorageKind::U8: return 1;
    case TiffStorageKind::U16: case TiffStorageKind::F16: return 2;
    case TiffStorageKind::U32: case TiffStorageKind::F32: return 4;
    case TiffStorageKind::U64: case TiffStorageKind::F64: return 8;
  }
  return 1;
}

// Names an absent table as None and a present one by its entry count, for the message about
// mismatched strip or tile tables.
std::string count_text(const TiffEntry* e) { return e ? fmt::format("Some({})", e->count) : "None"; }

// Values of one page after checking. The two table pointers come from the directory's own lookup,
// so the directory must outlive this struct. The initial values of bits and compression are what a
// page without those tags gets.
struct PageTags {
  std::uint32_t width = 0, height = 0;
  std::uint64_t samples = 1, bits = 1, sample_format = 1, photometric = 0, compression = 1;
  bool planar = false, tiled = false;
  std::vector<std::uint64_t> extra_samples;
  std::uint64_t chunk_width = 0, chunk_height = 0, expected_chunks = 0;
  const TiffEntry* offsets = nullptr;
  const TiffEntry* byte_counts = nullptr;
};

// Steps 7 to 10: the page's tags, checked.
std::expected<PageTags, ImageError> read_page_tags(const TiffHeader& header, const TiffDirectory& dir) {
  const std::uint64_t file = header.bytes.size();
  for (const TiffEntry& e : dir.entries) {
    if (std::find(std::begin(checked_tags), std::end(checked_tags), e.tag) == std::end(checked_tags)) continue;
    const auto size = tiff_type_size(e.type);
    const auto total = size ? base::checked_mul<std::uint64_t>(e.count, *size) : std::nullopt;
    // An unknown type or an overflowing size leaves total empty and fails too. The position is
    // compared first so that the subtraction cannot wrap. In a 1000-byte file, three 4-byte values
    // at position 990 need 12 bytes where 10 remain, and the page is rejected.
    if (!total || e.position > file || file - e.position < *total) {
      return malformed(fmt::format("tag {} points past the end of the file", e.tag));
    }
  }
  // Reads the first value of a tag. A missing tag and an unreadable one both give nullopt, so the
  // defaults below apply to either case.
  const auto value = [&](std::uint16_t tag) -> std::optional<std::uint64_t> {
    const TiffEntry* e = dir.find(tag);
    return e ? tiff_entry_uint(header, *e, 0) : std::nullopt;
  };
  PageTags t;
  for (const auto& [tag, name, out] : {std::tuple{tag_width, "ImageWidth", &t.width},
                                      std::tuple{tag_height, "ImageLength", &t.height}}) {
    const auto v = value(tag);
    if (!v) return malformed(fmt::format("missing or unreadable {}", name));
    if (*v > 0xFFFFFFFFU) return malformed(fmt::format("{} out of range", name));
    *out = static_cast<std::uint32_t>(*v);
  }
  if (t.width == 0 || t.height == 0) {
    return std::unexpected(image_error_invalid(fmt::format("zero-sized image {}x{}", t.width, t.height)));
  }
  t.samples = value(tag_samples).value_or(1);
  // The bound comes before the sample count is used as the length for reading the bits per sample,
  // and it keeps later per-sample arithmetic small.
  if (t.samples < 1 || t.samples > 64) {
    return std::unexpected(image_error_unsupported(ImageFormat::Tiff, fmt::format("{} samples per pixel", t.samples)));
  }
  if (const auto bits = read_entry_uints(header, dir.entries, tag_bits, t.samples); bits && !bits->empty()) {
    // A single bit depth is kept for the page, so samples of different widths, such as 5, 6, 5,
    // cannot be represented and are refused.
    if (std::any_of(bits->begin(), bits->end(), [&](std::uint64_t b) { return b != bits->front(); })) {
      return std::unexpected(image_error_unsupported(
          ImageFormat::Tiff, fmt::format("mixed bits per sample [{}]", fmt::join(*bits, ", "))));
    }
    t.bits = bits->front();
  }
  t.sample_format = value(tag_sample_format).value_or(1);
  const auto photometric = value(tag_photometric);
  if (!photometric) return std::unexpected(image_error_unsupported(ImageFormat::Tiff, "missing PhotometricInterpretation"));
  t.photometric = *photometric;
  t.planar = value(tag_planar) == 2U;
  t.extra_samples = read_entry_uints(header, dir.entries, tag_extra_samples, 64).value_or(std::vector<std::uint64_t>{});
  t.compression = value(tag_compression).value_or(1);

  // The presence of tile offsets alone decides between tiles and strips; if a page carries both
  // sets of tables, the strip tables are ignored.
  t.tiled = dir.find(tag_tile_offsets) != nullptr;
  if (t.tiled) {
    const auto tw = value(tag_tile_width);
    if (!tw) return malformed("missing or unreadable TileWidth");
    const auto tl = value(tag_tile_length);
    if (!tl) return malformed("missing or unreadable TileLength");
    t.chunk_width = *tw;
    t.chunk_height = *tl;
  } else {
    t.chunk_width = t.width;
    // Clipping to the page height turns a missing or huge rows-per-strip value into one strip that
    // covers the page. A stored 0 stays 0 and is refused by the next check.
    t.chunk_height = std::min<std::uint64_t>(t.height, value(tag_rows_per_strip).value_or(t.height));
  }
  // Both sizes are divisors in the next lines, so zero has to be caught first.
  if (t.chunk_width == 0 || t.chunk_height == 0) return malformed("zero tile or strip size");
  // Division rounded up, since a partly filled chunk at the edge still counts: a width of 1000
  // with tiles of 256 gives 1255 / 256 = 4 tiles across.
  const std::uint64_t across = (std::uint64_t{t.width} + t.chunk_width - 1) / t.chunk_width;
  const std::uint64_t down = (std::uint64_t{t.height} + t.chunk_height - 1) / t.chunk_height;
  auto count = base::checked_mul(across, down);
  // Planar pages store a separate set of chunks for each sample: 4 by 3 tiles with 3 samples make
  // 36 table entries, where a chunky page has 12.
  if (count && t.planar) count = base::checked_mul(*count, t.samples);
  if (!count || *count >= (std::uint64_t{1} << 32)) return malformed("too many strips or tiles");
  t.expected_chunks = *count;
  t.offsets = dir.find(t.tiled ? tag_tile_offsets : tag_strip_offsets);
  t.byte_counts = dir.find(t.tiled ? tag_tile_byte_counts : tag_strip_byte_counts);
  // Both tables must have exactly the expected length, so later code can index them by chunk
  // number up to expected_chunks.
  if (t.offsets == nullptr || t.byte_counts == nullptr || t.offsets->count != t.expected_chunks ||
      t.byte_counts->count != t.expected_chunks) {
    return malformed(fmt::format("{} strips or tiles expected, the tables list ({}, {})", t.expected_chunks,
                                 count_text(t.offsets), count_text(t.byte_counts)));
  }
  return t;
}

// Step 17: the bytes the chunks can hold at the compression's largest ratio.
std::expected<void, ImageError> check_chunk_bytes(const TiffHeader& header, const PageTags& t) {
  const std::uint64_t file = header.bytes.size();
  // Saturation keeps an enormous size enormous; a wrapped product could look small and pass.
  // Padding at row ends is not counted, so this is a lower estimate of the decoded size.
  const auto bits = base::saturating_mul(
      base::saturating_mul(base::saturating_mul<std::uint64_t>(t.width, t.height), t.samples), t.bits);
  const std::uint64_t expected = bits / 8 + (bits % 8 != 0 ? 1 : 0);
  std::uint64_t available = 0;
  // The sum stops growing once it reaches the file size, which spares reading the rest of a long
  // table. Entries that cannot be read add nothing, and a range that runs past the end counts only
  // up to the end.
  for (std::uint64_t i = 0; i < t.expected_chunks && available < file; ++i) {
    const auto offset = tiff_entry_uint(header, *t.offsets, i);
    const auto count = tiff_entry_uint(header, *t.byte_counts, i);
    if (!offset || !count) continue;
    const std::uint64_t room = *offset < file ? file - *offset : 0;
    available = base::saturating_add(available, std::min(*count, room));
  }
  // Chunks may share the same bytes, so the sum of their sizes can exceed the file; it is capped
  // at what the file really has.
  available = std::min(available, file);
  std::uint64_t factor = 4096;
  if (t.compression == 1) factor = 4;
  if (t.compression == 4) factor = std::min<std::uint64_t>(std::max<std::uint64_t>(t.chunk_width, 4096), 65535);
  if (t.compression == 32773) factor = 130;
  const auto product = base::checked_mul(available, factor);
  // An overflowing product means more than enough capacity and passes. The extra 1 MiB keeps small
  // pages from being refused: 1000 bytes at factor 4 allow 4000 + 1048576 = 1052576 bytes, so an
  // 8-bit RGB page of 2000x2000, needing 12000000, fails.
  if (product && base::saturating_add<std::uint64_t>(*product, 1U << 20) < expected) {
    return malformed(fmt::format("the strips or tiles in this file hold {} bytes, too few for a {}x{} image",
                                 available, t.width, t.height));
  }
  return {};
}

// The output layout, together with how many interleaved samples one pixel has in a decoded chunk.
// The second can exceed the layout's channels when extra samples are stored between or after them.
struct Decision {
  ChannelLayout layout = ChannelLayout::Gray;
  std::uint64_t chunk_samples = 1;
  bool ycbcr = false;
};

// Step 13: the output layout from the decoder's colour type.
std::expected<Decision, ImageError> choose_layout(const TiffColourType& ct, const PageTags& t, bool palette, bool lab,
                                                  bool trouble, bool alpha_valid) {
  const auto unsupported = [&] {
    return std::unexpected(image_error_unsupported(ImageFormat::Tiff, fmt::format("colour type {}", tiff_colour_type_name(ct))));
  };
  const auto not_lab = [] { return malformed("Lab image that does not read as three colour samples"); };
  // Palette pages are settled before the decoder's colour type is looked at, because they are
  // presented to it as plain gray. One index per pixel is read and becomes three channels.
  if (palette) return Decision{ChannelLayout::Rgb, 1, false};
  switch (ct.kind) {
    case TiffColourKind::Gray:
      if (lab) return not_lab();
      return Decision{ChannelLayout::Gray, 1, false};
    // Lab pages without troublesome extra samples are presented as RGB, so an RGB answer for them
    // means three Lab samples.
    case TiffColourKind::Rgb: return Decision{lab ? ChannelLayout::Lab : ChannelLayout::Rgb, 3, false};
    case TiffColourKind::Rgba: return Decision{lab ? ChannelLayout::LabA : ChannelLayout::Rgba, 4, false};
    case TiffColourKind::Cmyk:
      if (lab) return not_lab();
      return Decision{ChannelLayout::Cmyk, 4, false};
    case TiffColourKind::CmykA:
      if (lab) return not_lab();
      return Decision{ChannelLayout::CmykA, 5, false};
    case TiffColourKind::YCbCr:
      if (t.photometric != 6) return unsupported();
      return Decision{ChannelLayout::Rgb, 3, true};
    case TiffColourKind::Multiband: {
      const std::uint64_t p = t.photometric;
      // These pages were presented as gray with many samples, so the real layout comes from the
      // page's own photometric. All of the decoder's samples stay in the chunk count, so that
      // colour and alpha can be picked out by position.
      if (trouble && (p == 2 || p == 8 || p == 9 || p == 5)) {
        ChannelLayout layout = multiband_layout(p, alpha_valid, ChannelLayout::Rgb);
        if (lab) layout = alpha_valid ? ChannelLayout::LabA : ChannelLayout::Lab;
        return Decision{layout, ct.samples, false};
      }
      if (!trouble && (p == 0 || p == 1)) {
        // Two samples without any ExtraSamples tag are taken as gray plus alpha, although nothing
        // in the page declares the second one.
        const bool gray_alpha = alpha_valid || (t.samples == 2 && t.extra_samples.empty());
        return Decision{gray_alpha ? ChannelLayout::GrayA : ChannelLayout::Gray, ct.samples, false};
      }
      return unsupported();
    }
    case TiffColourKind::Palette: break;
  }
  return unsupported();
}

// Runs the steps in a fixed order: tags are checked, the photometric may be patched, the decoder
// is opened and its view compared with the tags, and sizes are checked before the large buffers
// are allocated. Bands are then decoded and finished in place. The first failing step ends the
// decode with its error.
std::expected<DecodedImage, ImageError> decode_page(std::span<const std::uint8_t> bytes, std::optional<std::size_t> page,
                                                    const DecodeLimits& limits, base::DataPool& pool) {
  if (is_camera_raw(bytes)) {
    return std::unexpected(image_error_unsupported(
        ImageFormat::Tiff,
        "camera raw files (such as CR2, NEF, ARW or DNG) are not flat images; decode them with lumivex-raw"));
  }
  const TiffHeader header = parse_tiff_header(bytes);
  if (!header.is_tiff()) return malformed("not a TIFF or BigTIFF header");
  auto structure = walk_tiff_directories(header);
  if (!structure) return std::unexpected(structure.error());
  // An explicit page wins; otherwise the main page is used, or directory 0 if none qualifies. The
  // range check below also covers a file with no directories at all.
  const std::size_t index = page ? *page : find_main_tiff_page(structure->pages).value_or(0);
  if (index >= structure->pages.size()) {
    return std::unexpected(image_error_invalid(fmt::format("TIFF page {} does not exist (the file has {} directories)",
                                                           index, structure->pages.size())));
  }
  const auto dir = read_tiff_directory(header, structure->pages[index].offset);
  if (!dir) return malformed("the page's image directory cannot be read");
  // Counts top-level full images only, leaving out sub-directories and other kinds such as reduced
  // copies; it decides at the end whether to note that other images were not returned.
  const std::uint64_t full_pages = static_cast<std::uint64_t>(std::count_if(
      structure->pages.begin(), structure->pages.end(),
      [](const TiffPageInfo& p) { return !p.parent && p.kind == SubfileKind::FullImage; }));

  auto tags = read_page_tags(header, *dir);
  if (!tags) return std::unexpected(tags.error());
  const PageTags& t = *tags;

  // Step 11: sample encoding, palette, colour encoding, the rewrite.
  const auto storage = tiff_storage_kind(t.sample_format, t.bits);
  if (!storage) return std::unexpected(storage.error());
  std::optional<std::vector<TiffPaletteEntry>> palette;
  if (t.photometric == 3) {
    auto p = read_tiff_palette(header, dir->entries, t.samples, t.bits, storage->first);
    if (!p) return std::unexpected(p.error());
    palette = std::move(*p);
  }
  if (auto ok = check_colour_encoding(t.photometric, t.samples, t.bits, storage->first); !ok) {
    return std::unexpected(ok.error());
  }
  const std::uint64_t colour = colour_samples_of(t.photometric);
  const bool lab = t.photometric == 8 || t.photometric == 9;
  std::optional<std::uint64_t> alpha_at;
  // The first extra sample marked 1 (associated alpha) or 2 (unassociated alpha) is the alpha; any
  // later one is treated as an ordinary extra sample.
  for (std::size_t i = 0; i < t.extra_samples.size(); ++i) {
    if (t.extra_samples[i] == 1 || t.extra_samples[i] == 2) {
      alpha_at = i;
      break;
    }
  }
  // ExtraSamples can list more than a pixel holds: an RGB page with 3 samples and one listed alpha
  // would put it at index 3, which does not exist, so that alpha is not used.
  const bool alpha_valid = alpha_at && colour + *alpha_at < t.samples;
  bool trouble = false;
  // Set when the samples do not line up as colour followed directly by alpha. RGB with extras {0,
  // 2} has its alpha at position 1 and qualifies, and so does a chunky page of 4 samples with the
  // single extra {0}, since 4 > 3.
  if ((t.photometric == 2 || t.photometric == 5 || lab) && !palette) {
    trouble = (alpha_valid && *alpha_at > 0) ||
              (!t.planar && !t.extra_samples.empty() && t.samples > colour + (alpha_valid ? 1 : 0));
  }
  // In these cases the decoder should hand over stored samples as they are, and the work implied
  // by the real photometric is done here: inversion for 0, the palette lookup, picking samples by
  // position, and the Lab re-encoding.
  const bool rewrite = t.photometric == 0 || palette || trouble || lab;
  // Lab with a regular sample order is presented as three-channel colour; everything else that is
  // rewritten becomes 1, where the sample count alone describes the pixel.
  const std::uint16_t new_photometric = lab && !trouble ? 2 : 1;

  // Step 12: the decoder, on the patched source.
  const TiffEntry* photometric_entry = dir->find(tag_photometric);
  auto patches = build_page_patches(header.little_endian, header.is_bigtiff(), dir->offset, dir->next_field_position,
                                    photometric_entry ? std::optional(*photometric_entry) : std::nullopt, rewrite,
                                    new_photometric);
  if (!patches) return std::unexpected(patches.error());
  // The context holds views of the file bytes and the patches, not copies; both must stay alive
  // until the bands are decoded, because each worker opens its own decoder from them.
  const TiffBandContext context{bytes, *patches,
                                TiffDecoderLimits{limits.max_alloc, 1U << 20, std::max<std::uint64_t>(bytes.size(), 1)}};
  auto decoder = TiffDecoder::open(PatchedSource{bytes, *patches, 0}, context.limits);
  if (!decoder) return std::unexpected(tiff_error_to_image_error(decoder.error()));
  // The decoder reads the directory on its own. If it disagrees about size or tiling, the plan
  // built from the tags would not match the chunks it delivers.
  if (decoder->width() != t.width || decoder->height() != t.height || decoder->tiled() != t.tiled) {
    return malformed("inconsistent image directory");
  }

  // Steps 13 to 16: layout, alpha, samples, sample type.
  auto decision = choose_layout(decoder->colour_type(), t, palette.has_value(), lab, trouble, alpha_valid);
  if (!decision) return std::unexpected(decision.error());
  const ChannelLayout layout = decision->layout;
  // A planar chunk holds one sample per pixel, whatever the layout.
  const std::uint64_t chunk_samples = t.planar ? 1 : decision->chunk_samples;
  const std::uint32_t channels = channel_count(layout);
  std::uint64_t alpha_sample = 0;
  if (has_alpha(layout)) {
    // Alpha comes after the colour channels and any extras before it: for RGBA with alpha at extra
    // position 1 that is 3 + 1 = 4. Undeclared gray alpha uses position 0, giving sample 1.
    alpha_sample = channel_count(without_alpha(layout)) + (alpha_valid ? *alpha_at : 0);
    // The index must exist in the page and, for chunky data, inside one decoded pixel too;
    // otherwise the band reader would take alpha from the next pixel.
    if (alpha_sample >= t.samples || (!t.planar && alpha_sample >= chunk_samples)) {
      return malformed("the alpha sample is past the samples of a pixel");
    }
  }
  // Samples narrower than a byte are accepted just for palette indices and single-sample gray.
  if (storage->first == TiffStorageKind::Packed && !palette && !(layout == ChannelLayout::Gray && t.samples == 1)) {
    return std::unexpected(image_error_unsupported(
        ImageFormat::Tiff, fmt::format("{}-bit samples with {} samples per pixel", t.bits, t.samples)));
  }
  // Planar pages need one plane per output channel, chunky ones enough samples in each pixel. A
  // chunky palette page is exempt, as its single index expands to three channels.
  if ((t.planar && t.samples < channels) || (!t.planar && !palette && chunk_samples < channels)) {
    return malformed("fewer samples than the colour type needs");
  }
  SampleType type = SampleType::U8;
  if (palette) {
    // Here the output depth follows the width of the index: 16-bit indices give 16-bit colour, and
    // narrower ones 8-bit.
    type = storage->first == TiffStorageKind::U16 ? SampleType::U16 : SampleType::U8;
  } else {
    switch (storage->first) {
      case TiffStorageKind::Packed: case TiffStorageKind::U8: type = SampleType::U8; break;
      // Wider integers are reduced to 16 bits and, below, 64-bit floats to 32 bits, so the output
      // sample can be smaller than the stored one. Buffers must be sized by this type and chunks
      // by the storage kind.
      case TiffStorageKind::U16: case TiffStorageKind::U32: case TiffStorageKind::U64: type = SampleType::U16; break;
      case TiffStorageKind::F16: type = SampleType::F16; break;
      case TiffStorageKind::F32: case TiffStorageKind::F64: type = SampleType::F32; break;
    }
  }
  if (auto ok = check_decode_limits(limits, t.width, t.height, layout, type); !ok) return std::unexpected(ok.error());

  // Steps 17 and 18: what the chunks can hold, and how many there are.
  if (auto ok = check_chunk_bytes(header, t); !ok) return std::unexpected(ok.error());
  const std::uint64_t across = (std::uint64_t{t.width} + t.chunk_width - 1) / t.chunk_width;
  const std::uint64_t down = (std::uint64_t{t.height} + t.chunk_height - 1) / t.chunk_height;
  const auto per_plane = base::checked_mul(across, down);
  if (!per_plane) return malformed("too many tiles");
  const auto all = base::checked_mul(*per_plane, t.planar ? t.samples : 1);
  // Workers address chunks by number, so the count from the tags has to equal the decoder's own
  // before any band is planned.
  if (!all || *all != decoder->chunk_count()) return malformed("strip or tile count does not match the image size");

  // Steps 19 to 21: the band plan, extra samples, YCbCr parameters.
  TiffBandPlan plan;
  const std::uint64_t rows_per_band = std::min<std::uint64_t>(t.chunk_height, t.height);
  std::uint64_t chunk_bytes = 0;
  // Sizes are clipped to the page, so a 256x256 tile on a 100x100 page counts as 100x100. An
  // overflow in any of the three products leaves fits false, and checked_tile_size is told so
  // instead of receiving a wrapped number as valid.
  bool fits = !__builtin_mul_overflow(chunk_samples, std::min<std::uint64_t>(t.chunk_width, t.width), &chunk_bytes);
  fits = fits && !__builtin_mul_overflow(chunk_bytes, rows_per_band, &chunk_bytes);
  fits = fits && !__builtin_mul_overflow(chunk_bytes, std::uint64_t{storage_bytes(storage->first)}, &chunk_bytes);
  const auto sized = checked_tile_size(fits, chunk_bytes);
  if (!sized) return std::unexpected(sized.error());
  const auto doubled = base::checked_mul<std::uint64_t>(*sized, 2);
  // Twice the chunk size, but at least 64 MiB and at most max_alloc: a 12 MiB chunk gets 64 MiB, a
  // 50 MiB chunk 100 MiB. If doubling overflows, max_alloc itself is the limit.
  plan.chunk_byte_limit = doubled ? std::min(limits.max_alloc, std::max(*doubled, chunk_floor)) : limits.max_alloc;
  ExtraSampleSelection extra = select_extra_samples(t.samples, colour, alpha_at.has_value(), alpha_at.value_or(0),
                                                    has_alpha(layout));
  plan.extra_samples = extra.kept;
  plan.palette = std::move(palette);
  plan.width = t.width;
  plan.samples_per_pixel = chunk_samples;
  // Just the planes that feed output channels are counted here; extra samples have their own index
  // list.
  plan.planes_to_read = t.planar ? channels : 1;
  plan.chunk_width = t.chunk_width;
  plan.chunks_across = across;
  plan.chunks_per_plane = *per_plane;
  plan.alpha_sample = alpha_sample;
  plan.storage = storage->first;
  plan.bits = storage->second;
  plan.planar = t.planar;
  plan.invert_first_channel = t.photometric == 0 && !plan.palette;
  // Value 1 marks colour already multiplied by alpha, which has to be divided out again; value 2
  // needs no such step.
  plan.unassociate_alpha = alpha_valid && t.extra_samples[*alpha_at] == 1;
  plan.sample_type = type;
  plan.layout = layout;
  const std::uint32_t s = sample_bytes(type);
  std::uint32_t dropped = 0;
  if (!plan.extra_samples.empty()) {
    // Extra samples count twice because the interleaved buffer and the separate planes split from
    // it exist at the same time. RGBA with 2 extras at 16 bits needs (4 + 4) * 2 = 16 bytes per
    // pixel.
    const std::uint64_t per_pixel = (channels + 2 * plan.extra_samples.size()) * s;
    // Running out of allowance here costs the extra samples, not the page: the list is cleared
    // before any buffer is sized from it, and the number lost is kept for the notes.
    if (!check_alloc(limits, t.width, t.height, per_pixel)) {
      dropped = static_cast<std::uint32_t>(plan.extra_samples.size());
      plan.extra_samples.clear();
    }
  }
  const auto ycbcr = read_ycbcr_params(t.photometric == 6, header, *dir, t.compression, type);

  // Step 22: buffers.
  const std::uint64_t row_bytes = band_row_bytes(plan);
  const auto pixel_bytes = base::checked_mul<std::uint64_t>(row_bytes, t.height);
  if (!pixel_bytes) return std::unexpected(image_error_limit("image size"));
  const std::uint64_t k = plan.extra_samples.size();
  // With no extra samples these products are 0 and no buffer is allocated. Checking the row size
  // times the full height also covers the later row times rows_per_band, since a band is never
  // taller than the page.
  std::optional<std::uint64_t> extra_row = base::checked_mul<std::uint64_t>(k, t.width);
  if (extra_row) extra_row = base::checked_mul<std::uint64_t>(*extra_row, s);
  const auto extra_bytes = extra_row ? base::checked_mul<std::uint64_t>(*extra_row, t.height) : std::nullopt;
  if (!extra_bytes) return std::unexpected(image_error_limit("extra samples"));
  const auto band_bytes = base::checked_mul(row_bytes, rows_per_band);
  if (!band_bytes) return std::unexpected(image_error_limit("band size"));
  auto pixels = alloc_zeroed_samples(*pixel_bytes);
  if (!pixels) return std::unexpected(pixels.error());
  std::vector<std::uint8_t> extra_buffer;
  if (*extra_bytes != 0) {
    auto b = alloc_zeroed_samples(*extra_bytes);
    if (!b) return std::unexpected(b.error());
    extra_buffer = std::move(*b);
  }

  // Step 23: the bands.
  const auto counts = decode_tiff_bands(plan, context, *pixels, *band_bytes, extra_buffer, *extra_row * rows_per_band, pool);
  if (!counts) return std::unexpected(counts.error());
  // Missing chunks are fatal only if none could be decoded. When some were, the page is returned
  // with the gaps left as the buffer's zeros, and a note is added below.
  if (counts->decoded == 0 && counts->cut_off > 0) {
    return malformed("the image data is missing (cut off or past the end of the file)");
  }

  // Step 24: finishing.
  if (ycbcr) convert_ycbcr_pixels(*ycbcr, *pixels, channels, type, pool);
  // Works on the interleaved pixels in place, so it must run before the buffer is moved into the
  // image. The last argument separates photometric 8 from 9.
  if (lab) reencode_lab_samples(*pixels, pixels->size(), channels, type, t.photometric == 8 ? 1 : 0);
  auto image = check_image_size(t.width, t.height, layout, type, std::move(*pixels));
  if (!image) return image;
  // Splits by the plan's list, not the earlier selection, so extras dropped for memory produce no
  // planes.
  auto planes = split_extra_samples(extra_buffer, std::uint64_t{t.width} * t.height, plan, colour, t.extra_samples);
  if (!planes) return std::unexpected(planes.error());
  image->notes = tiff_page_notes(extra.beyond, dropped);
  if (counts->cut_off > 0) image->notes.push_back(FidelityNote{FidelityNoteKind::ChunksCutOff, ImageFormat::Tiff, {}});
  image->metadata = read_tiff_page_metadata(header, *dir, image->icc_profile);
  // Must follow the metadata assignment above, which replaces the whole struct and would discard
  // planes stored earlier.
  image->metadata.extra_planes = std::move(*planes);
  if (full_pages >= 2) {
    // The first value tells whether the directory walk was complete, so whether the count in the
    // second can be relied on as the full number; the count is clipped to 32 bits.
    image->notes.push_back(FidelityNote{FidelityNoteKind::OneImageOnly, ImageFormat::Tiff,
                                        {structure->complete ? 1U : 0U,
                                         static_cast<std::uint32_t>(std::min<std::uint64_t>(full_pages, 0xFFFFFFFFU)), 0, 0}});
  }
  return image;
}

}  // namespace

std::expected<DecodedImage, ImageError> decode_tiff(std::span<const std::uint8_t> bytes,
                                                    std::optional<std::size_t> page, const DecodeLimits& limits,
                                                    base::DataPool& pool) {
  return decode_page(bytes, page, limits, pool);
}

// Without a pool argument the process-wide shared one does the band work.
std::expected<DecodedImage, ImageError> decode_tiff(std::span<const std::uint8_t> bytes,
                                                    std::optional<std::size_t> page, const DecodeLimits& limits) {
  return decode_page(bytes, page, limits, base::DataPool::shared());
}

// Entry point with no page choice: passing nullopt selects the main page.
std::expected<DecodedImage, ImageError> decode_tiff_route(std::span<const std::uint8_t> bytes,
                                                          const DecodeLimits& limits) {
  return decode_tiff(bytes, std::nullopt, limits);
}

}  // namespace varnosta::image
