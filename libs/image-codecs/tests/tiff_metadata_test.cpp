#include "codecs/tiff/page_metadata.hpp"

#include "tiff_test_support.hpp"

namespace {

using namespace varnosta::image;
using tiff_test::ascii;
using tiff_test::Bytes;
using tiff_test::Field;
using tiff_test::longs;
using tiff_test::shorts;
using tiff_test::TiffBuilder;
using tiff_test::typed;

struct Read {
  ImageMetadata metadata;
  std::optional<Bytes> icc;
};

// The metadata of directory `page` (0 the first) of a chain of directories.
Read metadata_of(const std::vector<std::vector<Field>>& dirs, std::size_t page = 0, bool big_endian = false,
                 bool bigtiff = false) {
  TiffBuilder b(big_endian, bigtiff);
  std::vector<std::uint64_t> at;
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) at.insert(at.begin(), b.add_ifd(*it, at.empty() ? 0 : at.front()));
  b.set_first(at[0]);
  const Bytes file = b.bytes();
  const TiffHeader h = parse_tiff_header(file);
  const auto dir = read_tiff_directory(h, at[page]);
  Read r;
  r.icc = Bytes{1, 2, 3};
  r.metadata = read_tiff_page_metadata(h, *dir, r.icc);
  return r;
}

std::vector<std::uint64_t> rationals(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> v) {
  std::vector<std::uint64_t> out;
  for (auto [n, d] : v) {
    out.push_back(n);
    out.push_back(d);
  }
  return out;
}

TEST(TiffMetadata, TextXmpAndIcc) {
  const Read r = metadata_of({{ascii(700, std::string("<x:xmpmeta/>\0\0\0", 15)), ascii(271, "Acme\0"),
                               shorts(272, {1, 2}), ascii(315, std::string("\0\0", 2)), ascii(305, "caf\xC3\xA9"),
                               ascii(33432, "bad \xFF"), typed(34675, 7, {9, 8, 7})}});
  EXPECT_EQ(r.metadata.xmp, "<x:xmpmeta/>");
  // A SHORT Make... here Model, an empty Artist and an invalid Copyright are left out.
  const std::vector<std::pair<std::string, std::string>> expected{{"Make", "Acme"}, {"Software", "caf\xC3\xA9"}};
  EXPECT_EQ(r.metadata.text_properties, expected);
  EXPECT_EQ(r.icc, (Bytes{9, 8, 7}));
  EXPECT_FALSE(metadata_of({{ascii(700, "\xC0\x80")}}).metadata.xmp);
  // No profile: the caller's is cleared.
  EXPECT_FALSE(metadata_of({{longs(256, {1})}}).icc);
  EXPECT_TRUE(metadata_of({{shorts(271, {65, 66})}}).metadata.text_properties.empty());
}

TEST(TiffMetadata, Resolution) {
  const Field x300 = typed(282, 5, rationals({{300, 1}}));
  const Field y300 = typed(283, 5, rationals({{600, 2}}));
  struct Case {
    const char* name;
    std::vector<Field> fields;
    Resolution expected;
  };
  const Case cases[] = {
      {"centimetres", {x300, y300, shorts(296, {3})}, Resolution{1, 762, 762}},
      {"inches by default", {x300, y300}, Resolution{1, 300, 300}},
      {"no absolute unit", {x300, y300, shorts(296, {1})}, Resolution{0, 300, 300}},
      {"zero", {typed(282, 5, rationals({{0, 1}})), y300}, Resolution{}},
      {"zero denominator", {typed(282, 5, rationals({{300, 0}})), y300}, Resolution{}},
      {"negative float", {typed(282, 11, {std::bit_cast<std::uint32_t>(-300.0F)}), y300}, Resolution{}},
      {"float and short", {typed(282, 11, {std::bit_cast<std::uint32_t>(72.5F)}), shorts(283, {96})}, Resolution{1, 72.5F, 96}},
      {"signed rational", {typed(282, 10, rationals({{300, 1}})), y300}, Resolution{}},
      {"only x", {x300}, Resolution{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(metadata_of({c.fields}).metadata.resolution, c.expected) << c.name;
  }
}

TEST(TiffMetadata, PhotoshopAndImageSourceData) {
  const Field ps = typed(34377, 7, {'8', 'B', 'I', 'M', 1, 2});
  const Field isd = typed(37724, 1, {5, 6});
  const Read first = metadata_of({{ps, isd, typed(34377, 7, {1, 2, 3, 4, 5})}});
  // The last entry of a tag in the first directory wins.
  EXPECT_EQ(first.metadata.photoshop_resources, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(first.metadata.image_source_data, (Bytes{5, 6}));
  const Read second = metadata_of({{longs(256, {1})}, {ps, isd, typed(34377, 7, {1, 2, 3, 4, 5}), ascii(271, "Acme")}}, 1);
  EXPECT_EQ(second.metadata.photoshop_resources, (Bytes{'8', 'B', 'I', 'M', 1, 2}));
  EXPECT_EQ(second.metadata.image_source_data, (Bytes{5, 6}));
  EXPECT_FALSE(second.metadata.exif);
  // A first-directory value outside the file drops both blocks.
  Field outside = typed(34377, 7, std::vector<std::uint64_t>(8, 1));
  outside.forced_offset = 1 << 20;
  const Read dropped = metadata_of({{outside, isd}});
  EXPECT_FALSE(dropped.metadata.photoshop_resources);
  EXPECT_FALSE(dropped.metadata.image_source_data);
}

std::uint32_t u32le(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16le(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

// A first directory with Make and Model, and Exif and GPS directories.
Bytes exif_source(bool exif_loop = false) {
  TiffBuilder b(false, false);
  const std::uint64_t exif = b.add_ifd({typed(33434, 5, rationals({{1, 100}})), shorts(34855, {100}), longs(40965, {8})});
  const std::uint64_t gps = b.add_ifd({ascii(1, std::string("N\0", 2)), typed(2, 5, rationals({{48, 1}, {51, 1}, {30, 1}}))});
  const std::uint64_t first_at = b.next_position();
  b.set_first(b.add_ifd({longs(256, {1}), ascii(271, std::string("ABCD\0", 5)), ascii(272, std::string("XY\0", 3)),
                         longs(34853, {gps}), longs(34665, {exif_loop ? first_at : exif})}));
  return b.bytes();
}

TEST(TiffMetadata, RebuiltExifBlock) {
  const Bytes file = exif_source();
  const TiffHeader h = parse_tiff_header(file);
  std::optional<Bytes> icc;
  const ImageMetadata m = read_tiff_page_metadata(h, *read_tiff_directory(h, h.first_offset), icc);
  ASSERT_TRUE(m.exif);
  const Bytes& x = *m.exif;
  ASSERT_EQ(x.size(), 160U);
  EXPECT_EQ(Bytes(x.begin(), x.begin() + 8), (Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}));
  // IFD0: Make, Model, then the two pointers, sorted; ImageWidth is no text tag.
  ASSERT_EQ(u16le(x, 8), 4);
  EXPECT_EQ(u16le(x, 10), 271);
  EXPECT_EQ(u32le(x, 18), 62U);  // Make's five bytes after the directory...
  EXPECT_EQ(u16le(x, 22), 272);
  EXPECT_EQ(Bytes(x.begin() + 30, x.begin() + 34), (Bytes{'X', 'Y', 0, 0}));
  EXPECT_EQ(u16le(x, 34), 34665);
  EXPECT_EQ(u32le(x, 42), 68U);
  EXPECT_EQ(u16le(x, 46), 34853);
  EXPECT_EQ(u32le(x, 54), 106U);
  EXPECT_EQ(u32le(x, 58), 0U);
  // ...padded to six, so that the Exif directory starts at 68.
  EXPECT_EQ(Bytes(x.begin() + 62, x.begin() + 68), (Bytes{'A', 'B', 'C', 'D', 0, 0}));
  // Exif: ExposureTime and ISO; the interoperability pointer is left out.
  ASSERT_EQ(u16le(x, 68), 2);
  EXPECT_EQ(u16le(x, 70), 33434);
  EXPECT_EQ(u32le(x, 78), 98U);
  EXPECT_EQ(u16le(x, 82), 34855);
  EXPECT_EQ(u32le(x, 98), 1U);
  EXPECT_EQ(u32le(x, 102), 100U);
  // GPS: the reference inline, the latitude's 24 bytes last.
  ASSERT_EQ(u16le(x, 106), 2);
  EXPECT_EQ(u32le(x, 108 + 8), 'N');
  EXPECT_EQ(u32le(x, 120 + 8), 136U);
  EXPECT_EQ(u32le(x, 136 + 16), 30U);
  EXPECT_EQ((m.text_properties[0]), (std::pair<std::string, std::string>{"Make", "ABCD"}));

  // An Exif pointer back to the first directory is ignored: the GPS part stays.
  const Bytes loop = exif_source(true);
  const TiffHeader lh = parse_tiff_header(loop);
  const ImageMetadata lm = read_tiff_page_metadata(lh, *read_tiff_directory(lh, lh.first_offset), icc);
  ASSERT_TRUE(lm.exif);
  EXPECT_EQ(u16le(*lm.exif, 8), 3);
  EXPECT_EQ(u16le(*lm.exif, 10 + 24), 34853);

  // Make and Model without Exif or GPS directories: text, no block.
  const Read plain = metadata_of({{ascii(271, "Acme"), ascii(272, "One")}});
  EXPECT_EQ(plain.metadata.text_properties.size(), 2U);
  EXPECT_FALSE(plain.metadata.exif);

  // BigTIFF files never get one.
  TiffBuilder big(false, true);
  const std::uint64_t exif = big.add_ifd({shorts(34855, {100})});
  big.set_first(big.add_ifd({ascii(271, "Acme"), typed(34665, 16, {exif})}));
  const Bytes bigfile = big.bytes();
  const TiffHeader bh = parse_tiff_header(bigfile);
  EXPECT_FALSE(read_tiff_page_metadata(bh, *read_tiff_directory(bh, bh.first_offset), icc).exif);
}

TEST(TiffMetadata, WriteExifIfdSortsAndPads) {
  Bytes out(3, 0xAA);
  write_exif_ifd(false, out,
                 {ExifEntry{{'h', 'e', 'l', 'l', 'o'}, 5, 300, 2}, ExifEntry{{0, 7}, 1, 100, 3},
                  ExifEntry{{1, 2, 3, 4, 5, 6, 7}, 7, 200, 7}});
  // Count, three entries (sorted), next offset, then the data: 7 + 1, 5 + 1.
  ASSERT_EQ(out.size(), 3U + 2 + 36 + 4 + 8 + 6);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4], 3);
  EXPECT_EQ(out[5] << 8 | out[6], 100);
  EXPECT_EQ(Bytes(out.begin() + 13, out.begin() + 17), (Bytes{0, 7, 0, 0}));
  EXPECT_EQ(out[17] << 8 | out[18], 200);
  // The first long value starts at 3 + 12 x 3 + 6 = 45, the next 8 later.
  EXPECT_EQ(Bytes(out.begin() + 25, out.begin() + 29), (Bytes{0, 0, 0, 45}));
  EXPECT_EQ(Bytes(out.begin() + 37, out.begin() + 41), (Bytes{0, 0, 0, 53}));
  EXPECT_EQ(out[45 + 7], 0);
  EXPECT_EQ(Bytes(out.begin() + 53, out.end()), (Bytes{'h', 'e', 'l', 'l', 'o', 0}));
}

}  // namespace
