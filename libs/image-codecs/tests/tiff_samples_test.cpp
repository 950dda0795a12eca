// The sample-level helpers of TIFF pages: storage kinds, the band reader's
// copies and corrections, palettes, colour encodings, extra samples, page
// patches, the Lab re-encoding and the YCbCr conversion.
#include "codecs/tiff/bands.hpp"
#include "codecs/tiff/photometric.hpp"
#include "codecs/tiff/ycbcr.hpp"

#include "image-codecs/half_float.hpp"

#include "tiff_test_support.hpp"

#include "base/data_pool.hpp"

#include <bit>

namespace {

using namespace varnosta::image;
using tiff_test::Bytes;
using tiff_test::longs;
using tiff_test::shorts;
using tiff_test::TiffBuilder;
using tiff_test::typed;
using K = TiffStorageKind;

// Gives the values' bytes in the machine's own order, the order in which the sample buffers hold
// them, so results can be compared byte for byte. T is named at the call: a bare 7 would otherwise
// be deduced as an int and take more room than a 16-bit sample.
template <class T>
Bytes raw(std::initializer_list<T> values) {
  Bytes out(values.size() * sizeof(T));
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}

// A row holds either a kind with its bit count or an error message, and the loop picks its checks
// by whether `kind` is set. Widths of 1 and 4 bits share the Packed kind, so only the bit count in
// the pair tells them apart. Signed samples are refused with a message that leaves out the width.
TEST(TiffSamples, StorageKinds) {
  struct Case {
    std::uint64_t format, bits;
    std::optional<std::pair<K, std::uint8_t>> kind;
    const char* message;
  };
  const Case cases[] = {
      {1, 1, std::pair{K::Packed, std::uint8_t{1}}, nullptr}, {1, 4, std::pair{K::Packed, std::uint8_t{4}}, nullptr},
      {1, 8, std::pair{K::U8, std::uint8_t{8}}, nullptr},     {1, 64, std::pair{K::U64, std::uint8_t{64}}, nullptr},
      {3, 16, std::pair{K::F16, std::uint8_t{16}}, nullptr},  {3, 64, std::pair{K::F64, std::uint8_t{64}}, nullptr},
      {1, 12, std::nullopt, "12-bit samples (sample format 1)"},
      {1, 0, std::nullopt, "0-bit samples (sample format 1)"},
      {3, 8, std::nullopt, "8-bit samples (sample format 3)"},
      {2, 8, std::nullopt, "signed integer samples"},
      {4, 8, std::nullopt, "8-bit samples (sample format 4)"},
  };
  for (const Case& c : cases) {
    const auto r = tiff_storage_kind(c.format, c.bits);
    if (c.kind) {
      ASSERT_TRUE(r) << c.bits;
      EXPECT_EQ(*r, *c.kind);
    } else {
      ASSERT_FALSE(r) << c.bits;
      EXPECT_EQ(r.error().kind, ImageErrorKind::Unsupported);
      EXPECT_EQ(r.error().message, c.message);
    }
  }
}

TEST(TiffSamples, CopiesConvertEachStorageKind) {
  struct Case {
    const char* name;
    K storage;
    std::uint8_t bits;
    Bytes source;
    SampleType out;
    Bytes expected;
  };
  const double d[] = {0.5, -1.25};
  Bytes doubles(16);
  std::memcpy(doubles.data(), d, 16);
  // Packed samples are taken from the high end of each byte and stretched to 0..255: a 2-bit value
  // is multiplied by 85 (2 gives 170), a 4-bit value by 17 (0x7A gives 7 x 17 = 119 and 10 x 17 =
  // 170). Wide integers are cut, not rounded: 0x12345678 becomes 0x1234 and 7 becomes 0.
  const Case cases[] = {
      {"1-bit", K::Packed, 1, {0b10110000}, SampleType::U8, {255, 0, 255, 255}},
      {"2-bit", K::Packed, 2, {0b00011011}, SampleType::U8, {0, 85, 170, 255}},
      {"4-bit", K::Packed, 4, {0x0F, 0x7A}, SampleType::U8, {0, 255, 119, 170}},
      {"u32 keeps its upper half", K::U32, 32, raw<std::uint32_t>({0x12345678, 0xFFFF0000, 7, 0x80000000}), SampleType::U16,
       raw<std::uint16_t>({0x1234, 0xFFFF, 0, 0x8000})},
      {"u64 keeps its top 16 bits", K::U64, 64, raw<std::uint64_t>({0xABCD000000000001ULL, 1, 0xFFFFFFFFFFFFFFFFULL, 0}),
       SampleType::U16, raw<std::uint16_t>({0xABCD, 0, 0xFFFF, 0})},
  };
  for (const Case& c : cases) {
    Bytes out(c.expected.size());
    // The number pair after each buffer is its stride and first index in samples; the last
    // argument is how many samples to copy.
    copy_band_samples(c.storage, c.bits, c.source, 1, 0, out, c.out, 1, 0, 4);
    EXPECT_EQ(out, c.expected) << c.name;
  }
  // Both doubles are exact as floats, so the narrowed bytes can be compared without a tolerance.
  Bytes floats(8);
  copy_band_samples(K::F64, 64, doubles, 1, 0, floats, SampleType::F32, 1, 0, 2);
  EXPECT_EQ(floats, raw<float>({0.5F, -1.25F}));
  // Strides and offsets: the second sample of three-sample pixels into the
  // first channel of two-channel pixels; the run stops at the end of a row.
  Bytes out(6, 0xAA);
  // Five samples are asked for, but source indices 1, 4 and 7 are the only ones within eight
  // bytes, and output slots 0, 2 and 4 the only ones within six. The 0xAA bytes between them show
  // that the other channel is not written.
  copy_band_samples(K::U8, 8, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 3, 1, out, SampleType::U8, 2, 0, 5);
  EXPECT_EQ(out, (Bytes{2, 0xAA, 5, 0xAA, 8, 0xAA}));
  // Packed samples past the end of the source read as 0, up to the end of the output.
  Bytes packed(10, 0xAA);
  // One source byte yields eight samples of 255; samples 8 and 9 are still written, as 0, and do
  // not keep the 0xAA fill.
  copy_band_samples(K::Packed, 1, Bytes{0xFF}, 1, 0, packed, SampleType::U8, 1, 0, 10);
  EXPECT_EQ(packed, (Bytes{255, 255, 255, 255, 255, 255, 255, 255, 0, 0}));
}

// One band of a plan over a decoder of a one-strip file.
struct OneBand {
  // The file and its patches are members, so they outlive the decoder that `run` builds over them.
  Bytes file;
  std::vector<SourcePatch> patches;

  // Opens a new decoder for each call and decodes band 0 into a zeroed buffer of `band_bytes`,
  // which must fit the plan: width x channels x bytes per output sample. Pixels the decoding skips
  // therefore come back as 0. A decoding error is returned to the caller.
  std::expected<Bytes, ImageError> run(const TiffBandPlan& plan, std::size_t band_bytes, Bytes* extra = nullptr) {
    auto d = TiffDecoder::open(PatchedSource{file, patches, 0}, TiffDecoderLimits{1 << 20, 1 << 20, file.size()});
    EXPECT_TRUE(d);
    Bytes band(band_bytes);
    std::vector<std::uint8_t> scratch;
    std::optional<std::span<std::uint8_t>> extra_band;
    if (extra != nullptr) extra_band = std::span(*extra);
    const auto r = decode_tiff_band(plan, *d, scratch, 0, band, extra_band);
    if (!r) return std::unexpected(r.error());
    return band;
  }
};

// Describes an image whose single chunk spans the whole width, so a band needs no joining of
// tiles. `storage` and `bits` describe the samples in the file, `type` and `layout` those in the
// band. The other plan fields keep their defaults until a test sets them.
TiffBandPlan plan_for(std::uint64_t width, std::uint64_t spp, K storage, std::uint8_t bits, SampleType type,
                      ChannelLayout layout) {
  TiffBandPlan p;
  p.width = width;
  p.samples_per_pixel = spp;
  p.chunk_width = width;
  p.chunks_per_plane = 1;
  p.chunk_byte_limit = 1 << 20;
  p.storage = storage;
  p.bits = bits;
  p.sample_type = type;
  p.layout = layout;
  return p;
}

TEST(TiffSamples, PalettesLookUpTheirEntries) {
  // Four 2-bit indices; the palette has 3 entries, so index 3 leaves its pixel alone.
  const Bytes file = tiff_test::tiff_with_strips(tiff_test::image_fields(4, 1, 1, 2, 1), {Bytes{0b00011011}});
  // The source has one sample per pixel while the band has three, hence 4 x 3 = 12 output bytes.
  // An 8-bit band takes the upper byte of each palette value: 0x00FF becomes 0, not 1. The last
  // pixel's zeros are those of the fresh band.
  TiffBandPlan p = plan_for(4, 1, K::Packed, 2, SampleType::U8, ChannelLayout::Rgb);
  p.palette = std::vector<TiffPaletteEntry>{{0x1200, 0x3400, 0x5600}, {0xFFFF, 0x00FF, 0x8080}, {0, 0, 0x0100}};
  OneBand band{file, {}};
  EXPECT_EQ(*band.run(p, 12), (Bytes{0x12, 0x34, 0x56, 0xFF, 0x00, 0x80, 0, 0, 1, 0, 0, 0}));
  // The same indices with a 16-bit band: palette values pass through whole, and 12 samples of two
  // bytes make 24.
  p.sample_type = SampleType::U16;
  const auto wide = band.run(p, 24);
  std::vector<std::uint16_t> v(12);
  std::memcpy(v.data(), wide->data(), 24);
  EXPECT_EQ(v, (std::vector<std::uint16_t>{0x1200, 0x3400, 0x5600, 0xFFFF, 0x00FF, 0x8080, 0, 0, 0x100, 0, 0, 0}));
  // 16-bit indices whose bytes lie past the end of the chunk row show entry 0.
  const Bytes short_row = tiff_test::tiff_with_strips(tiff_test::image_fields(2, 1, 1, 16, 1), {Bytes{1, 0, 0, 0}});
  // The plan is three pixels wide but the strip holds two indices, 1 and 0. The third pixel would
  // need bytes 4 and 5 of a four-byte row, so it is treated as index 0. That differs from an index
  // beyond the palette, which writes nothing.
  TiffBandPlan q = plan_for(3, 1, K::U16, 16, SampleType::U8, ChannelLayout::Rgb);
  q.chunk_width = 3;
  q.palette = std::vector<TiffPaletteEntry>{{0x0100, 0x0200, 0x0300}, {0x0A00, 0x0B00, 0x0C00}};
  OneBand narrow{short_row, {}};
  EXPECT_EQ(*narrow.run(q, 9), (Bytes{0x0A, 0x0B, 0x0C, 1, 2, 3, 1, 2, 3}));
}

TEST(TiffSamples, CorrectionsInvertAndUnassociate) {
  struct Case {
    const char* name;
    SampleType type;
    ChannelLayout layout;
    bool invert, unassociate;
    Bytes in, expected;
  };
  // Inversion subtracts from the top of the range: 255 - 100 = 155, or 1 - 0.25 = 0.75 for floats.
  // Unassociating divides colour by alpha and rounds: 50 x 255 / 200 = 63.75 gives 64, and 0x4000
  // over alpha 0x8000 gives 0x8000. Where alpha is 0 there is no quotient, so integer colours
  // become 0 while float colours stay as they were.
  const Case cases[] = {
      {"white-is-zero u8", SampleType::U8, ChannelLayout::Gray, true, false, {0, 255, 100}, {255, 0, 155}},
      {"white-is-zero u16", SampleType::U16, ChannelLayout::Gray, true, false, raw<std::uint16_t>({0, 0x1234}),
       raw<std::uint16_t>({0xFFFF, 0xEDCB})},
      {"associated u8", SampleType::U8, ChannelLayout::Rgba, false, true, {50, 100, 200, 200, 9, 9, 9, 0},
       {64, 128, 255, 200, 0, 0, 0, 0}},
      {"associated u16", SampleType::U16, ChannelLayout::GrayA, false, true, raw<std::uint16_t>({0x4000, 0x8000, 5, 0}),
       raw<std::uint16_t>({0x8000, 0x8000, 0, 0})},
      {"associated f32, alpha 0 keeps its colour", SampleType::F32, ChannelLayout::GrayA, false, true,
       raw<float>({0.25F, 0.5F, 0.75F, 0.0F}), raw<float>({0.5F, 0.5F, 0.75F, 0.0F})},
      {"white-is-zero f32", SampleType::F32, ChannelLayout::Gray, true, false, raw<float>({0.25F}), raw<float>({0.75F})},
      {"associated f16", SampleType::F16, ChannelLayout::GrayA, false, true,
       raw<std::uint16_t>({f32_to_f16(0.25F), f32_to_f16(0.5F)}), raw<std::uint16_t>({f32_to_f16(0.5F), f32_to_f16(0.5F)})},
  };
  for (const Case& c : cases) {
    // The band's pixels come from an uncompressed strip of the same bytes.
    const std::uint32_t ch = channel_count(c.layout);
    // The width follows from the input size, so a row of the table needs only its bytes: 8 bytes
    // of 8-bit RGBA make 8 / (4 x 1) = 2 pixels.
    const std::uint64_t width = c.in.size() / (ch * sample_bytes(c.type));
    const std::uint64_t bits = sample_bytes(c.type) * 8;
    auto fields = tiff_test::image_fields(width, 1, ch, bits, 1);
    // Tag 339 is SampleFormat, with one value per channel; 3 marks floating point. Without it TIFF
    // readers take the samples for unsigned integers.
    if (c.type == SampleType::F32 || c.type == SampleType::F16) fields.push_back(shorts(339, std::vector<std::uint64_t>(ch, 3)));
    const Bytes file = tiff_test::tiff_with_strips(fields, {c.in});
    // The storage kind matches the output type, so the copy changes no value and a difference can
    // only come from the corrections.
    const K storage = c.type == SampleType::U8 ? K::U8 : c.type == SampleType::U16 ? K::U16 : c.type == SampleType::F16 ? K::F16 : K::F32;
    TiffBandPlan p = plan_for(width, ch, storage, static_cast<std::uint8_t>(bits), c.type, c.layout);
    p.invert_first_channel = c.invert;
    p.unassociate_alpha = c.unassociate;
    // Alpha is the last channel in the layouts that have one. In the gray cases this gives 0,
    // which does not matter because they do not unassociate.
    p.alpha_sample = ch - 1;
    OneBand band{file, {}};
    const auto out = band.run(p, c.in.size());
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(*out, c.expected) << c.name;
  }
}

TEST(TiffSamples, PaletteTags) {
  // A directory with nothing but the ColorMap is enough, because the sample count, bits and
  // storage kind are passed to read_tiff_palette as arguments instead of being read from tags.
  const auto palette_file = [](tiff_test::Field map) {
    TiffBuilder b(false, false);
    b.set_first(b.add_ifd({map}));
    return b.bytes();
  };
  std::vector<std::uint64_t> map48(48);
  for (std::size_t i = 0; i < 48; ++i) map48[i] = i * 1000;
  struct Case {
    const char* name;
    tiff_test::Field map;
    std::uint64_t spp, bits;
    K storage;
    const char* message;  // nothing: accepted
  };
  // A 4-bit palette needs exactly 3 x 2^4 = 48 SHORT values; one fewer, one more or another type
  // is refused. The sample format is judged before the map: 16-bit float indices with a 48-value
  // map are reported for their samples, not for the map's length.
  const Case cases[] = {
      {"48 shorts for 4 bits", shorts(320, map48), 1, 4, K::Packed, nullptr},
      {"47 shorts", shorts(320, std::vector<std::uint64_t>(47, 1)), 1, 4, K::Packed, "palette image without a valid ColorMap"},
      {"49 shorts", shorts(320, std::vector<std::uint64_t>(49, 1)), 1, 4, K::Packed, "palette image without a valid ColorMap"},
      {"longs", longs(320, std::vector<std::uint64_t>(48, 1)), 1, 4, K::Packed, "palette image without a valid ColorMap"},
      {"three samples", shorts(320, map48), 3, 4, K::Packed, "palette image with 3 samples of 4 bits"},
      {"float indices", shorts(320, map48), 1, 16, K::F16, "palette image with 1 samples of 16 bits"},
  };
  for (const Case& c : cases) {
    const Bytes file = palette_file(c.map);
    const TiffHeader h = parse_tiff_header(file);
    const auto dir = read_tiff_directory(h, h.first_offset);
    const auto r = read_tiff_palette(h, dir->entries, c.spp, c.bits, c.storage);
    if (c.message == nullptr) {
      ASSERT_TRUE(r) << c.name;
      ASSERT_EQ(r->size(), 16U);
      // The map holds all reds, then all greens, then all blues. Entry 1 therefore comes from
      // values 1, 16 + 1 and 32 + 1, which are 1000, 17000 and 33000 here.
      EXPECT_EQ((*r)[1], (TiffPaletteEntry{1000, 17000, 33000}));
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message, c.message) << c.name;
    }
  }
  // A ColorMap whose values lie past the end of the file.
  tiff_test::Field cut = shorts(320, map48);
  // Count and type stay valid, so the check of the tag passes and reading the values is what
  // fails, with a message of its own.
  cut.forced_offset = 100000;
  const Bytes file = palette_file(cut);
  const TiffHeader h = parse_tiff_header(file);
  EXPECT_EQ(read_tiff_palette(h, read_tiff_directory(h, h.first_offset)->entries, 1, 4, K::Packed).error().message,
            "palette ColorMap cut off");
}

TEST(TiffSamples, ColourEncodingsAndExtraSamples) {
  struct Case {
    std::uint64_t photometric, spp, bits;
    K storage;
    const char* message;
  };
  // Lab (photometric 8 and 9) needs at least three samples and takes 8-bit and 16-bit integers but
  // not floats; a fourth sample is allowed. YCbCr (6) is refused with a fourth sample. RGB (2)
  // passes even with seven 1-bit samples, as its sample format is not this check's concern.
  const Case cases[] = {
      {8, 3, 8, K::U8, nullptr},   {9, 4, 16, K::U16, nullptr},
      {8, 2, 8, K::U8, "Lab image with 2 samples of 8 bits"},
      {8, 3, 32, K::F32, "Lab image with 3 samples of 32 bits"},
      {6, 3, 8, K::U8, nullptr},
      {6, 4, 8, K::U8, "YCbCr image with 4 samples of 8 bits"},
      {2, 7, 1, K::Packed, nullptr},
  };
  for (const Case& c : cases) {
    const auto r = check_colour_encoding(c.photometric, c.spp, c.bits, c.storage);
    if (c.message == nullptr) {
      EXPECT_TRUE(r) << c.photometric;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, ImageErrorKind::Unsupported);
      EXPECT_EQ(r.error().message, c.message);
    }
  }
  // The last argument is the layout already chosen. Lab with alpha and CMYK (5) replace it, while
  // photometric 1 hands it back unchanged.
  EXPECT_EQ(multiband_layout(8, true, ChannelLayout::Gray), ChannelLayout::Rgba);
  EXPECT_EQ(multiband_layout(5, false, ChannelLayout::Gray), ChannelLayout::Cmyk);
  EXPECT_EQ(multiband_layout(1, true, ChannelLayout::GrayA), ChannelLayout::GrayA);
  EXPECT_EQ(checked_tile_size(false, 5).error().message, "tile size");

  // RGB with 6 samples and no alpha: 3, 4 and 5 are extra samples.
  EXPECT_EQ(select_extra_samples(6, 3, false, 0, false).kept, (std::vector<std::uint64_t>{3, 4, 5}));
  // With 20 further samples, 16 are kept and 4 counted.
  const auto many = select_extra_samples(23, 3, false, 0, false);
  // Of samples 3 to 22, the first sixteen (3 to 18) are kept and the remaining four are only
  // counted.
  EXPECT_EQ(many.kept.size(), 16U);
  EXPECT_EQ(many.kept.front(), 3U);
  EXPECT_EQ(many.beyond, 4U);
  // RGB, ExtraSamples [0, 2]: the alpha at 3 + 1, sample 3 is extra.
  EXPECT_EQ(select_extra_samples(5, 3, true, 1, true).kept, (std::vector<std::uint64_t>{3}));
  // Here the fourth sample is not extra although no alpha position is given: the true last
  // argument takes it out of the list, while the first call, with false, keeps its sample 3.
  EXPECT_EQ(select_extra_samples(4, 3, false, 0, true).kept, (std::vector<std::uint64_t>{}));
}

TEST(TiffSamples, PagePatches) {
  // The first field of an entry is its value count, the third its tag and the fourth its type, 3
  // for SHORT and 4 for LONG. The patches come in a fixed order: the header's offset of the first
  // directory, the next-directory offset, then PhotometricInterpretation. Together they make one
  // page look like the only page of the file.
  const TiffEntry short_entry{1, 30, 262, 3};
  const TiffEntry long_entry{1, 30, 262, 4};
  const auto little = build_page_patches(true, false, 500, 600, short_entry, true, 2);
  ASSERT_TRUE(little);
  ASSERT_EQ(little->size(), 3U);
  EXPECT_EQ((*little)[0].offset, 4U);
  // 500 is 0x01F4, stored low byte first in a little-endian file.
  EXPECT_EQ((*little)[0].bytes, (Bytes{0xF4, 1, 0, 0}));
  EXPECT_EQ((*little)[1].offset, 600U);
  // A next-directory offset of 0 ends the chain, so a reader stops after this page.
  EXPECT_EQ((*little)[1].bytes, (Bytes{0, 0, 0, 0}));
  EXPECT_EQ((*little)[2].bytes, (Bytes{2, 0}));
  // Big-endian SHORT: the bytes 0 and v.
  EXPECT_EQ((*build_page_patches(false, false, 8, 20, short_entry, true, 1))[2].bytes, (Bytes{0, 1}));
  // The replacement has the width of the entry's own type, four bytes for a LONG, so it covers the
  // old value and nothing else.
  EXPECT_EQ((*build_page_patches(false, false, 8, 20, long_entry, true, 2))[2].bytes, (Bytes{0, 0, 0, 2}));
  // BigTIFF keeps its first-directory offset at byte 8 and uses eight-byte offsets, so 2^32 fits.
  // With no entry to rewrite, only the two offset patches are made.
  const auto bigtiff = build_page_patches(false, true, 0x100000000ULL, 40, std::nullopt, false, 1);
  ASSERT_EQ(bigtiff->size(), 2U);
  EXPECT_EQ((*bigtiff)[0].offset, 8U);
  EXPECT_EQ((*bigtiff)[0].bytes, (Bytes{0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ((*bigtiff)[1].bytes.size(), 8U);
  // The same offset of 2^32 is one more than a classic file's four-byte field can hold, so it is
  // an error and not cut to 0.
  EXPECT_EQ(build_page_patches(false, false, 0x100000000ULL, 40, std::nullopt, false, 1).error().message,
            "directory offset out of range");
  // Only a single SHORT or LONG can be rewritten: an entry with two values, or one of type BYTE,
  // is refused.
  const TiffEntry two{2, 30, 262, 3};
  EXPECT_EQ(build_page_patches(false, false, 8, 40, two, true, 1).error().message, "malformed PhotometricInterpretation");
  const TiffEntry byte_entry{1, 30, 262, 1};
  EXPECT_EQ(build_page_patches(false, false, 8, 40, byte_entry, true, 1).error().message,
            "malformed PhotometricInterpretation");
}

TEST(TiffSamples, LabReencoding) {
  Bytes cielab{100, 0, 0, 50, 0x80, 0x7F};
  // Kind 1 has signed a and b, which move to an unsigned scale centred on 128: 0 becomes 128, 0x80
  // (-128) becomes 0 and 0x7F (127) becomes 255. Lightness, the first sample of each pixel, is
  // left alone.
  reencode_lab_samples(cielab, cielab.size(), 3, SampleType::U8, 1);
  EXPECT_EQ(cielab, (Bytes{100, 128, 128, 50, 0, 255}));
  Bytes icclab{100, 0, 0, 7};
  // Kind 0 is already unsigned and centred on 128 at 8 bits, so nothing changes, including the
  // fourth sample.
  reencode_lab_samples(icclab, icclab.size(), 4, SampleType::U8, 0);
  EXPECT_EQ(icclab, (Bytes{100, 0, 0, 7}));
  struct Case {
    std::uint8_t kind;
    std::uint16_t in, out;
  };
  // At 16 bits the neutral value must land on 32896 = 128 x 257, the counterpart of 8-bit 128,
  // while both ends still reach 0 and 65535. Adding a constant cannot do that: 0x7FFF + 32896
  // would overflow, and -32768 + 32896 would leave 128 instead of 0.
  const Case cases[] = {{1, 0, 32896}, {1, 0x8000, 0}, {1, 0x7FFF, 65535}, {0, 32768, 32896},
                        {0, 0, 0}, {0, 65535, 65535}, {1, 100, 32996}};
  for (const Case& c : cases) {
    // The outer samples, 7 and 9, show that only the second and third of four are converted.
    Bytes px = raw<std::uint16_t>({7, c.in, c.in, 9});
    reencode_lab_samples(px, px.size(), 4, SampleType::U16, c.kind);
    EXPECT_EQ(px, raw<std::uint16_t>({7, c.out, c.out, 9})) << c.in;
  }
}

TEST(TiffSamples, YCbCrToRgb) {
  TiffBuilder b(false, false);
  b.set_first(b.add_ifd({shorts(259, {1})}));
  const Bytes plain = b.bytes();
  const TiffHeader h = parse_tiff_header(plain);
  const auto dir = read_tiff_directory(h, h.first_offset);
  // With a false first argument there are no parameters at all; with true, a page without the
  // YCbCr tags gets the defaults.
  EXPECT_FALSE(read_ycbcr_params(false, h, *dir, 1, SampleType::U8));
  const YCbCrParams p = *read_ycbcr_params(true, h, *dir, 1, SampleType::U8);
  const YCbCrConverter c = build_ycbcr_converter(p, 255);
  EXPECT_EQ(ycbcr_to_rgb_pixel(c, 128, 128, 128), (std::array<std::uint32_t, 3>{128, 128, 128}));
  // Red is 1.402 x (255 - 128) = 178.05, rounded to 178. Green comes out negative and is clamped
  // to 0.
  EXPECT_EQ(ycbcr_to_rgb_pixel(c, 0, 128, 255), (std::array<std::uint32_t, 3>{178, 0, 0}));
  const YCbCrParams wide = *read_ycbcr_params(true, h, *dir, 1, SampleType::U16);
  EXPECT_EQ(wide.y_white, 65535);
  EXPECT_EQ(wide.cb_black, 32768);
  const YCbCrConverter w = build_ycbcr_converter(wide, 65535);
  // The tables have one entry for each possible sample value, so 16-bit input needs 65536.
  EXPECT_EQ(w.y.size(), 65536U);
  EXPECT_EQ(ycbcr_to_rgb_pixel(w, 65535, 32768, 32768), (std::array<std::uint32_t, 3>{65535, 65535, 65535}));
  // H is 32767: Cr at its top adds 32767 x 1.402 to red.
  EXPECT_EQ(ycbcr_to_rgb_pixel(w, 0, 32768, 65535)[0], 45939U);

  // Reads the 8-bit parameters of a directory holding just `fields`. The compression is handed
  // over as an argument, so no Compression tag is needed.
  const auto params_of = [](std::vector<tiff_test::Field> fields, std::uint64_t compression) {
    TiffBuilder t(false, false);
    t.set_first(t.add_ifd(fields));
    const Bytes file = t.bytes();
    const TiffHeader th = parse_tiff_header(file);
    return *read_ycbcr_params(true, th, *read_tiff_directory(th, th.first_offset), compression, SampleType::U8);
  };
  // Flattens fractions into numerator, denominator, numerator and so on, the order in which type 5
  // (RATIONAL) values are stored.
  const auto rational = [](std::vector<std::pair<std::uint64_t, std::uint64_t>> v) {
    std::vector<std::uint64_t> units;
    for (auto [n, d] : v) {
      units.push_back(n);
      units.push_back(d);
    }
    return units;
  };
  const tiff_test::Field coefficients = typed(529, 5, rational({{2990, 10000}, {5870, 10000}, {1140, 10000}}));
  const tiff_test::Field rec709 = typed(529, 5, rational({{2126, 10000}, {7152, 10000}, {722, 10000}}));
  const tiff_test::Field reference = typed(532, 5, rational({{16, 1}, {235, 1}, {128, 1}, {240, 1}, {128, 1}, {240, 1}}));
  const YCbCrParams given = params_of({rec709, reference}, 1);
  // The fractions are divided out, 2126 / 10000 = 0.2126. ReferenceBlackWhite lists black and
  // white for Y, then Cb, then Cr, so the sixth value is cr_white.
  EXPECT_DOUBLE_EQ(given.luma_red, 0.2126);
  EXPECT_DOUBLE_EQ(given.y_black, 16);
  EXPECT_DOUBLE_EQ(given.cr_white, 240);
  // A JPEG page ignores both tags.
  const YCbCrParams jpeg = params_of({rec709, reference}, 7);
  // Compression 7 is JPEG; the values are the defaults, 0.299 for red and a Y black of 0, not the
  // 0.2126 and 16 of the tags.
  EXPECT_DOUBLE_EQ(jpeg.luma_red, 0.299);
  EXPECT_DOUBLE_EQ(jpeg.y_black, 0);
  // Coefficients of 0 or 1, or four of them, fall back as a whole; so does a
  // ReferenceBlackWhite with equal Y black and white.
  const tiff_test::Field zero = typed(529, 5, rational({{0, 1}, {5870, 10000}, {1140, 10000}}));
  const tiff_test::Field one = typed(529, 5, rational({{1, 1}, {5870, 10000}, {1140, 10000}}));
  const tiff_test::Field four = typed(529, 5, rational({{2126, 10000}, {7152, 10000}, {722, 10000}, {1, 2}}));
  const tiff_test::Field flat = typed(532, 5, rational({{16, 1}, {16, 1}, {128, 1}, {240, 1}, {128, 1}, {240, 1}}));
  // The third of the four coefficients is 0.0722, so 0.114 there can only be the default: the
  // first three are not used on their own.
  for (const auto& f : {zero, one, four}) EXPECT_DOUBLE_EQ(params_of({f}, 1).luma_blue, 0.114);
  EXPECT_DOUBLE_EQ(params_of({coefficients}, 1).luma_green, 0.587);
  const YCbCrParams fallback = params_of({flat}, 1);
  // Equal black and white leave a Y range of 0, by which nothing can be scaled. The default range
  // of 0 to 255 is used instead.
  EXPECT_DOUBLE_EQ(fallback.y_white, 255);
  EXPECT_DOUBLE_EQ(fallback.cb_black, 128);

  // The pool converts every whole pixel (more than one job), alpha untouched.
  base::DataPool pool(3);
  Bytes pixels;
  // 40000 pixels of four bytes make 160000 bytes. Neutral gray converts to itself, so every pixel
  // must still read 128 with its alpha of 77.
  for (int i = 0; i < 40000; ++i) pixels.insert(pixels.end(), {128, 128, 128, 77});
  // One stray byte makes the buffer no multiple of the pixel size; it belongs to no whole pixel,
  // and the loop below stops before it.
  pixels.push_back(0);
  convert_ycbcr_pixels(p, pixels, 4, SampleType::U8, pool);
  for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    ASSERT_EQ(pixels[i + 3], 77);
    ASSERT_EQ(pixels[i], 128);
  }
}

}  // namespace
