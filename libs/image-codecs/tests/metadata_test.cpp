/*
 * Builds small JPEG, JPEG 2000, Exif and XMP inputs byte by byte and checks what the library reads
 * from them, what it writes for export and what it takes out. The helpers nest: payload builders
 * such as jfif and icc_chunk make the inside of a segment, and jpeg_with or seg adds the marker
 * and the length. Reading is tested through read_jpeg_metadata, export through
 * prepare_exif_for_export and prepare_xmp_for_export, and removal by comparing whole output files.
 * One test uses exiftool to write the records into a real JPEG, so that the hand-made bytes are
 * not the only evidence.
 */
#include "image-codecs/decode_image.hpp"
#include "image-codecs/exif_export.hpp"
#include "image-codecs/image_metadata.hpp"
#include "image-codecs/metadata_removal.hpp"

#include "exif_builder.hpp"
#include "image_test_support.hpp"

#include <cmath>
#include <limits>

namespace {

using namespace varnosta::image;
using image_test::Bytes;
using image_test::ExifBuilder;

// The marker is the second byte only, such as 0xE1 for APP1. The leading 0xFF and the length are
// added by jpeg_with, so the payload starts right after the length field.
struct Segment {
  std::uint8_t marker;
  Bytes payload;
};

// Wraps the segments between the start (FF D8) and end (FF D9) markers in the order given, which
// matters to the precedence tests. There is no scan data, so the result serves for reading
// metadata and not for decoding.
Bytes jpeg_with(std::initializer_list<Segment> segments) {
  Bytes out = {0xFF, 0xD8};
  for (const Segment& s : segments) {
    // The length field counts its own two bytes but not the marker: the 14 bytes of jfif() give
    // 16, written 00 10. Only 16 bits are written, so a payload must not exceed 65533 bytes.
    const std::size_t length = s.payload.size() + 2;
    out.insert(out.end(), {0xFF, s.marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), s.payload.begin(), s.payload.end());
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// The head is a view so that it can carry zero bytes. Callers pass the length explicitly, as in
// ("Exif\0\0", 6), because a view made from the bare literal would end at the first zero.
Bytes concat(std::string_view head, const Bytes& tail) {
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Makes the 14-byte JFIF payload: identifier with its zero, version 1.2, units, two big-endian
// densities and a 0 by 0 thumbnail. Units are 0 for a bare aspect ratio, 1 for dots per inch and 2
// for dots per centimetre.
Bytes jfif(std::uint8_t units, std::uint16_t x, std::uint16_t y) {
  return Bytes{'J', 'F', 'I', 'F', 0, 1, 2, units, static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x),
               static_cast<std::uint8_t>(y >> 8), static_cast<std::uint8_t>(y), 0, 0};
}

// One APP2 piece of a colour profile. After the 12-byte identifier, whose last byte is the zero,
// come the piece's number, counted from 1, and the total number of pieces.
Bytes icc_chunk(std::uint8_t seq, std::uint8_t count, Bytes data) {
  return concat(std::string_view("ICC_PROFILE\0", 12), concat(std::string_view(), [&] {
                  Bytes b = {seq, count};
                  b.insert(b.end(), data.begin(), data.end());
                  return b;
                }()));
}

// The identifier that marks an APP1 segment as XMP. Its 29 bytes include the closing zero, and the
// packet starts right after it.
const std::string_view xmp_id{"http://ns.adobe.com/xap/1.0/\0", 29};

Bytes xmp_segment(std::string_view packet) { return concat(xmp_id, Bytes(packet.begin(), packet.end())); }

// An APP13 payload with a single resource, 0x03ED, which holds the resolution. The two zeros after
// the number are an empty, padded name, and the next four bytes give the data size, 16.
Bytes photoshop_300() {
  Bytes r = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16};
  // Each resolution is 16.16 fixed point: 01 2C 00 00 is 0x012C = 300 with no fraction. The unit
  // after it, 1, means pixels per inch.
  const Bytes info = {0x01, 0x2C, 0, 0, 0, 1, 0, 1, 0x01, 0x2C, 0, 0, 0, 1, 0, 1};
  r.insert(r.end(), info.begin(), info.end());
  return concat(std::string_view("Photoshop 3.0\0", 14), r);
}

TEST(JpegMetadata, SegmentsAndTheirPrecedence) {
  auto res = [](const Bytes& file) { return read_jpeg_metadata(file).resolution; };
  // Units 0 gives only the ratio of the pixel's sides, so no resolution may be reported even
  // though both densities are 1.
  EXPECT_FALSE(res(jpeg_with({{0xE0, jfif(0, 1, 1)}})).present());
  // 118 dots per centimetre times 2.54 is 299.72 dots per inch. The comparison is made in float,
  // the type in which the record holds it.
  const Resolution cm = res(jpeg_with({{0xE0, jfif(2, 118, 118)}}));
  ASSERT_TRUE(cm.present());
  EXPECT_FLOAT_EQ(cm.x, 299.72F);
  // Different values for x and y show that the two axes are neither swapped nor merged.
  EXPECT_EQ(res(jpeg_with({{0xE0, jfif(1, 72, 96)}})), Resolution::dpi(72, 96));
  // A later JFIF segment replaces an earlier one.
  EXPECT_FALSE(res(jpeg_with({{0xE0, jfif(1, 72, 72)}, {0xE0, jfif(0, 1, 1)}})).present());

  // Tags 282 and 283 are the horizontal and vertical resolution, and 296 is their unit, where 2
  // means inches.
  const Bytes exif72 = ExifBuilder().rational_entry(282, 72, 1).rational_entry(283, 72, 1).short_entry(296, 2).build();
  const Bytes exif_payload = concat(std::string_view("Exif\0\0", 6), exif72);
  // One value is written as a ratio and the other as a plain number, so both spellings have to be
  // understood in the same packet.
  const std::string xmp150 = "<x:xmpmeta><tiff:XResolution>150/1</tiff:XResolution>"
                             "<tiff:YResolution>150</tiff:YResolution></x:xmpmeta>";
  // These three checks fix the ranking by giving each source its own value: Exif (72) beats JFIF
  // (10), XMP (150) beats Exif, and the APP13 resource (300) beats both of the others in its file.
  EXPECT_EQ(res(jpeg_with({{0xE0, jfif(1, 10, 10)}, {0xE1, exif_payload}})), Resolution::dpi(72, 72));
  EXPECT_EQ(res(jpeg_with({{0xE1, exif_payload}, {0xE1, xmp_segment(xmp150)}})), Resolution::dpi(150, 150));
  EXPECT_EQ(res(jpeg_with({{0xE1, exif_payload}, {0xE1, xmp_segment(xmp150)}, {0xED, photoshop_300()}})),
            Resolution::dpi(300, 300));

  // One file with several traps. The first XMP packet is not valid UTF-8 and must be passed over
  // for the next one, whose trailing zeros are cut off. Two frame headers follow, and the first
  // one has to win: its bytes are precision 8, height 0 46, width 0 70 and 3 components, so height
  // comes before width.
  const JpegMetadata m = read_jpeg_metadata(jpeg_with({
      {0xE1, exif_payload},
      {0xE1, xmp_segment("\xff\xfe not UTF-8")},
      {0xE1, xmp_segment(std::string("<x/>") + std::string(3, '\0'))},
      {0xEE, Bytes{'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2}},
      {0xC0, Bytes{8, 0, 46, 0, 70, 3}},
      {0xC2, Bytes{8, 0, 1, 0, 1, 1}},
  }));
  // The block is handed over without the six-byte "Exif" header that the segment carries in front
  // of it.
  EXPECT_EQ(m.exif, exif72);
  EXPECT_EQ(m.xmp, "<x/>");
  EXPECT_TRUE(m.adobe_present);
  EXPECT_EQ(m.adobe_transform, 2);
  EXPECT_TRUE(m.frame_found);
  EXPECT_EQ(m.width, 70U);
  EXPECT_EQ(m.height, 46U);
  EXPECT_EQ(m.components, 3);
}

TEST(JpegMetadata, IccChunksAreJoinedOnlyWhenComplete) {
  const auto icc = [](std::initializer_list<Segment> s) { return read_jpeg_metadata(jpeg_with(s)).icc_profile; };
  // The pieces stand in the file as 2, 1 and are joined by their numbers, not by their place: {1,
  // 2} and then {3, 4}.
  EXPECT_EQ(icc({{0xE2, icc_chunk(2, 2, {3, 4})}, {0xE2, icc_chunk(1, 2, {1, 2})}}), (Bytes{1, 2, 3, 4}));
  // Piece 3 of 3 is absent, so there is no profile at all instead of a shortened one.
  EXPECT_FALSE(icc({{0xE2, icc_chunk(1, 3, {1})}, {0xE2, icc_chunk(2, 3, {2})}}).has_value());
  // A lone piece is taken as the whole profile whatever its numbers say, here 3 of 5.
  EXPECT_EQ(icc({{0xE2, icc_chunk(3, 5, {7, 7})}}), (Bytes{7, 7}));
  // The pieces disagree about the total, 2 against 3, and are not joined.
  EXPECT_FALSE(icc({{0xE2, icc_chunk(1, 2, {1})}, {0xE2, icc_chunk(2, 3, {2})}}).has_value());
}

TEST(XmpMetadata, ResolutionNumbersAndOrientation) {
  // Without a unit the numbers count as dots per inch.
  EXPECT_EQ(xmp_resolution("<tiff:XResolution>300/1</tiff:XResolution> <tiff:YResolution>300/1</tiff:YResolution>"),
            Resolution::dpi(300, 300));
  // Unit 3 is the centimetre: 300 times 2.54 is 762. The same properties are given here as
  // attributes, in both kinds of quotes.
  EXPECT_EQ(xmp_resolution("<r tiff:ResolutionUnit='3' tiff:XResolution=\"300\" tiff:YResolution=\"300\"/>"),
            Resolution::dpi(762, 762));
  // Unit 1 means that no absolute unit is known. The two checks after it cover a missing axis and
  // a zero, either of which leaves the whole resolution absent.
  EXPECT_FALSE(xmp_resolution("<r tiff:ResolutionUnit='1' tiff:XResolution='300' tiff:YResolution='300'/>").present());
  EXPECT_FALSE(xmp_resolution("<r tiff:XResolution='300'/>").present());
  EXPECT_FALSE(xmp_resolution("<r tiff:XResolution='0' tiff:YResolution='1'/>").present());
  // Above 0 as a ratio of doubles, 0 once stored as the record's float.
  EXPECT_FALSE(xmp_resolution("<r tiff:XResolution='300/1e80' tiff:YResolution='1'/>").present());
  // An occurrence without a white-space or '<' before it does not count.
  EXPECT_FALSE(xmp_resolution("<r xtiff:XResolution='3' xtiff:YResolution='3'/>").present());

  // Blanks around the number and around the slash are allowed, as are a sign and an exponent. A
  // zero divisor, text that is not a number and an empty text give no value. The expected results
  // are exact in binary, so plain equality is enough.
  const std::pair<std::string_view, std::optional<double>> numbers[] = {
      {" 72 ", 72.0}, {"300/2", 150.0}, {" 1 / 4 ", 0.25}, {"1/0", std::nullopt},
      {"abc", std::nullopt}, {"", std::nullopt}, {"+5", 5.0}, {"7/x", std::nullopt}, {"1e2", 100.0}};
  for (const auto& [t, v] : numbers) EXPECT_EQ(parse_xmp_number(t), v) << t;

  // Both spellings, attribute and element, are changed in place, and the rest of the packet stays
  // byte for byte.
  EXPECT_EQ(reset_xmp_orientation("<d tiff:Orientation=\"6\"/>"), "<d tiff:Orientation=\"1\"/>");
  EXPECT_EQ(reset_xmp_orientation("<tiff:Orientation>8</tiff:Orientation>"), "<tiff:Orientation>1</tiff:Orientation>");
  // No value means there was nothing to change: the orientation is already 1, or the packet has
  // none.
  EXPECT_FALSE(reset_xmp_orientation("<d tiff:Orientation='1'/>").has_value());
  EXPECT_FALSE(reset_xmp_orientation("<d/>").has_value());
}

TEST(XmpMetadata, ExportRewritesOnlyWhatIsThere) {
  const std::string packet = "<d tiff:Orientation='3' tiff:XResolution='72/1' tiff:YResolution='72/1' "
                             "tiff:ResolutionUnit='3'/>";
  // 299.99 is written in thousandths as 299990/1000, while 300.0004 is close enough to a whole
  // number to become 300/1. The unit has to change from 3 to 2 along with the numbers, or a reader
  // would take dots per inch for dots per centimetre and get 2.54 times too much.
  EXPECT_EQ(prepare_xmp_for_export(packet, Resolution::dpi(299.99F, 300.0004F)),
            "<d tiff:Orientation='1' tiff:XResolution='299990/1000' tiff:YResolution='300/1' "
            "tiff:ResolutionUnit='2'/>");
  // The packet's own resolution, within 0.001: only the orientation changes.
  const std::string same = "<d tiff:XResolution='300' tiff:YResolution='300'/>";
  EXPECT_EQ(prepare_xmp_for_export(same, Resolution::dpi(300, 300)), same);
  // A packet without these properties gets none added.
  EXPECT_EQ(prepare_xmp_for_export("<d/>", Resolution::dpi(300, 300)), "<d/>");
  // An absent resolution leaves the numbers and their unit alone, but the orientation is still
  // reset to 1.
  EXPECT_EQ(prepare_xmp_for_export(packet, Resolution{}),
            "<d tiff:Orientation='1' tiff:XResolution='72/1' tiff:YResolution='72/1' tiff:ResolutionUnit='3'/>");
}

TEST(IccXyzTag, FixedPointNumbers) {
  // The tag is the signature "XYZ ", four zero bytes and three big-endian 16.16 numbers. 0.9642
  // times 65536 is 63189.8, which rounds to 63190 = 0xF6D6, so cutting off the fraction would fail
  // here.
  auto tag = icc_xyz_tag(0.9642, 1.0, 0.8249);
  EXPECT_EQ(Bytes(tag.begin(), tag.end()), (Bytes{0x58, 0x59, 0x5A, 0x20, 0, 0, 0, 0, 0x00, 0x00, 0xF6, 0xD6,
                                                  0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xD3, 0x2D}));
  const double inf = std::numeric_limits<double>::infinity();
  // Half a step rounds away from zero on both sides, so -0.5 / 65536 becomes -1, stored as
  // 0xFFFFFFFF. Values beyond the signed 32-bit range, infinities included, stop at its ends, and
  // NaN becomes 0.
  const std::pair<double, std::uint32_t> numbers[] = {
      {0.5 / 65536, 1},           {-0.5 / 65536, 0xFFFFFFFF}, {32768.0, 0x7FFFFFFF}, {inf, 0x7FFFFFFF},
      {-32768.5, 0x80000000},     {-inf, 0x80000000},         {std::nan(""), 0},     {-1.0, 0xFFFF0000}};
  for (const auto& [v, expected] : numbers) {
    tag = icc_xyz_tag(v, 0, 0);
    // The first number starts at byte 8, after the signature and the four zero bytes. The top
    // bytes are widened before the shift, because a byte of 0x80 or more moved up by 24 does not
    // fit a signed int.
    const std::uint32_t got = std::uint32_t{tag[8]} << 24 | std::uint32_t{tag[9]} << 16 | tag[10] << 8 | tag[11];
    EXPECT_EQ(got, expected) << v;
  }
}

TEST(ExifMetadata, ResolutionAndOrientationOfIfd0) {
  // 600/2 must be divided out to 300, and a missing unit tag counts as inches.
  EXPECT_EQ(exif_resolution(ExifBuilder().rational_entry(282, 300, 1).rational_entry(283, 600, 2).build()),
            Resolution::dpi(300, 300));
  // The builder's false asks for a big-endian block. Unit 3 is the centimetre, so 100 becomes 254.
  EXPECT_EQ(exif_resolution(ExifBuilder(false).rational_entry(282, 100, 1).rational_entry(283, 100, 1).short_entry(296, 3).build()),
            Resolution::dpi(254, 254));
  EXPECT_FALSE(exif_resolution(ExifBuilder().rational_entry(282, 72, 1).rational_entry(283, 72, 1).short_entry(296, 1).build())
                   .present());
  // A resolution stored as a SHORT instead of a RATIONAL is not accepted, and one usable axis is
  // not enough. The next check gives a header cut off after three bytes, which must yield nothing.
  EXPECT_FALSE(exif_resolution(ExifBuilder().short_entry(282, 72).rational_entry(283, 72, 1).build()).present());
  EXPECT_FALSE(exif_resolution(Bytes{'I', 'I', 42}).present());

  const Bytes six = ExifBuilder().short_entry(274, 6).build();
  // Tag 274 is the orientation. It is found with or without the "Exif" header in front, and as
  // SHORT or LONG. A value outside 1 to 8, such as 9, or an unreadable block gives 1, the upright
  // position.
  EXPECT_EQ(exif_orientation(six), 6);
  EXPECT_EQ(exif_orientation(concat(std::string_view("Exif\0\0", 6), six)), 6);
  EXPECT_EQ(exif_orientation(ExifBuilder(false).long_entry(274, 8).build()), 8);
  EXPECT_EQ(exif_orientation(ExifBuilder().short_entry(274, 9).build()), 1);
  EXPECT_EQ(exif_orientation(Bytes{1, 2, 3}), 1);

  const auto reset = reset_exif_orientation(six);
  ASSERT_TRUE(reset.has_value());
  Bytes expected = six;
  // The value's first byte is at 18: 8 bytes of header, 2 for the entry count, then 8 for the
  // entry's tag, type and count. The block is little-endian, so this low byte is the only one that
  // changes.
  expected[8 + 2 + 8] = 1;
  EXPECT_EQ(*reset, expected);
  EXPECT_FALSE(reset_exif_orientation(ExifBuilder().short_entry(274, 1).build()).has_value());
}

TEST(ExifExport, TemplateInPlaceAndRebuild) {
  const Resolution dpi300 = Resolution::dpi(300, 300);
  // With no block to start from, the last argument decides whether one is made: true gives the
  // template below, and false gives an empty result.
  const Bytes made = prepare_exif_for_export({}, dpi300, true);
  // The offsets follow from the layout: the directory starts at 16 and takes 2 + 3 * 12 + 4 = 42
  // bytes, which ends at 58. Two bytes of padding bring the ratios to 60 and 68, each 8 bytes
  // long, so the block has 76 bytes.
  const Bytes template76 = {
      0x49, 0x49, 0x2A, 0x00, 0x10, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,  // header, old IFD0, padding
      0x03, 0x00,                                                                 // three entries
      0x1A, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00,     // 282 at 60
      0x1B, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00,     // 283 at 68
      0x28, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,     // 296 = 2
      0, 0, 0, 0, 0, 0,                                                           // next link, padding
      0x2C, 0x01, 0, 0, 1, 0, 0, 0, 0x2C, 0x01, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(made, template76);
  EXPECT_EQ(exif_resolution(made), dpi300);
  EXPECT_EQ(prepare_exif_for_export({}, dpi300, false), Bytes{});

  const Bytes at72 = ExifBuilder().rational_entry(282, 72, 1).rational_entry(283, 72, 1).short_entry(296, 2).build();
  // Both ratios already have room in the block, so their values are overwritten where they stand
  // and the size must not change. If the resolution already matches, the bytes stay the same.
  const Bytes in_place = prepare_exif_for_export(at72, dpi300, true);
  EXPECT_EQ(in_place.size(), at72.size());
  EXPECT_EQ(exif_resolution(in_place), dpi300);
  EXPECT_EQ(prepare_exif_for_export(at72, Resolution::dpi(72, 72), true), at72);

  // The horizontal resolution is a SHORT and the vertical one is missing, so there is no room for
  // the ratios and the directory has to be built anew. The orientation, 6, is reset on the way.
  const Bytes shorty = ExifBuilder().short_entry(274, 6).short_entry(282, 72).build();
  const Bytes rebuilt = prepare_exif_for_export(shorty, dpi300, true);
  EXPECT_EQ(exif_resolution(rebuilt), dpi300);
  EXPECT_EQ(exif_orientation(rebuilt), 1);
  const auto tags = scan_exif_resolution_tags(rebuilt);
  ASSERT_TRUE(tags.has_value());
  // Exactly 282, 283 and 296 are expected. The old SHORT entry must have been replaced, not kept
  // beside the new one.
  EXPECT_EQ(tags->tags.size(), 3U);
  for (const auto& t : tags->tags) EXPECT_NE(t.type == 3 && t.tag == 282, true);

  const Bytes thumb = ExifBuilder().rational_entry(282, 72, 1).rational_entry(283, 72, 1).next_directory().build();
  const Bytes cut = prepare_exif_for_export(thumb, Resolution{}, false);
  // The link to the next directory follows the header, the entry count and two entries of 12
  // bytes: 8 + 2 + 24 = 34. The link in the input is checked to be nonzero first, or the test
  // would pass without anything having been cut.
  const std::size_t link = 8 + 2 + 2 * 12;
  EXPECT_NE(thumb[link], 0);
  EXPECT_EQ(Bytes(cut.begin() + link, cut.begin() + link + 4), (Bytes{0, 0, 0, 0}));

  // The rebuilt block must keep the byte order it came with, since values already in it are stored
  // that way. 'M' is the first letter of a big-endian header.
  const Bytes big = prepare_exif_for_export(ExifBuilder(false).short_entry(274, 1).build(), dpi300, true);
  EXPECT_EQ(big[0], 'M');
  EXPECT_EQ(exif_resolution(big), dpi300);
  const auto big_tags = scan_exif_resolution_tags(big);
  ASSERT_TRUE(big_tags.has_value());
  EXPECT_FALSE(big_tags->little_endian);

  // A header already in the block passes through.
  EXPECT_EQ(prepare_exif_for_export(concat(std::string_view("Exif\0\0", 6), at72), Resolution{}, false),
            concat(std::string_view("Exif\0\0", 6), at72));
}

TEST(ExifExport, JpegSegmentFitsOneApp1) {
  const Bytes at72 = ExifBuilder().rational_entry(282, 72, 1).rational_entry(283, 72, 1).build();
  const auto segment = jpeg_exif_segment(at72, Resolution{});
  ASSERT_TRUE(segment.has_value());
  EXPECT_EQ(*segment, concat(std::string_view("Exif\0\0", 6), at72));
  Bytes large = at72;
  // A segment's length field reaches 65535 and covers itself (2) and the "Exif" header (6), which
  // leaves 65527 bytes for the block. At 65528 there must be no segment instead of a cut one; one
  // byte less still fits.
  large.resize(65528, 0);
  EXPECT_FALSE(jpeg_exif_segment(large, Resolution{}).has_value());
  large.resize(65527);
  EXPECT_TRUE(jpeg_exif_segment(large, Resolution{}).has_value());
  // A block that comes with its header does not get a second one.
  EXPECT_EQ(jpeg_exif_segment(concat(std::string_view("Exif\0\0", 6), at72), Resolution{}), segment);
}

// Metadata written by exiftool into a real JPEG.
TEST(JpegMetadata, WhatExiftoolWrites) {
  REQUIRE_TOOLS("convert", "exiftool");
  base_testing::TempDir dir;
  const auto jpg = dir / "rose.jpg";
  // "rose:" is a picture built into ImageMagick, 70 by 46 pixels, so no image file is needed for
  // the test.
  image_test::run("convert rose: " + image_test::q(jpg));
  image_test::run("exiftool -q -overwrite_original -JFIF:ResolutionUnit=cm -JFIF:XResolution=118 "
                  "-JFIF:YResolution=118 " + image_test::q(jpg));
  const Resolution cm = read_jpeg_metadata(image_test::read_file(jpg)).resolution;
  EXPECT_FLOAT_EQ(cm.x, 299.72F);
  EXPECT_FLOAT_EQ(cm.y, 299.72F);
  // Each exiftool call adds to the same file and leaves the earlier records in place. The changing
  // result, 299.72, then 96, then 150, therefore shows the ranking again: Exif over JFIF and XMP
  // over Exif.
  image_test::run("exiftool -q -overwrite_original -EXIF:XResolution=96 -EXIF:YResolution=96 "
                  "-EXIF:ResolutionUnit=inches " + image_test::q(jpg));
  EXPECT_EQ(read_jpeg_metadata(image_test::read_file(jpg)).resolution, Resolution::dpi(96, 96));
  image_test::run("exiftool -q -overwrite_original -XMP-tiff:XResolution=150 -XMP-tiff:YResolution=150 " +
                  image_test::q(jpg));
  EXPECT_EQ(read_jpeg_metadata(image_test::read_file(jpg)).resolution, Resolution::dpi(150, 150));
  // A 70,000-byte profile goes into two APP2 pieces, joined again on reading.
  Bytes profile(70000);
  // i * 7 alone repeats every 256 bytes. Adding i / 256 makes neighbouring blocks differ, so
  // pieces joined in the wrong order or at a wrong offset do not compare equal.
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  // These four bytes are 0x00011170 = 70000 and must agree with the size of the vector.
  profile[0] = 0;
  profile[1] = 0x01;
  profile[2] = 0x11;
  profile[3] = 0x70;  // the profile size, big-endian
  // A profile header that exiftool accepts: class, colour space and
  // connection space, and the signature.
  for (const auto& [at, field] : {std::pair<std::size_t, std::string_view>{12, "mntr"}, {16, "RGB "}, {20, "XYZ "}}) {
    std::copy_n(field.begin(), 4, profile.begin() + static_cast<std::ptrdiff_t>(at));
  }
  std::copy_n(std::string_view("acsp").begin(), 4, profile.begin() + 36);
  image_test::write_file(dir / "big.icc", profile);
  // The single quotes keep the shell from reading "<" as a redirection; exiftool itself takes "<="
  // as "load the value from this file".
  image_test::run("exiftool -q -overwrite_original '-ICC_Profile<=" + (dir / "big.icc").string() + "' " +
                  image_test::q(jpg));
  const Bytes file = image_test::read_file(jpg);
  EXPECT_EQ(read_jpeg_metadata(file).icc_profile, profile);
  // Full decoding must carry the same profile, resolution and XMP packet as reading the metadata
  // alone.
  const auto decoded = decode_image(ImageFormat::Jpeg, file, image_test::generous_limits());
  ASSERT_TRUE(decoded.has_value()) << fmt_image_error(decoded.error());
  EXPECT_EQ(decoded->icc_profile, profile);
  EXPECT_EQ(decoded->metadata.resolution, Resolution::dpi(150, 150));
  ASSERT_TRUE(decoded->metadata.xmp.has_value());
  EXPECT_NE(decoded->metadata.xmp->find("tiff:XResolution"), std::string::npos);
}

// Bytes put together from pieces, for the removal's cases.
Bytes joined(std::initializer_list<Bytes> pieces) {
  Bytes out;
  for (const Bytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Makes a single marker segment with the same length rule as jpeg_with, but without the start and
// end markers. The JPEG 2000 test uses it too, as marker segments in a codestream have the same
// form.
Bytes seg(std::uint8_t marker, const Bytes& payload) {
  const std::size_t length = payload.size() + 2;
  Bytes out = {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
               static_cast<std::uint8_t>(length)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A literal with zero bytes in the middle needs a view with an explicit length, as in the APP14
// segment below.
Bytes text(std::string_view t) { return Bytes(t.begin(), t.end()); }

TEST(PictureMetadataRemoval, JpegLosesWhatDecodingDoesNotRead) {
  const Bytes soi = {0xFF, 0xD8}, eoi = {0xFF, 0xD9};
  const Bytes icc = seg(0xE2, icc_chunk(1, 1, {1, 2, 3}));
  const Bytes adobe = seg(0xEE, text(std::string_view("Adobe\0\x64\0\0\0\0\1", 12)));
  // Filler that only has to be framed correctly: these files are walked segment by segment and
  // never decoded.
  const Bytes tables = joined({seg(0xDB, Bytes(65, 1)), seg(0xC0, {8, 0, 2, 0, 2, 1, 1, 0x11, 0}),
                               seg(0xC4, Bytes(20, 0))});
  // Entropy-coded data with a stuffed FF 00 and a restart marker in it.
  const Bytes scan =
      joined({seg(0xDA, {1, 1, 0, 0, 0x3F, 0}), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56}});
  // Everything that must survive, in file order. The expected files below are put together from
  // it, so a byte lost or moved in the copy shows up.
  const Bytes kept = joined({seg(0xE0, jfif(1, 72, 72)), icc, adobe, tables, scan});
  const Bytes clean = joined({soi, kept, eoi});
  const Bytes header = jfif(1, 72, 72);
  // An expected value of nullopt means that there is nothing to remove and no new file is made.
  // pieces counts the records taken out, a trimmed JFIF segment or a tail after the end marker
  // being one each.
  struct Case {
    const char* name;
    Bytes file;
    std::optional<Bytes> expected;
    std::uint64_t pieces;
  };
  // The nine kinds of record include APP2 and APP14 segments that are neither a profile nor a
  // colour transform, so the identifier decides and not the marker alone. The JFIF case is
  // trimmed, not dropped: its thumbnail size goes back to 0 by 0. Fill bytes before a removed
  // comment stay and then stand before the next scan.
  const Case cases[] = {
      {"nothing to take", clean, std::nullopt, 0},
      {"not a JPEG", text("GIF89a"), std::nullopt, 0},
      {"every kind of record",
       joined({soi, seg(0xE1, concat(std::string_view("Exif\0\0", 6), Bytes(12, 7))),
               seg(0xE1, xmp_segment("<x/>")), seg(0xED, photoshop_300()),
               seg(0xFE, text("secret")), seg(0xE0, text(std::string_view("JFXX\0\x10", 6))),
               seg(0xE2, text("FPXR")), seg(0xEE, text("Other")), seg(0xE3, text("Meta")),
               seg(0xEF, text("x")), kept, eoi}),
       clean, 9},
      {"a JFIF thumbnail and bytes past its fields",
       joined({soi, seg(0xE0, joined({Bytes(header.begin(), header.end() - 2), {1, 1, 9, 9, 9}})),
               icc, adobe, tables, scan, eoi}),
       clean, 1},
      {"a comment between scans, fill bytes and bytes past the end",
       joined({soi, kept, {0xFF, 0xFF}, seg(0xFE, text("secret")), scan, eoi, text("trailing")}),
       joined({soi, kept, {0xFF, 0xFF}, scan, eoi}), 2},
      {"a scan that runs to the end of the file, an FF its last byte",
       joined({soi, seg(0xFE, text("secret")), kept, {0x78, 0xFF, 0x00, 0xFF}}),
       joined({soi, kept, {0x78, 0xFF, 0x00, 0xFF}}), 1},
      {"a length that does not fit keeps the rest",
       joined({soi, seg(0xFE, text("secret")), kept, {0xFF, 0xE1, 0xFF, 0xFF, 1, 2}}),
       joined({soi, kept, {0xFF, 0xE1, 0xFF, 0xFF, 1, 2}}), 1},
  };
  for (const Case& c : cases) {
    const auto out = jpeg_without_metadata(c.file);
    // This has to stop the test on a mismatch, because expected is dereferenced further down
    // whenever there is output.
    ASSERT_EQ(out.has_value(), c.expected.has_value()) << c.name;
    // The count alone, read without writing the file anew, is the same.
    EXPECT_EQ(jpeg_metadata_pieces(c.file), c.pieces) << c.name;
    if (!out) continue;
    EXPECT_EQ(out->file, *c.expected) << c.name;
    EXPECT_EQ(out->pieces, c.pieces) << c.name;
    // What the library reads of the result is what it read of the input.
    const JpegMetadata before = read_jpeg_metadata(c.file), after = read_jpeg_metadata(out->file);
    EXPECT_EQ(after.icc_profile, before.icc_profile) << c.name;
    EXPECT_EQ(after.adobe_present, before.adobe_present) << c.name;
    EXPECT_FALSE(after.exif || after.xmp || after.photoshop_resources || !after.comments.empty() ||
                 !after.trailing.empty())
        << c.name;
  }
}

TEST(PictureMetadataRemoval, Jpeg2000LosesItsBoxesAndHeaderComments) {
  // A box starts with a four-byte big-endian size, which counts the 8 bytes of size and type, so a
  // body of 20 bytes gives 28. The upper two bytes are fixed at zero, which limits these boxes to
  // 65535 bytes. Boxes can be nested by passing one as the body.
  const auto box = [](std::string_view type, const Bytes& body) {
    const std::size_t size = body.size() + 8;
    return joined({{0, 0, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)},
                   text(type),
                   body});
  };
  const Bytes signature = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  const Bytes siz = seg(0x51, Bytes(38, 1));
  // Marker 0x64 is a comment, and its first two bytes, 0 1, say that text follows.
  const Bytes comment = seg(0x64, joined({{0, 1}, text("secret")}));
  // A tile part's own comment lies inside its counted length: it stays.
  const Bytes tile =
      joined({seg(0x90, {0, 0, 0, 0, 0, 20, 0, 1}), comment, {0xFF, 0x93, 1, 2}, {0xFF, 0xD9}});
  const Bytes soc = {0xFF, 0x4F};
  // The comment occurs twice, once in the main header and once in the tile part. Only the first is
  // absent from clean_stream.
  const Bytes stream = joined({soc, siz, comment, seg(0x52, Bytes(10, 2)), tile});
  const Bytes clean_stream = joined({soc, siz, seg(0x52, Bytes(10, 2)), tile});
  const Bytes header =
      joined({box("ftyp", text("jp2 \0\0\0\0jp2 ")), box("jp2h", box("ihdr", Bytes(14, 3)))});
  // left_as_is marks a file whose metadata was counted but not removed; its file member is then
  // expected to be empty.
  struct Case {
    const char* name;
    Bytes file;
    std::optional<Bytes> expected;
    std::uint64_t pieces;
    bool left_as_is = false;
  };
  // The five pieces are the xml, uuid, uinf and jp2i boxes and the codestream's comment, and the
  // size of the jp2c box has to shrink with its content. A box size of 0 means "to the end of the
  // file" and comes out as a real size. A fragment table points into the file by offset, so taking
  // out an earlier box would shift the data away from where it points.
  const Case cases[] = {
      {"a bare codestream", stream, clean_stream, 1},
      {"a bare codestream without comments", clean_stream, std::nullopt, 0},
      {"boxes and a codestream comment",
       joined({signature, header, box("xml ", text("<secret/>")), box("uuid", Bytes(20, 4)),
               box("uinf", Bytes(4, 5)), box("jp2c", stream), box("jp2i", text("secret"))}),
       joined({signature, header, box("jp2c", clean_stream)}), 5},
      {"a codestream box to the end of the file",
       joined(
           {signature, header, box("xml ", text("<secret/>")), {0, 0, 0, 0}, text("jp2c"), stream}),
       joined({signature, header, box("jp2c", clean_stream)}), 2},
      // Its pieces are counted, and nothing is taken out.
      {"a fragment table places data by offset",
       joined({signature, header, box("xml ", text("<secret/>")), box("ftbl", Bytes(8, 0)),
               box("jp2c", stream)}),
       Bytes{}, 2, true},
      {"a fragment table and nothing else",
       joined({signature, header, box("ftbl", Bytes(8, 0)), box("jp2c", clean_stream)}),
       std::nullopt, 0},
      {"a box longer than the file", joined({signature, header, {0, 0, 1, 0}, text("xml ")}),
       std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto out = jpx_without_metadata(c.file);
    ASSERT_EQ(out.has_value(), c.expected.has_value()) << c.name;
    if (!out) continue;
    EXPECT_EQ(out->file, *c.expected) << c.name;
    EXPECT_EQ(out->pieces, c.pieces) << c.name;
    EXPECT_EQ(out->left_as_is, c.left_as_is) << c.name;
  }
}

}  // namespace
