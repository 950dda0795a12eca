/*
 * Exercises the TIFF decoder in two ways: on files written by common command-line tools and on
 * small files assembled tag by tag in memory. The assembled pages start from image_fields, are
 * altered with `with` and `without`, get their strips from tiff_with_strips or TiffBuilder, and
 * then go through decode. Tests of good input compare samples, layout and notes, while tests of
 * bad input compare the whole error text, so a reworded message fails here. Damage falls into two
 * classes that the tests keep apart: a page with some readable strips decodes with a note, and a
 * page with none is an error.
 */
#include "image-codecs/decode_image.hpp"
#include "image-codecs/tiff.hpp"

#include "tiff_fixtures.hpp"
#include "jpeg/jpeg.hpp"
#include "jpeg_testing/dcmtk_stream.hpp"
#include "tiff_test_support.hpp"

#include <bit>

namespace {

using namespace varnosta::image;
using tiff_test::Bytes;
using tiff_test::decode;
using tiff_test::error_text;
using tiff_test::Field;
using tiff_test::image_fields;
using tiff_test::kind_and;
using tiff_test::longs;
using tiff_test::shorts;
using tiff_test::TiffBuilder;
using tiff_test::tiff_with_strips;
using tiff_test::typed;
using tiff_test::with;
using tiff_test::without;
using image_test::q;
using EK = ImageErrorKind;

// One file of each compression, layout, photometric, sample type and byte
// order; `make test-heavy` runs the whole matrix.
TEST(TiffDecode, FixtureSample) {
  REQUIRE_TOOLS("convert", "tiffcp", "tiffinfo", "tifftopnm", "tiff2rgba", "pnmtotiff");
  tiff_fixtures::Fixtures f;
  // The names are looked up in bases() and variants(), where an unknown one throws
  // std::invalid_argument. Each pair must also satisfy applies(), because tiffcp cannot write some
  // combinations.
  const std::pair<const char*, const char*> sample[] = {
      {"rgb8", "none"},        {"rgb8", "lzw"},          {"rgb8", "zip"},          {"rgb8", "packbits"},
      {"rgb8", "jpeg"},        {"gray", "jpeg-lsb2msb"}, {"rgb8", "separate"},     {"rgb8", "tiles"},        {"rgb8", "lsb2msb"},
      {"rgb8", "bigtiff"},     {"rgb16", "big-endian"},  {"rgb16", "lzw"},         {"rgb32", "none"},
      {"float32", "zip-float"}, {"float64", "big-endian"}, {"float16", "lzw"},    {"cmyk", "none"},
      {"cmyk", "jpeg"},        {"lab", "none"},          {"gray", "lzw"},          {"gray", "jpeg"},
      {"palette", "none"},     {"bilevel", "g4"},        {"rgba", "separate"},     {"associated", "tiles"},
      {"white-gray", "none"},  {"white-bilevel", "packbits"},
  };
  for (const auto& [base, variant] : sample) {
    const auto& b = tiff_fixtures::base_named(base);
    const auto& v = tiff_fixtures::variant_named(variant);
    ASSERT_TRUE(tiff_fixtures::applies(b, v)) << base << " " << variant;
    // Compares the decoded file with an uncompressed contiguous copy that tiffcp makes of it, or
    // with tiff2rgba for YCbCr JPEG, so no expected pixels are stored here.
    tiff_fixtures::check_variant(f, b, v);
  }
  // The sample types and layouts the files come out in.
  struct Kind {
    const char* base;
    ChannelLayout layout;
    SampleType type;
  };
  // Wide samples are narrowed: 32-bit integers come out as U16 and 64-bit floats as F32, while
  // 16-bit floats stay F16. A palette page comes out as Rgb with its colours looked up, and a
  // 1-bit page as U8 gray.
  const Kind kinds[] = {
      {"rgb8", ChannelLayout::Rgb, SampleType::U8},      {"rgb16", ChannelLayout::Rgb, SampleType::U16},
      {"rgb32", ChannelLayout::Rgb, SampleType::U16},    {"float32", ChannelLayout::Rgb, SampleType::F32},
      {"float64", ChannelLayout::Rgb, SampleType::F32},  {"float16", ChannelLayout::Rgb, SampleType::F16},
      {"cmyk", ChannelLayout::Cmyk, SampleType::U8},     {"lab", ChannelLayout::Lab, SampleType::U8},
      {"gray", ChannelLayout::Gray, SampleType::U8},     {"palette", ChannelLayout::Rgb, SampleType::U8},
      {"bilevel", ChannelLayout::Gray, SampleType::U8},  {"rgba", ChannelLayout::Rgba, SampleType::U8},
  };
  for (const Kind& k : kinds) {
    // Reads the base file itself, not a tiffcp variant. f.base makes a file only when it does not
    // exist yet, so bases used by the loop above are reused.
    const auto d = tiff_fixtures::decode_file(f.base(tiff_fixtures::base_named(k.base)));
    ASSERT_TRUE(d) << k.base;
    EXPECT_EQ(d->layout, k.layout) << k.base;
    EXPECT_EQ(d->type, k.type) << k.base;
  }
}

TEST(TiffDecode, SeveralPagesInOneFile) {
  REQUIRE_TOOLS("convert", "tiffcp");
  tiff_fixtures::Fixtures f;
  const auto& rgb = tiff_fixtures::base_named("rgb8");
  const auto& pal = tiff_fixtures::base_named("palette");
  const auto& gray = tiff_fixtures::base_named("gray");
  const auto multi = f.file("multi.tif");
  // tiffcp appends its inputs in order, so page 0 is rgb8, page 1 the palette image and page 2 the
  // gray one. The names array below must keep this order.
  image_test::run("tiffcp " + q(f.base(rgb)) + " " + q(f.base(pal)) + " " + q(f.base(gray)) + " " + q(multi));
  const Bytes file = image_test::read_file(multi);
  const auto main = decode(file);
  ASSERT_TRUE(main);
  // The note belongs to the multi-page file only; the same images decoded from their own files
  // must have no notes, as the loop checks.
  const FidelityNote pages{FidelityNoteKind::OneImageOnly, ImageFormat::Tiff, {1, 3, 0, 0}};
  EXPECT_EQ(main->notes, std::vector<FidelityNote>{pages});
  const char* names[] = {"rgb8", "palette", "gray"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto page = decode(file, i);
    ASSERT_TRUE(page) << i;
    const auto alone = tiff_fixtures::decode_file(f.base(tiff_fixtures::base_named(names[i])));
    EXPECT_TRUE(tiff_test::pixels_of(*page) == alone->pixels) << i;
    EXPECT_TRUE(alone->notes.empty());
  }
  // Page numbers count from 0, so 0 to 2 exist here. The message repeats the requested index
  // unchanged next to the number of directories.
  const auto missing = decode(file, 5);
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing.error()), kind_and(EK::InvalidImage, "TIFF page 5 does not exist (the file has 3 directories)"));
  // decode_image takes the main page the same way.
  const auto routed = decode_image(ImageFormat::Tiff, file, image_test::generous_limits());
  ASSERT_TRUE(routed);
  EXPECT_EQ(tiff_test::pixels_of(*routed), tiff_test::pixels_of(*main));
}

// A gray 8 x 4 page of one strip with these changes to its tags.
Bytes gray_page(std::vector<Field> fields, Bytes strip = Bytes(32, 9)) { return tiff_with_strips(std::move(fields), {strip}); }

TEST(TiffDecode, RefusalsWithTheirKinds) {
  // The arguments are width, height, samples per pixel, bits per sample and photometric value (1
  // is black-is-zero gray, 2 is RGB); a sixth one, used further down, sets the rows per strip.
  const auto gray = image_fields(8, 4, 1, 8, 1);
  const auto rgb = image_fields(8, 4, 3, 8, 2);
  // Ten 4-byte offsets take 40 bytes and cannot sit inside the directory entry, so the entry holds
  // a pointer to them. Forcing that pointer to 1 << 24 (16,777,216) puts it far beyond the end of
  // this tiny file.
  Field past = longs(273, std::vector<std::uint64_t>(10, 8));
  past.forced_offset = 1 << 24;
  // Type 16 is a 64-bit integer, which needs a BigTIFF file, hence the second flag. The width of
  // 4,294,967,296 is one more than 32 bits can hold. The page has no strips, so the width must be
  // refused before the strip tables matter.
  TiffBuilder wide(false, true);
  wide.set_first(wide.add_ifd({typed(256, 16, {std::uint64_t{1} << 32}), longs(257, {4})}));
  struct Case {
    const char* name;
    Bytes file;
    std::string expected;
  };
  // Rows start from a valid page and change as few tags as they can, so that the expected check is
  // the one that fires. In "tables", one row per strip over a height of 4 needs 4 strips, but 3
  // offsets and the builder's single byte count are listed. In "too many tiles", 1 x 1 tiles give
  // 4,294,967,295 x 4 = 17,179,869,180 of them. In "no tile width", the tile offsets tag alone
  // makes the page count as tiled.
  const Case cases[] = {
      {"not tiff", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, kind_and(EK::Malformed, "not a TIFF or BigTIFF header")},
      {"past the end", gray_page(with(gray, past)), kind_and(EK::Malformed, "tag 273 points past the end of the file")},
      {"no width", gray_page(without(gray, 256)), kind_and(EK::Malformed, "missing or unreadable ImageWidth")},
      {"rational height", gray_page(with(gray, typed(257, 5, {4, 1}))), kind_and(EK::Malformed, "missing or unreadable ImageLength")},
      {"huge width", wide.bytes(), kind_and(EK::Malformed, "ImageWidth out of range")},
      {"zero height", gray_page(with(gray, longs(257, {0}))), kind_and(EK::InvalidImage, "zero-sized image 8x0")},
      {"65 samples", gray_page(with(gray, shorts(277, {65}))), kind_and(EK::Unsupported, "65 samples per pixel")},
      {"mixed bits", gray_page(with(with(gray, shorts(277, {2})), shorts(258, {8, 16}))),
       kind_and(EK::Unsupported, "mixed bits per sample [8, 16]")},
      {"no photometric", gray_page(without(gray, 262)), kind_and(EK::Unsupported, "missing PhotometricInterpretation")},
      {"zero rows", gray_page(with(gray, longs(278, {0}))), kind_and(EK::Malformed, "zero tile or strip size")},
      {"no tile width", gray_page(with(gray, longs(324, {8}))), kind_and(EK::Malformed, "missing or unreadable TileWidth")},
      {"too many tiles", gray_page(with(with(with(with(gray, longs(256, {0xFFFFFFFF})), longs(324, {8})), longs(322, {1})),
                                        longs(323, {1}))),
       kind_and(EK::Malformed, "too many strips or tiles")},
      {"tables", gray_page(with(with(gray, longs(278, {1})), longs(273, {8, 16, 24}))),
       kind_and(EK::Malformed, "4 strips or tiles expected, the tables list (Some(3), Some(1))")},
      {"no byte counts", tiff_with_strips(with(gray, longs(279, {})), {Bytes(32, 1)}),
       kind_and(EK::Malformed, "1 strips or tiles expected, the tables list (Some(1), Some(0))")},
      {"signed", gray_page(with(gray, shorts(339, {2}))), kind_and(EK::Unsupported, "signed integer samples")},
      {"12-bit", gray_page(with(gray, shorts(258, {12}))), kind_and(EK::Unsupported, "12-bit samples (sample format 1)")},
      {"no colour map", gray_page(with(gray, shorts(262, {3}))), kind_and(EK::Malformed, "palette image without a valid ColorMap")},
      {"lab of 2", gray_page(with(with(gray, shorts(277, {2})), shorts(262, {8}))),
       kind_and(EK::Unsupported, "Lab image with 2 samples of 8 bits")},
      {"two photometric values", gray_page(with(gray, shorts(262, {0, 0}))),
       kind_and(EK::Malformed, "malformed PhotometricInterpretation")},
      {"two-sample rgb", gray_page(with(with(gray, shorts(262, {2})), shorts(277, {2}))),
       kind_and(EK::Unsupported, "colour type Multiband { bit_depth: 8, num_samples: 2 }")},
      {"1-bit rgb", gray_page(with(with(rgb, shorts(258, {1, 1, 1})), shorts(277, {3}))),
       kind_and(EK::Unsupported, "1-bit samples with 3 samples per pixel")},
      {"planar palette", gray_page(with(with(with(gray, shorts(262, {3})), shorts(320, std::vector<std::uint64_t>(768, 0))),
                                        shorts(284, {2}))),
       kind_and(EK::Malformed, "fewer samples than the colour type needs")},
      {"group 3", gray_page(with(gray, shorts(259, {3}))), kind_and(EK::Unsupported, "compression method 3 is unsupported")},
  };
  for (const Case& c : cases) {
    const auto r = decode(c.file);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(error_text(r.error()), c.expected) << c.name;
    // The zero-height row expects InvalidImage and is left out of the format check; the rows of
    // the other two kinds must name Tiff as their format.
    if (r.error().kind == EK::Malformed || r.error().kind == EK::Unsupported) {
      EXPECT_EQ(r.error().format, ImageFormat::Tiff) << c.name;
    }
  }
}

// The decoder must compare the size a page declares with the strip bytes present, so that a small
// file cannot demand a huge image.
TEST(TiffDecode, TheExpansionBound) {
  // 5000 x 2000 RGB (30,000,000 bytes) from 100,000 bytes of strip data.
  const auto fields = [](std::uint64_t compression) {
    return with(image_fields(5000, 2000, 3, 8, 2), shorts(259, {compression}));
  };
  const Bytes data(100000, 0);
  const std::string refused = "the strips or tiles in this file hold 100000 bytes, too few for a 5000x2000 image";
  // 1 is uncompressed and 32773 is PackBits. The page needs 300 bytes out of each byte stored.
  // PackBits gives at most 128 bytes from 2, so 100,000 bytes reach 6,400,000 at best, well short
  // of 30,000,000. A single LZW code can stand for thousands of bytes, so the same ratio is
  // possible there.
  for (const std::uint64_t compression : {1, 32773}) {
    const auto r = decode(tiff_with_strips(fields(compression), {data}));
    ASSERT_FALSE(r) << compression;
    EXPECT_EQ(error_text(r.error()), kind_and(EK::Malformed, refused)) << compression;
  }
  // LZW passes the bound; its strip of zero codes then never ends.
  const auto lzw = decode(tiff_with_strips(fields(5), {data}));
  ASSERT_FALSE(lzw);
  // The page has only this one strip. With nothing decoded the result is an error, not a blank
  // image with a ChunksCutOff note.
  EXPECT_EQ(lzw.error().message, "the image data is missing (cut off or past the end of the file)");
}

TEST(TiffDecode, SamplesAndLayouts) {
  // Builds and decodes a little-endian classic TIFF with a single strip, which suits the one-row
  // pages below.
  const auto one = [](std::vector<Field> fields, Bytes strip) { return decode(tiff_with_strips(std::move(fields), {strip})); };
  // White-is-zero 8-bit gray is inverted; 1-bit and 4-bit gray are scaled.
  const auto white = one(image_fields(4, 1, 1, 8, 0), {0, 255, 10, 128});
  EXPECT_EQ(white->layout(), ChannelLayout::Gray);
  // Inversion is 255 - v, so 10 becomes 245 and 128 becomes 127.
  EXPECT_EQ(tiff_test::pixels_of(*white), (Bytes{255, 0, 245, 127}));
  // Ten 1-bit pixels fill one byte and two bits of the next, highest bit first; the other six bits
  // are padding and must not turn into pixels. A set bit becomes 255.
  EXPECT_EQ(tiff_test::pixels_of(*one(image_fields(10, 1, 1, 1, 1), {0b10100000, 0b01000000})),
            (Bytes{255, 0, 255, 0, 0, 0, 0, 0, 0, 255}));
  // A 4-bit value is multiplied by 17, so 15 reaches 255: 0x1F gives 1 and 15, hence 17 and 255,
  // and the high half of 0x30 gives 3, hence 51. The low half is padding.
  EXPECT_EQ(tiff_test::pixels_of(*one(image_fields(3, 1, 1, 4, 1), {0x1F, 0x30})), (Bytes{17, 255, 51}));
  // RGB with ExtraSamples [2]: Rgba.
  const auto rgba = one(with(image_fields(1, 1, 4, 8, 2), shorts(338, {2})), {1, 2, 3, 4});
  EXPECT_EQ(rgba->layout(), ChannelLayout::Rgba);
  EXPECT_EQ(tiff_test::pixels_of(*rgba), (Bytes{1, 2, 3, 4}));
  // RGB with 5 samples and ExtraSamples [0, 2]: the alpha is the fifth,
  // the fourth an extra plane of kind 0.
  const auto five = one(with(image_fields(2, 1, 5, 8, 2), shorts(338, {0, 2})), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ASSERT_TRUE(five);
  EXPECT_EQ(five->layout(), ChannelLayout::Rgba);
  EXPECT_EQ(tiff_test::pixels_of(*five), (Bytes{1, 2, 3, 5, 6, 7, 8, 10}));
  ASSERT_EQ(five->metadata.extra_planes.size(), 1U);
  EXPECT_EQ(five->metadata.extra_planes[0].samples, (Bytes{4, 9}));
  // The source index counts from 0 over the samples as stored, so the fourth sample is 3. Its
  // values 4 and 9 are one from each pixel.
  EXPECT_EQ(five->metadata.extra_planes[0].source_index, 3U);
  EXPECT_EQ(five->metadata.extra_planes[0].kind, 0);
  // Associated alpha is made straight.
  const auto assoc = one(with(image_fields(2, 1, 4, 8, 2), shorts(338, {1})), {50, 100, 200, 200, 9, 9, 9, 0});
  EXPECT_EQ(tiff_test::pixels_of(*assoc), (Bytes{64, 128, 255, 200, 0, 0, 0, 0}));
  // Planar RGBA: the alpha channel from the alpha plane.
  const auto planar = decode(tiff_with_strips(with(with(image_fields(2, 1, 4, 8, 2), shorts(284, {2})), shorts(338, {2})),
                                              {Bytes{1, 2}, Bytes{3, 4}, Bytes{5, 6}, Bytes{7, 8}}));
  ASSERT_TRUE(planar);
  EXPECT_EQ(tiff_test::pixels_of(*planar), (Bytes{1, 3, 5, 7, 2, 4, 6, 8}));
  // Gray with two samples and no ExtraSamples is GrayA.
  EXPECT_EQ(one(image_fields(1, 1, 2, 8, 1), {5, 6})->layout(), ChannelLayout::GrayA);
  // 32-bit unsigned gray keeps the upper 16 bits.
  const auto u32 = one(image_fields(2, 1, 1, 32, 1), tiff_test::samples_of({0x12345678, 0xFFFF0000}, 4));
  EXPECT_EQ(u32->sample_type(), SampleType::U16);
  EXPECT_EQ(tiff_test::samples_as<std::uint16_t>(*u32), (std::vector<std::uint16_t>{0x1234, 0xFFFF}));
  // Big-endian 16-bit samples come out in native order.
  const auto be = decode(tiff_with_strips(image_fields(2, 1, 1, 16, 1), {tiff_test::samples_of({0x0102, 0xA0B0}, 2, true)}, true));
  EXPECT_EQ(tiff_test::samples_as<std::uint16_t>(*be), (std::vector<std::uint16_t>{0x0102, 0xA0B0}));
  // 64-bit floats become 32-bit ones.
  const auto f64 = one(with(image_fields(2, 1, 1, 64, 1), shorts(339, {3})),
                       tiff_test::samples_of({std::bit_cast<std::uint64_t>(0.25), std::bit_cast<std::uint64_t>(-3.5)}, 8));
  EXPECT_EQ(f64->sample_type(), SampleType::F32);
  EXPECT_EQ(tiff_test::samples_as<float>(*f64), (std::vector<float>{0.25F, -3.5F}));
  // A 16-bit colour map with 8-bit indices gives each component's high byte.
  std::vector<std::uint64_t> map(768, 0);
  map[1] = 0xABCD;
  map[256 + 1] = 0x1200;
  map[512 + 1] = 0x00FF;
  const auto pal = one(with(with(image_fields(2, 1, 1, 8, 3), shorts(320, map)), longs(278, {1})), {1, 0});
  EXPECT_EQ(tiff_test::pixels_of(*pal), (Bytes{0xAB, 0x12, 0x00, 0, 0, 0}));
  // CIELab 8-bit (100, 0, 0) becomes (100, 128, 128).
  const auto lab = one(image_fields(1, 1, 3, 8, 8), {100, 0, 0});
  EXPECT_EQ(lab->layout(), ChannelLayout::Lab);
  EXPECT_EQ(tiff_test::pixels_of(*lab), (Bytes{100, 128, 128}));
}

TEST(TiffDecode, ExtraSampleNotes) {
  // RGB with 3 + 20 samples: 16 kept, 4 counted.
  const auto many = decode(tiff_with_strips(with(image_fields(1, 1, 23, 8, 2), shorts(338, std::vector<std::uint64_t>(20, 0))),
                                            {Bytes(23, 1)}));
  ASSERT_TRUE(many);
  EXPECT_EQ(many->metadata.extra_planes.size(), 16U);
  // The first number of the note is the count left out: 20 extra samples less the 16 kept is 4.
  EXPECT_EQ(many->notes, (std::vector<FidelityNote>{{FidelityNoteKind::ExtraSamplesIgnored, ImageFormat::Tiff, {4, 0, 0, 0}}}));
  // Limits that hold the pixels but not the extra planes drop them.
  const Bytes file = tiff_with_strips(with(image_fields(4, 4, 5, 8, 2), shorts(338, {0, 0})), {Bytes(80, 3)});
  DecodeLimits tight = image_test::generous_limits();
  // 80 bytes is the size of the strip: 16 pixels of 5 one-byte samples. The two extra planes would
  // take 16 bytes each on top of the pixels.
  tight.max_alloc = 4 * 4 * 5;
  // This is the control run. Under generous limits both planes are kept, so their loss in the next
  // decode comes from max_alloc alone.
  const auto dropped = tiff_test::decode(file);
  EXPECT_EQ(dropped->metadata.extra_planes.size(), 2U);
  const auto kept_out = decode_tiff(file, std::nullopt, tight);
  ASSERT_TRUE(kept_out);
  EXPECT_TRUE(kept_out->metadata.extra_planes.empty());
  // Running short of room for extra planes must not fail the decode; the note gives the 2 planes
  // dropped.
  EXPECT_EQ(kept_out->notes, (std::vector<FidelityNote>{{FidelityNoteKind::ExtraSamplesDropped, ImageFormat::Tiff, {2, 0, 0, 0}}}));
}

TEST(TiffDecode, CutOffStripsStayBlank) {
  // Four strips of one row: the third LZW strip has no end code and ends
  // early, the fourth lies past the end of the file.
  const Bytes row(24, 77);
  const Bytes good = tiff_test::lzw_encode(row);
  // Holds only 10 of the row's 24 bytes, and the false argument leaves out the end code.
  const Bytes cut = tiff_test::lzw_encode(Bytes(row.begin(), row.begin() + 10), false);
  for (const bool direct : {true, false}) {
    // RGB rows are decoded straight into the image; a gray page with an
    // extra sample goes through the scratch buffer.
    const auto fields = direct ? with(image_fields(8, 4, 3, 8, 2, 1), shorts(259, {5}))
                               : with(with(image_fields(12, 4, 2, 8, 1, 1), shorts(259, {5})), shorts(338, {0}));
    // The strips where the builder placed them, but the fourth past the end.
    const Bytes placed = tiff_with_strips(fields, {good, good, cut, good});
    const TiffHeader h = parse_tiff_header(placed);
    const auto dir = read_tiff_directory(h, h.first_offset);
    std::vector<std::uint64_t> offsets;
    for (int i = 0; i < 3; ++i) offsets.push_back(*tiff_entry_uint(h, *dir->find(273), static_cast<std::uint64_t>(i)));
    // 1 << 20 lies far beyond the end of this file, which is well under that size.
    offsets.push_back(1 << 20);
    const Bytes file = tiff_with_strips(with(fields, longs(273, offsets)), {good, good, cut, good});
    const auto image = decode(file);
    ASSERT_TRUE(image) << direct << ": " << fmt_image_error(image.error());
    const Bytes px = tiff_test::pixels_of(*image);
    // Bytes per decoded row: 24 for RGB, but 12 for gray, whose extra sample goes to a plane of
    // its own and is not among the pixels.
    const std::size_t r = px.size() / 4;
    EXPECT_TRUE(std::all_of(px.begin(), px.begin() + static_cast<std::ptrdiff_t>(2 * r), [](std::uint8_t v) { return v == 77; }));
    // Row 2 must be zero throughout, although its strip held 10 good bytes: an incomplete strip is
    // not shown in part. Two bad strips still give one note.
    EXPECT_TRUE(std::all_of(px.begin() + static_cast<std::ptrdiff_t>(2 * r), px.end(), [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(image->notes, (std::vector<FidelityNote>{{FidelityNoteKind::ChunksCutOff, ImageFormat::Tiff, {}}}));
  }
}

TEST(TiffDecode, SubsampledYCbCrStrip) {
  // 4 x 2 pixels in two 2 x 2 units: a gray one, and one with Cr at its top.
  const Bytes strip{10, 20, 30, 40, 128, 128, 50, 60, 70, 80, 128, 255};
  const auto image = decode(tiff_with_strips(with(image_fields(4, 2, 3, 8, 6), shorts(530, {2, 2})), {strip}));
  ASSERT_TRUE(image) << fmt_image_error(image.error());
  EXPECT_EQ(image->layout(), ChannelLayout::Rgb);
  const Bytes px = tiff_test::pixels_of(*image);
  ASSERT_EQ(px.size(), 24U);
  // Row 0: Y 10, 20 (unit 0), then 50, 60 (unit 1, red up by 178).
  EXPECT_EQ(Bytes(px.begin(), px.begin() + 6), (Bytes{10, 10, 10, 20, 20, 20}));
  // Red is Y + 1.402 x (Cr - 128). With Cr at 255 that adds 178, so Y 50 gives 228.
  EXPECT_EQ(px[6], 228);
  // Row 1 starts at byte 12, and its first pixel is the third Y of unit 0. A decoder that took the
  // Y values as one run per row would get another value here.
  EXPECT_EQ(px[12 + 0], 30);
  EXPECT_EQ(px[12 + 9], 255);  // Y 80 + 178, clamped

  REQUIRE_TOOLS("tiff2rgba", "tifftopnm");
  base_testing::TempDir dir;
  const Bytes file = tiff_with_strips(with(image_fields(4, 2, 3, 8, 6), shorts(530, {2, 2})), {strip});
  image_test::write_file(dir / "y.tif", file);
  // The -n option leaves out the alpha channel, so the raster has three bytes per pixel like ours
  // and the sizes can be compared.
  const Bytes pnm = image_test::run("tiff2rgba -n " + q(dir / "y.tif") + " " + q(dir / "rgb.tif") + " && tifftopnm " +
                                    q(dir / "rgb.tif") + " 2>/dev/null");
  const auto n = image_test::parse_netpbm(pnm);
  ASSERT_TRUE(n);
  ASSERT_EQ(n->raster.size(), px.size());
  // A difference of 2 is allowed because the two conversions may round differently.
  for (std::size_t i = 0; i < px.size(); ++i) EXPECT_LE(std::abs(px[i] - n->raster[i]), 2) << i;
}

// 12-bit JPEG strips (in a 16-bit page) go through the library's own JPEG
// decoder, its samples as they are.
TEST(TiffDecode, TwelveBitJpegStrips) {
  REQUIRE_TOOLS("dump2dcm", "dcmcjpeg", "dcmdjpeg", "dcmdump");
  base_testing::TempDir dir("tiff-jpeg12");
  constexpr int width = 64, height = 40;
  const auto made = jpeg_testing::dcmtk_stream(dir, jpeg_testing::twelve_bit_samples(width, height), width, height, "+ee");
  ASSERT_FALSE(made.stream.empty());
  // The reference is this same stream put through decode_jpeg, not the samples it was made from.
  // The test therefore pins that the TIFF path hands the JPEG samples over unchanged, not that the
  // JPEG decoding itself is exact.
  const auto direct = varnosta::jpeg::decode_jpeg(made.stream, {1 << 20, 1 << 24}, true, 0);
  ASSERT_TRUE(direct) << direct.error().message;
  const auto& expected = std::get<std::vector<std::uint16_t>>(direct->samples);
  // Compression 7 is JPEG, and one strip holds the complete stream. The page declares 16 bits
  // because the 12-bit values are kept in 16-bit samples without scaling.
  const auto fields = with(image_fields(width, height, 1, 16, 1), shorts(259, {7}));
  const auto image = decode(tiff_with_strips(fields, {made.stream}));
  ASSERT_TRUE(image) << fmt_image_error(image.error());
  EXPECT_EQ(image->sample_type(), SampleType::U16);
  EXPECT_EQ(tiff_test::samples_as<std::uint16_t>(*image), expected);
  // Declared as 8-bit samples, the 12-bit data is refused.
  const auto narrow = decode(tiff_with_strips(with(fields, shorts(258, {8})), {made.stream}));
  ASSERT_FALSE(narrow);
  EXPECT_EQ(error_text(narrow.error()), kind_and(EK::Malformed, "12-bit JPEG data in a 8-bit image"));
}

TEST(TiffDecode, CameraRawIsRefused) {
  const std::string raw = kind_and(
      EK::Unsupported, "camera raw files (such as CR2, NEF, ARW or DNG) are not flat images; decode them with lumivex-raw");
  const auto gray = image_fields(8, 4, 1, 8, 1);
  Bytes cr2 = gray_page(gray);
  // The marker goes right behind the 8-byte header, which is where a CR2 file carries it.
  cr2.insert(cr2.begin() + 8, {'C', 'R', 2, 0});
  // The header now points 4 bytes short; a CR2 is refused before any reading.
  EXPECT_EQ(error_text(decode(cr2).error()), raw);
  // Tag 50706 is the DNG version. The page is otherwise the plain gray one, so this tag alone must
  // cause the refusal; on the next line the photometric value alone must.
  EXPECT_EQ(error_text(decode(gray_page(with(gray, typed(50706, 1, {1, 4, 0, 0})))).error()), raw);
  EXPECT_EQ(error_text(decode(gray_page(with(gray, shorts(262, {32803})))).error()), raw);
  // A colour-filter page in a SubIFD.
  TiffBuilder sub(false, false);
  // Only the child directory has a raw photometric value. The main page is ordinary gray and links
  // to the child through tag 330, so the check has to follow that link.
  const std::uint64_t cfa = sub.add_ifd({shorts(262, {34892})});
  sub.bytes().insert(sub.bytes().end(), 32, 9);
  // The 32 bytes just appended are the strip. Their offset, size() - 32, is worked out before
  // add_ifd runs and adds the directory behind them.
  sub.set_first(sub.add_ifd(with(with(with(gray, longs(330, {cfa})), longs(273, {sub.bytes().size() - 32})), longs(279, {32}))));
  EXPECT_EQ(error_text(decode(sub.bytes()).error()), raw);
  // In the seventeenth directory the sniff would pop it is not seen.
  TiffBuilder far(false, false);
  // Each directory needs the offset of the next one, so the chain is built from its end: the raw
  // page first, then 15 fillers, then the gray main page. That puts the raw page seventeenth, and
  // the successful decode below pins the limit of the search at 16 directories.
  std::uint64_t next = far.add_ifd({shorts(262, {32803})});
  for (int i = 0; i < 15; ++i) next = far.add_ifd({longs(256, {0})}, next);
  far.bytes().insert(far.bytes().end(), 32, 9);
  const std::uint64_t data = far.bytes().size() - 32;
  far.set_first(far.add_ifd(with(with(gray, longs(273, {data})), longs(279, {32})), next));
  const auto seen = decode(far.bytes());
  EXPECT_TRUE(seen) << fmt_image_error(seen.error());
  // BigTIFF files are never sniffed.
  EXPECT_TRUE(decode(tiff_with_strips(with(gray, typed(50706, 1, {1, 4, 0, 0})), {Bytes(32, 1)}, false, true)));

  REQUIRE_TOOLS("convert", "tiffset");
  base_testing::TempDir dir;
  // b.tif is copied before tiffset changes either file, so each ends up with exactly one raw
  // marker: the photometric value in a.tif and the DNG version in b.tif.
  image_test::run("convert rose: -compress none " + q(dir / "a.tif") + " && cp " + q(dir / "a.tif") + " " + q(dir / "b.tif") +
                  " && tiffset -s 262 32803 " + q(dir / "a.tif") + " && tiffset -s 50706 1 4 0 0 " + q(dir / "b.tif"));
  EXPECT_EQ(error_text(decode(image_test::read_file(dir / "a.tif")).error()), raw);
  EXPECT_EQ(error_text(decode(image_test::read_file(dir / "b.tif")).error()), raw);
}

TEST(TiffDecode, FilesCutShort) {
  REQUIRE_TOOLS("convert", "tiffcp", "exiftool", "tiffdump");
  base_testing::TempDir dir;
  // exiftool moves the directory in front of the strips, so that cutting the
  // file keeps it.
  image_test::run("convert rose: -compress none " + q(dir / "a.tif") + " && tiffcp -c lzw -r 8 " + q(dir / "a.tif") + " " +
                  q(dir / "l.tif") + " && exiftool -q -overwrite_original -Artist=x " + q(dir / "l.tif"));
  const Bytes whole = image_test::read_file(dir / "l.tif");
  const TiffHeader h = parse_tiff_header(whole);
  const auto d = read_tiff_directory(h, h.first_offset);
  // With 8 rows per strip, strip 3 starts at row 24.
  const std::uint64_t strip3 = *tiff_entry_uint(h, *d->find(273), 3);
  const std::uint64_t strip0 = *tiff_entry_uint(h, *d->find(273), 0);
  // Were the directory behind the strips, the cuts below would remove it and the test would meet a
  // different error.
  ASSERT_LT(h.first_offset, strip0);
  const auto full = decode(whole);
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->notes.empty());
  // Cut inside strip 3: strips 0 to 2 decode, the rest stays zero.
  const auto part = decode(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(strip3 + 100)));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->notes, (std::vector<FidelityNote>{{FidelityNoteKind::ChunksCutOff, ImageFormat::Tiff, {}}}));
  const Bytes a = tiff_test::pixels_of(*full), b = tiff_test::pixels_of(*part);
  // Strips 0 to 2 hold 3 x 8 = 24 rows of 70 RGB pixels, or 5,040 bytes. The 100 bytes left of
  // strip 3 must not show up after them.
  const std::size_t rows24 = 24 * 70 * 3;
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + rows24, b.begin()));
  EXPECT_TRUE(std::all_of(b.begin() + rows24, b.end(), [](std::uint8_t v) { return v == 0; }));
  // Cut inside the first strip: nothing decodes.
  const auto none = decode(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(strip0 + 10)));
  ASSERT_FALSE(none);
  EXPECT_EQ(error_text(none.error()), kind_and(EK::Malformed, "the image data is missing (cut off or past the end of the file)"));
  // Group 3 fax, as tiffcp writes it.
  image_test::run("convert rose: -type bilevel -depth 1 -compress none " + q(dir / "b.tif") + " && tiffcp -c g3 " + q(dir / "b.tif") +
                  " " + q(dir / "g3.tif"));
  EXPECT_EQ(error_text(decode(image_test::read_file(dir / "g3.tif")).error()),
            kind_and(EK::Unsupported, "compression method 3 is unsupported"));
}

}  // namespace
