/*
 * Builds small FITS, DPX, Cineon and DICOM files in memory, decodes them and compares layout,
 * samples, notes and text properties, or the error text. The builders return whole files as byte
 * vectors, so a table row can vary one field or patch one byte before decoding. Refusals are
 * compared by their full display text, so rewording an error means changing its row. For FITS, DPX
 * and DICOM a further test works on files made by external tools in a temporary folder. Expected
 * 16-bit samples are in native byte order, whatever the order in the file.
 */
#include "image-codecs/convert_image.hpp"

#include "codec_test_support.hpp"

namespace {

using namespace codec_test;

// A FITS HDU: the cards (each padded to 80 columns) and END, padded to 2880
// bytes, then the data padded to 2880 bytes.
Bytes hdu(std::initializer_list<std::string_view> cards, const Bytes& data = {}) {
  Bytes b;
  for (const auto card : cards) {
    // A card is 80 columns without a line end, so its text must not be longer: resize would cut it
    // off.
    std::string c(card);
    c.resize(80, ' ');
    text(b, c);
  }
  std::string end = "END";
  end.resize(80, ' ');
  text(b, end);
  // Rounds up to a whole block: two cards and END are 240 bytes and become 2880. The header is
  // filled with spaces, the data below with zeros, and empty data adds no block.
  b.resize((b.size() + 2879) / 2880 * 2880, ' ');
  b.insert(b.end(), data.begin(), data.end());
  b.resize((b.size() + 2879) / 2880 * 2880, 0);
  return b;
}

Bytes be16s(std::initializer_list<int> values) {
  Bytes b;
  // Casting to 16 bits first gives the two's complement pattern: -1 is written as FF FF.
  for (const int v : values) be16(b, static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)));
  return b;
}

Bytes be_floats(std::initializer_list<float> values) {
  Bytes b;
  // FITS stores floats as big-endian IEEE numbers, so the bits are written as a 32-bit integer.
  for (const float v : values) be32(b, std::bit_cast<std::uint32_t>(v));
  return b;
}

TEST(Fits, HdusPlanesAndSampleTypes) {
  // NAXIS 0 primary with an IMAGE extension: the extension decodes, the
  // primary's cards come first in the text properties.
  const Bytes ext = join(hdu({"SIMPLE  =                    T", "NAXIS   =                    0", "OBJECT  = 'rose'"}),
                         hdu({"XTENSION= 'IMAGE   '", "BITPIX  =                    8", "NAXIS   =                    2",
                              "NAXIS1  =                    2", "NAXIS2  =                    2", "TELESCOP= 'big'"},
                             {1, 2, 3, 4}));
  auto image = decode(ImageFormat::Fits, ext);
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(pixels(*image), (Bytes{3, 4, 1, 2}));  // the first stored row is the bottom row
  // The size is asserted first because the next lines index the list.
  ASSERT_GE(image->metadata.text_properties.size(), 2U);
  EXPECT_EQ(image->metadata.text_properties[0], (std::pair<std::string, std::string>{"OBJECT", "rose"}));
  EXPECT_EQ(image->metadata.text_properties[1], (std::pair<std::string, std::string>{"TELESCOP", "big"}));

  // One accepted file and what it decodes to. Empty `samples` means that the pixels are not
  // compared, as for the row whose result is floats.
  struct Case {
    const char* name;
    Bytes file;
    L layout;
    S type;
    Bytes samples;
    std::vector<FidelityNote> notes;
  };
  const std::string simple = "SIMPLE  =                    T";
  // A third axis of 3 gives RGB; other plane counts give the first plane and a note with its
  // number and the total, so 3 x 2 planes are 1 of 6. The stored value plus BZERO is the sample:
  // -32768 + 32768 = 0, 100 + 32768 = 32868, and with BZERO -128 the 200 becomes 72. That last
  // result is 16-bit although the file has 8. BSCALE 1.0D0 uses the Fortran exponent letter, and
  // BLANK is written as a float, so both spellings must parse.
  const Case cases[] = {
      {"three planes are RGB",
       hdu({simple, "BITPIX  =                    8", "NAXIS   =                    3", "NAXIS1  =                    1",
            "NAXIS2  =                    1", "NAXIS3  =                    3"},
           {10, 20, 30}),
       L::Rgb, S::U8, {10, 20, 30}, {}},
      {"four planes: the first, and a note",
       hdu({simple, "BITPIX  =                    8", "NAXIS   =                    3", "NAXIS1  =                    1",
            "NAXIS2  =                    1", "NAXIS3  =                    4"},
           {10, 20, 30, 40}),
       L::Gray, S::U8, {10}, {FidelityNote{FidelityNoteKind::OneImageOnly, ImageFormat::Fits, {1, 4, 0, 0}}}},
      {"3 x 2 planes: gray, six planes",
       hdu({simple, "BITPIX  =                    8", "NAXIS   =                    4", "NAXIS1  =                    1",
            "NAXIS2  =                    1", "NAXIS3  =                    3", "NAXIS4  =                    2"},
           {1, 2, 3, 4, 5, 6}),
       L::Gray, S::U8, {1}, {FidelityNote{FidelityNoteKind::OneImageOnly, ImageFormat::Fits, {1, 6, 0, 0}}}},
      {"BZERO 32768 gives 16-bit",
       hdu({simple, "BITPIX  =                   16", "NAXIS   =                    2", "NAXIS1  =                    2",
            "NAXIS2  =                    1", "BZERO   =                32768", "BSCALE  =                1.0D0"},
           be16s({-32768, 100})),
       L::Gray, S::U16, u16_bytes({0, 32868}), {}},
      {"a negative sample gives floats",
       hdu({simple, "BITPIX  =                   16", "NAXIS   =                    2", "NAXIS1  =                    2",
            "NAXIS2  =                    1"},
           be16s({-1, 1})),
       L::Gray, S::F32, {}, {}},
      {"BITPIX 8 with BZERO -128 and no negative value",
       hdu({simple, "BITPIX  =                    8", "NAXIS   =                    2", "NAXIS1  =                    2",
            "NAXIS2  =                    1", "BZERO   =                 -128"},
           {200, 255}),
       L::Gray, S::U16, u16_bytes({72, 127}), {}},
      {"BLANK becomes 0",
       hdu({simple, "BITPIX  =                   16", "NAXIS   =                    2", "NAXIS1  =                    2",
            "NAXIS2  =                    1", "BZERO   =                32768", "BLANK   =            -3.2768E4"},
           be16s({-32768, 5})),
       L::Gray, S::U16, u16_bytes({0, 32773}), {}},
      {"ROWORDER top-down keeps the rows",
       hdu({simple, "BITPIX  =                    8", "NAXIS   =                    2", "NAXIS1  =                    1",
            "NAXIS2  =                    2", "ROWORDER= 'top-down'"},
           {1, 2}),
       L::Gray, S::U8, {1, 2}, {}},
  };
  for (const Case& c : cases) {
    image = decode(ImageFormat::Fits, c.file);
    ASSERT_TRUE(image) << c.name << ": " << outcome(image);
    EXPECT_EQ(image->layout(), c.layout) << c.name;
    EXPECT_EQ(image->sample_type(), c.type) << c.name;
    if (!c.samples.empty()) {
      EXPECT_EQ(pixels(*image), c.samples) << c.name;
    }
    EXPECT_EQ(image->notes, c.notes) << c.name;
  }
  // Float data: the divisor follows the largest value; NaN is 0.
  const struct {
    // With a largest value of 1.0 the data is kept, with 40000 it is divided by 65535, and with
    // 100000 by that value itself, which gives 1.0 and 0.5.
    std::initializer_list<float> stored;
    std::vector<float> decoded;
  } float_cases[] = {{{0.5F, 1.0F}, {0.5F, 1.0F}},
                     {{40000.0F, 0.0F}, {40000.0F / 65535.0F, 0.0F}},
                     {{100000.0F, 50000.0F}, {1.0F, 0.5F}},
                     {{std::nanf(""), 1.0F}, {0.0F, 1.0F}}};
  for (const auto& f : float_cases) {
    image = decode(ImageFormat::Fits, hdu({simple, "BITPIX  =                  -32", "NAXIS   =                    2",
                                           "NAXIS1  =                    2", "NAXIS2  =                    1"},
                                          be_floats(f.stored)));
    ASSERT_TRUE(image) << outcome(image);
    // The floats are compared exactly, so the decoder has to arrive at the same rounding as the
    // divisions in the table.
    EXPECT_EQ(floats(*image), f.decoded);
  }
}

TEST(Fits, CardsAndRefusals) {
  const std::string simple = "SIMPLE  =                    T";
  // A long string over CONTINUE cards is one value without its "&"s; COMMENT
  // and HISTORY keep their text; structural cards are left out.
  const Bytes cards = hdu({simple, "BITPIX  =                    8", "NAXIS   =                    2",
                           "NAXIS1  =                    1", "NAXIS2  =                    1", "LONG    = 'one &'",
                           "CONTINUE  'two &'", "CONTINUE  'three'", "COMMENT   a remark", "HIERARCH ESO DET = 'chip' / why",
                           "        blank keyword text"},
                          {7});
  const auto image = decode(ImageFormat::Fits, cards);
  ASSERT_TRUE(image) << outcome(image);
  using P = std::pair<std::string, std::string>;
  // The order is that of the cards. HIERARCH gives the words before '=' as the name, the remark
  // behind the slash is dropped, and text under a blank keyword is listed as COMMENT.
  EXPECT_EQ(image->metadata.text_properties,
            (std::vector<P>{{"LONG", "one two three"}, {"COMMENT", "a remark"}, {"ESO DET", "chip"}, {"COMMENT", "blank keyword text"}}));
  const struct {
    // Each row has one reason to fail. The two table files differ just in ZIMAGE, which turns
    // "holds no image" into the advice to unpack the file. The truncated one announces 2000
    // samples of 16 bits, so 4000 bytes, and has no data at all.
    const char* name;
    Bytes file;
    std::string outcome;
  } rows[] = {
      {"no END", Bytes(2880, ' '), "Fits: malformed data: header ends before END"},
      {"no SIMPLE", hdu({"NAXIS   =                    0"}), "Fits: malformed data: missing SIMPLE"},
      {"tables only", join(hdu({simple, "NAXIS   =                    0"}),
                           hdu({"XTENSION= 'BINTABLE'", "BITPIX  =                    8", "NAXIS   =                    2",
                                "NAXIS1  =                    1", "NAXIS2  =                    1"}, {0})),
       "Fits: malformed data: the file holds no image"},
      {"a tile-compressed image", join(hdu({simple, "NAXIS   =                    0"}),
                                       hdu({"XTENSION= 'BINTABLE'", "BITPIX  =                    8", "NAXIS   =                    2",
                                            "NAXIS1  =                    1", "NAXIS2  =                    1", "ZIMAGE  =                    T"}, {0})),
       "Fits: tile-compressed FITS (fpack) is not supported; decompress it with funpack first"},
      {"BITPIX 12", hdu({simple, "BITPIX  =                   12", "NAXIS   =                    2", "NAXIS1  =                    1",
                         "NAXIS2  =                    1"}), "Fits: malformed data: invalid BITPIX 12"},
      {"truncated data", hdu({simple, "BITPIX  =                   16", "NAXIS   =                    2",
                              "NAXIS1  =                 2000", "NAXIS2  =                    1"}),
       "Fits: malformed data: truncated data"},
      {"a missing axis", hdu({simple, "BITPIX  =                    8", "NAXIS   =                    2", "NAXIS1  =                    1"}),
       "Fits: malformed data: missing or negative NAXIS2"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(decode(ImageFormat::Fits, r.file)), r.outcome) << r.name;
}

TEST(Fits, AgreesWithFitstopnm) {
  REQUIRE_TOOLS("convert", "pnmtofits", "fitstopnm", "pamflip");
  base_testing::TempDir dir;
  const auto rose = dir.path() / "rose.ppm";
  run(fmt::format("convert rose: {}", q(rose)));
  // The tool's messages are thrown away so that they can't mix with the file on standard output.
  const Bytes fits = run(fmt::format("pnmtofits {} 2>/dev/null", q(rose)));
  const auto image = decode(ImageFormat::Fits, fits);
  ASSERT_TRUE(image) << outcome(image);
  // Netpbm's pair writes and reads the top row first; FITS puts the first
  // stored row at the bottom, as we read it, so the reference is flipped.
  const auto reference = image_test::parse_netpbm(
      run(fmt::format("pnmtofits {} 2>/dev/null | fitstopnm 2>/dev/null | pamflip -tb", q(rose))));
  ASSERT_TRUE(reference);
  EXPECT_EQ(image->layout(), L::Rgb);
  EXPECT_EQ(pixels(*image), reference->raster);
}

// A DPX header of 2048 bytes in the given byte order, element 1 filled in.
Bytes dpx(bool big, std::uint32_t w, std::uint32_t h, std::uint8_t descriptor, std::uint8_t bits, std::uint16_t packing,
          const Bytes& data, std::uint16_t orientation = 0) {
  // Bytes that are not set stay zero. The pixel data is joined right behind the header, at the
  // offset 2048 that is written into it.
  Bytes b(2048, 0);
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    // The high byte goes first in a big-endian file and second in a little-endian one.
    b[at + (big ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
    b[at + (big ? 1 : 0)] = static_cast<std::uint8_t>(v);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    // The two halves swap places as well, so a little-endian 32-bit field is fully reversed and
    // not just swapped in pairs.
    put16(at + (big ? 0 : 2), v >> 16);
    put16(at + (big ? 2 : 0), v & 0xFFFF);
  };
  // The magic itself tells the reader the byte order: its letters are reversed in a little-endian
  // file.
  std::memcpy(b.data(), big ? "SDPX" : "XPDS", 4);
  put32(4, 2048);
  put16(768, orientation);
  put16(770, 1);
  put32(772, w);
  put32(776, h);
  b[800] = descriptor;
  // The transfer and colorimetric codes are both set to 255 here; the metadata test below replaces
  // the first one.
  b[801] = 255;
  b[802] = 255;
  b[803] = bits;
  put16(804, packing);
  put32(808, 0);
  return join(b, data);
}

TEST(Dpx, PackingsByteOrdersAndMetadata) {
  // Four 10-bit RGB pixels (12 samples, 0..11 x 93) in packing 1 (filled)
  // and packing 0 (one bit stream), big- and little-endian.
  std::vector<std::uint32_t> values;
  // The step of 93 covers the whole 10-bit range, as 11 * 93 = 1023.
  for (std::uint32_t i = 0; i < 12; ++i) values.push_back(i * 93);
  auto filled = [&](bool big) {
    Bytes d;
    for (std::size_t w = 0; w < 4; ++w) {
      // Three samples fill the upper 30 bits of a word and the two lowest bits stay empty.
      const std::uint32_t word = values[3 * w] << 22 | values[3 * w + 1] << 12 | values[3 * w + 2] << 2;
      big ? be32(d, word) : le32(d, word);
    }
    return d;
  };
  // Twelve samples of 10 bits are 120 bits, which fit in four 32-bit words with 8 bits left over.
  Bytes stream_bits(16, 0);
  for (std::size_t k = 0; k < 12; ++k) {
    for (int bit = 0; bit < 10; ++bit) {
      if ((values[k] >> (9 - bit) & 1) == 0) continue;
      const std::size_t at = k * 10 + static_cast<std::size_t>(bit);
      // Samples run from the top bit of each word downwards. The bytes of a word are laid in
      // little-endian order here: stream bit 0 is the 0x80 bit of byte 3. Loading that as a native
      // word on a little-endian machine gives 0x80000000, which be32 below then writes as 80 00 00
      // 00.
      stream_bits[at / 32 * 4 + (3 - at % 32 / 8)] |= static_cast<std::uint8_t>(0x80 >> (at % 8));
    }
  }
  Bytes expected;
  for (const std::uint32_t v : values) {
    // This is v * 65535 / 1023 rounded to the nearest integer, with both sides doubled so that the
    // half is whole: 93 gives 5958. The cap at 65535 guards the conversion to 16 bits.
    const auto s = static_cast<std::uint16_t>(std::min<std::uint32_t>((1023 + v * 131070) / 2046, 65535));
    const Bytes two = u16_bytes({s});
    expected.insert(expected.end(), two.begin(), two.end());
  }
  Bytes stream_be;
  for (std::size_t w = 0; w < 4; ++w) {
    std::uint32_t word;
    std::memcpy(&word, stream_bits.data() + 4 * w, 4);
    be32(stream_be, word);
  }
  // All three files hold the same samples, so they share one expected result.
  for (const auto& [name, file] : std::initializer_list<std::pair<const char*, Bytes>>{
           {"packing 1, big-endian", dpx(true, 4, 1, 50, 10, 1, filled(true))},
           {"packing 1, little-endian", dpx(false, 4, 1, 50, 10, 1, filled(false))},
           {"packing 0", dpx(true, 4, 1, 50, 10, 0, stream_be)}}) {
    const auto image = decode(ImageFormat::Dpx, file);
    ASSERT_TRUE(image) << name << ": " << outcome(image);
    EXPECT_EQ(pixels(*image), expected) << name;
  }
  // 8-bit rows: word-aligned when the file is long enough, tight otherwise.
  const Bytes aligned = dpx(true, 3, 2, 50, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0});
  const Bytes tight = dpx(true, 3, 2, 50, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  // Three RGB pixels are 9 bytes. The aligned file pads each row to 12, 24 in all, while the tight
  // one has 18, and both must give the same pixels without the padding.
  for (const Bytes* f : {&aligned, &tight}) {
    const auto image = decode(ImageFormat::Dpx, *f);
    ASSERT_TRUE(image) << outcome(image);
    EXPECT_EQ(pixels(*image), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  }
  // Orientation code 4 turns the image by the dispatcher's tail (Exif 5).
  const auto turned = decode(ImageFormat::Dpx, dpx(true, 2, 1, 6, 8, 0, {1, 2, 0, 0}, 4));
  ASSERT_TRUE(turned) << outcome(turned);
  // The stored image is 2 x 1; after the turn it is one pixel wide, with the samples one above the
  // other.
  EXPECT_EQ(turned->width(), 1U);
  EXPECT_EQ(pixels(*turned), (Bytes{1, 2}));
  // Header text, codes, frame fields and a hexadecimal time code.
  Bytes meta = dpx(true, 1, 1, 6, 8, 0, {9, 0, 0, 0});
  // The literal is split because "\x01era" would take the 'e' as a further hex digit. Of these 9
  // bytes the control character and the outer spaces must vanish, which leaves "camera".
  std::memcpy(meta.data() + 160, " cam\x01" "era ", 9);
  meta[801] = 2;
  meta[28] = 1;
  // Four bytes of 0xFF must count as not set: the list expected below has no property for them.
  std::fill(meta.begin() + 1712, meta.begin() + 1716, 0xFF);
  const std::uint32_t rate = std::bit_cast<std::uint32_t>(24.0F);
  // The file is big-endian, so the top byte of the float goes first.
  for (int i = 0; i < 4; ++i) meta[1724 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(rate >> (24 - 8 * i));
  // This is the top byte of a 32-bit field, hence 0x1a000000 in the text; time codes are shown in
  // hexadecimal because their digits are packed four bits each.
  meta[1920] = 0x1A;
  const auto image = decode(ImageFormat::Dpx, meta);
  ASSERT_TRUE(image) << outcome(image);
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(image->metadata.text_properties,
            (std::vector<P>{{"DPX:Creator", "camera"}, {"DPX:Transfer", "2"}, {"DPX:FrameRate", "24"}, {"DPX:TimeCode", "0x1a000000"}}));
  // The note carries the two code bytes at 801 and 802, of which the first was changed to 2 above.
  EXPECT_EQ(image->notes, (std::vector<FidelityNote>{FidelityNote{FidelityNoteKind::CodeNotApplied, ImageFormat::Dpx, {2, 255, 0, 0}}}));

  const struct {
    // The files are valid up to the one thing the row names. Byte 783 is the low byte of the
    // big-endian data sign. The 4 x 4 RGB image at 16 bits needs 96 bytes and gets 2. The two
    // short files end before a field the reader needs, and the text names that field.
    const char* name;
    Bytes file;
    std::string outcome;
  } rows[] = {
      {"12-bit packing 2", dpx(true, 1, 1, 6, 12, 2, {0, 0, 0, 0}), "Dpx: packing 2 is not supported at 12 bits"},
      {"signed samples", [] { Bytes b = dpx(true, 1, 1, 6, 8, 0, {0, 0, 0, 0}); b[783] = 1; return b; }(),
       "Dpx: data sign 1 (signed samples) is not supported"},
      {"descriptor 100", dpx(true, 1, 1, 100, 8, 0, {}), "Dpx: descriptor 100 is not supported (only 6 luma, 50 RGB and 51 RGBA)"},
      {"short data", dpx(true, 4, 4, 50, 16, 0, {1, 2}), "Dpx: malformed data: truncated image data"},
      {"a short header", Bytes{'S', 'D', 'P', 'X', 0, 0, 8, 0, 1}, "Dpx: malformed data: the header ends before the orientation"},
      {"Cineon at 8 bits", [] { Bytes b(208, 0); b[0] = 0x80; b[1] = 0x2A; b[2] = 0x5F; b[3] = 0xD7; b[193] = 1; b[198] = 8; return b; }(),
       "Dpx: 8-bit samples (Cineon frames are 10-bit)"},
      {"a 16-byte Cineon file", Bytes{0x80, 0x2A, 0x5F, 0xD7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "Dpx: malformed data: the header ends before the channel count"},
  };
  for (const auto& r : rows) {
    // The first byte picks the format: Cineon files start with 0x80 here, and the DPX rows are all
    // big-endian and start with 'S'.
    const ImageFormat f = r.file[0] == 0x80 ? ImageFormat::Cineon : ImageFormat::Dpx;
    EXPECT_EQ(outcome(decode(f, r.file)), r.outcome) << r.name;
  }
  // Cineon: 10-bit samples at shifts 22, 12, 2, scaled to 16 bits.
  Bytes cin(208, 0);
  cin[0] = 0x80;
  cin[1] = 0x2A;
  cin[2] = 0x5F;
  cin[3] = 0xD7;
  // The header fields are big-endian, so setting the lowest byte is enough: data offset 208, then
  // three channels of 10 bits, and one pixel by one line.
  cin[7] = 208;
  cin[193] = 3;
  cin[198] = 10;
  cin[203] = 1;
  cin[207] = 1;
  be32(cin, 0U << 22 | 1U << 12 | 512U << 2);
  // A second word follows although the image has a single pixel; its 1023 must not show up in the
  // result.
  be32(cin, 1023U << 22);
  const auto cineon = decode(ImageFormat::Cineon, cin);
  ASSERT_TRUE(cineon) << outcome(cineon);
  // Scaling by 65535 / 1023 takes 1 to 64 and 512 to 32800, both rounded to the nearest.
  EXPECT_EQ(pixels(*cineon), u16_bytes({0, 64, 32800}));
}

TEST(Dpx, ImageMagickFramesDecodeToTheSource) {
  REQUIRE_TOOLS("convert");
  base_testing::TempDir dir;
  const auto rose = dir.path() / "rose.ppm";
  run(fmt::format("convert rose: {}", q(rose)));
  const auto source = image_test::parse_netpbm(image_test::read_file(rose));
  ASSERT_TRUE(source);
  // These depths cover plain bytes, packed 10-bit words and 16-bit samples.
  for (const int depth : {8, 10, 16}) {
    const Bytes file = run(fmt::format("convert {} -depth {} DPX:-", q(rose), depth));
    const auto image = decode(ImageFormat::Dpx, file);
    ASSERT_TRUE(image) << depth << ": " << outcome(image);
    // All depths are brought to 8-bit RGB, the form of the source raster, so one comparison serves
    // them all.
    const DecodedImage eight = convert_image(*image, L::Rgb, S::U8);
    // ImageMagick does not read its own DPX back exactly; the source within
    // the step of 10 bits (one 8-bit level) is the check.
    EXPECT_LE(max_difference(pixels(eight), source->raster), 1) << depth;
  }
}

// A DICOM file: preamble, DICM, a meta group with the transfer syntax
// (explicit VR little-endian), then `data`.
Bytes dicom(std::string_view syntax, const Bytes& data) {
  Bytes b(128, 0);
  text(b, "DICM");
  // An empty syntax leaves out the meta group, so the reader finds the data elements right after
  // DICM.
  if (!syntax.empty()) {
    std::string uid(syntax);
    // Values in DICOM have an even length, and a UID is padded with a zero byte, unlike text,
    // which gets a space.
    if (uid.size() % 2 == 1) uid.push_back('\0');
    // Element (0002,0010) is the transfer syntax. It is written as explicit little-endian even
    // when the data after it is big-endian, because the meta group has a fixed encoding.
    le16(b, 0x0002);
    le16(b, 0x0010);
    text(b, "UI");
    le16(b, static_cast<std::uint32_t>(uid.size()));
    text(b, uid);
  }
  return join(b, data);
}

// An element in explicit or implicit VR, in either byte order.
void element(Bytes& b, bool explicit_vr, bool big, std::uint16_t group, std::uint16_t elem, std::string_view vr,
             const Bytes& value) {
  auto put16 = [&](std::uint32_t v) { big ? be16(b, v) : le16(b, v); };
  auto put32 = [&](std::uint32_t v) { big ? be32(b, v) : le32(b, v); };
  put16(group);
  put16(elem);
  // Implicit VR has no type letters and a 32-bit length. In explicit VR the types OW, OB and SQ
  // take two reserved bytes and then a 32-bit length, and the other types used here a 16-bit
  // length. A wrong form here would shift all elements that follow.
  if (!explicit_vr) {
    put32(static_cast<std::uint32_t>(value.size()));
  } else if (vr == "OW" || vr == "OB" || vr == "SQ") {
    text(b, vr);
    b.insert(b.end(), {0, 0});
    put32(static_cast<std::uint32_t>(value.size()));
  } else {
    text(b, vr);
    put16(static_cast<std::uint32_t>(value.size()));
  }
  b.insert(b.end(), value.begin(), value.end());
}

Bytes us(std::uint16_t v, bool big) {
  Bytes b;
  big ? be16(b, v) : le16(b, v);
  return b;
}

// Writes the elements that describe an image, in ascending tag order as the standard asks, with
// the pixel data last. The numbers are not checked against each other, so that the refusal rows
// can pass values that do not fit.
Bytes image_elements(bool explicit_vr, bool big, std::uint16_t rows, std::uint16_t cols, std::uint16_t samples,
                     std::uint16_t allocated, std::uint16_t stored, std::uint16_t high, std::uint16_t representation,
                     std::string_view photometric, const Bytes& pixel_data, std::uint16_t planar = 0) {
  Bytes b;
  element(b, explicit_vr, big, 0x0028, 0x0002, "US", us(samples, big));
  std::string p(photometric);
  // An odd length is made even with a space: "RGB" is stored as four characters, which the reader
  // has to trim again.
  if (p.size() % 2 == 1) p.push_back(' ');
  element(b, explicit_vr, big, 0x0028, 0x0004, "CS", Bytes(p.begin(), p.end()));
  element(b, explicit_vr, big, 0x0028, 0x0006, "US", us(planar, big));
  element(b, explicit_vr, big, 0x0028, 0x0010, "US", us(rows, big));
  element(b, explicit_vr, big, 0x0028, 0x0011, "US", us(cols, big));
  element(b, explicit_vr, big, 0x0028, 0x0100, "US", us(allocated, big));
  element(b, explicit_vr, big, 0x0028, 0x0101, "US", us(stored, big));
  element(b, explicit_vr, big, 0x0028, 0x0102, "US", us(high, big));
  element(b, explicit_vr, big, 0x0028, 0x0103, "US", us(representation, big));
  // Samples of 16 bits go out as OW and others as OB. The bytes must already be in the file's byte
  // order, which samples16 sees to.
  element(b, explicit_vr, big, 0x7FE0, 0x0010, allocated == 16 ? "OW" : "OB", pixel_data);
  return b;
}

Bytes samples16(std::initializer_list<int> values, bool big) {
  Bytes b;
  // Negative values wrap to their two's complement pattern, so -32768 is stored as 0x8000.
  for (const int v : values) big ? be16(b, static_cast<std::uint16_t>(v)) : le16(b, static_cast<std::uint16_t>(v));
  return b;
}

TEST(Dicom, SyntaxesSamplesAndRefusals) {
  const struct {
    // Samples are scaled to the full 16 bits: 4095, the largest of 12 bits, gives 65535. With
    // HighBit 15 and 12 stored bits, 0xFFF0 is first shifted down by 4 to 4095. Signed samples are
    // moved up by 32768, and MONOCHROME1 is then inverted, so that 0 gives 65535 - 32768 = 32767.
    // Planar RGB stores 1 2, 3 4, 5 6 by colour and comes out interleaved. In YBR_FULL a chroma of
    // 128 is neutral, which leaves gray 100.
    const char* name;
    Bytes file;
    L layout;
    Bytes samples;
  } cases[] = {
      {"no meta group: implicit little-endian",
       dicom("", image_elements(false, false, 1, 2, 1, 16, 12, 11, 0, "MONOCHROME2", samples16({4095, 0}, false))),
       L::Gray, u16_bytes({65535, 0})},
      {"explicit big-endian",
       dicom("1.2.840.10008.1.2.2", image_elements(true, true, 1, 2, 1, 16, 12, 11, 0, "MONOCHROME2", samples16({4095, 0}, true))),
       L::Gray, u16_bytes({65535, 0})},
      {"12 bits in the top of 16",
       dicom("1.2.840.10008.1.2.1", image_elements(true, false, 1, 1, 1, 16, 12, 15, 0, "MONOCHROME2", samples16({0xFFF0}, false))),
       L::Gray, u16_bytes({65535})},
      {"signed samples",
       dicom("1.2.840.10008.1.2.1", image_elements(true, false, 1, 3, 1, 16, 16, 15, 1, "MONOCHROME2", samples16({-32768, 0, 32767}, false))),
       L::Gray, u16_bytes({0, 32768, 65535})},
      {"MONOCHROME1 inverts",
       dicom("1.2.840.10008.1.2.1", image_elements(true, false, 1, 3, 1, 16, 16, 15, 1, "MONOCHROME1", samples16({-32768, 0, 32767}, false))),
       L::Gray, u16_bytes({65535, 32767, 0})},
      {"planar RGB",
       dicom("1.2.840.10008.1.2.1", image_elements(true, false, 1, 2, 3, 8, 8, 7, 0, "RGB", {1, 2, 3, 4, 5, 6}, 1)),
       L::Rgb, {1, 3, 5, 2, 4, 6}},
      {"YBR_FULL",
       dicom("1.2.840.10008.1.2.1", image_elements(true, false, 1, 1, 3, 8, 8, 7, 0, "YBR_FULL", {100, 128, 128})),
       L::Rgb, {100, 100, 100}},
  };
  for (const auto& c : cases) {
    const auto image = decode(ImageFormat::Dicom, c.file);
    ASSERT_TRUE(image) << c.name << ": " << outcome(image);
    EXPECT_EQ(image->layout(), c.layout) << c.name;
    EXPECT_EQ(pixels(*image), c.samples) << c.name;
  }
  // An undefined-length sequence before the pixels is skipped; its nested
  // Rows does not enter the index.
  Bytes seq;
  le16(seq, 0x0008);
  le16(seq, 0x1115);
  text(seq, "SQ");
  seq.insert(seq.end(), {0, 0});
  // The length 0xFFFFFFFF means undefined: the sequence runs until its delimiter, so the reader
  // has to walk through the content and can't jump over it.
  le32(seq, 0xFFFFFFFF);
  // An item starts here, again with undefined length, so the nesting has two levels to close.
  le16(seq, 0xFFFE);
  le16(seq, 0xE000);
  le32(seq, 0xFFFFFFFF);
  // This Rows value of 99 differs from the real one, so the height check below would notice if it
  // leaked out of the sequence.
  element(seq, true, false, 0x0028, 0x0010, "US", us(99, false));
  // The item is closed first (FFFE,E00D) and then the sequence (FFFE,E0DD), both with length zero.
  le16(seq, 0xFFFE);
  le16(seq, 0xE00D);
  le32(seq, 0);
  le16(seq, 0xFFFE);
  le16(seq, 0xE0DD);
  le32(seq, 0);
  const auto nested = decode(ImageFormat::Dicom,
                             dicom("1.2.840.10008.1.2.1", join(seq, image_elements(true, false, 1, 1, 1, 8, 8, 7, 0, "MONOCHROME2", {7}))));
  ASSERT_TRUE(nested) << outcome(nested);
  EXPECT_EQ(nested->height(), 1U);
  EXPECT_EQ(pixels(*nested), Bytes{7});

  const struct {
    // The JPEG row has no image elements at all, so the transfer syntax must be judged before they
    // are looked for. The file without magic is 140 bytes long, enough to reach the place where
    // DICM should stand. The 2 x 2 image needs 4 bytes and has 1. HighBit 8 is just outside the
    // bits 0 to 7 of an 8-bit sample.
    const char* name;
    Bytes file;
    std::string outcome;
  } rows[] = {
      {"JPEG baseline", dicom("1.2.840.10008.1.2.4.50", {}), "Dicom: transfer syntax 1.2.840.10008.1.2.4.50 (only uncompressed is read)"},
      {"no magic", Bytes(140, 0), "Dicom: malformed data: not a DICOM file (no DICM magic)"},
      {"short pixel data", dicom("1.2.840.10008.1.2.1", image_elements(true, false, 2, 2, 1, 8, 8, 7, 0, "MONOCHROME2", {1})),
       "Dicom: malformed data: pixel data is truncated"},
      {"PALETTE COLOR", dicom("1.2.840.10008.1.2.1", image_elements(true, false, 1, 1, 1, 8, 8, 7, 0, "PALETTE COLOR", {1})),
       "Dicom: photometric interpretation PALETTE COLOR"},
      {"RGB with one sample", dicom("1.2.840.10008.1.2.1", image_elements(true, false, 1, 1, 1, 8, 8, 7, 0, "RGB", {1})),
       "Dicom: 1 samples per pixel with RGB"},
      {"12-bit allocation", dicom("1.2.840.10008.1.2.1", image_elements(true, false, 1, 1, 1, 12, 12, 11, 0, "MONOCHROME2", {1, 2})),
       "Dicom: 12-bit allocated / 12-bit stored samples"},
      {"HighBit outside", dicom("1.2.840.10008.1.2.1", image_elements(true, false, 1, 1, 1, 8, 8, 8, 0, "MONOCHROME2", {1})),
       "Dicom: malformed data: HighBit is outside the allocated bits"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(decode(ImageFormat::Dicom, r.file)), r.outcome) << r.name;
}

TEST(Dicom, AgreesWithDcmtk) {
  REQUIRE_TOOLS("convert", "img2dcm", "dcmconv", "dcm2pnm", "cjpeg");
  base_testing::TempDir dir;
  const auto bmp = dir.path() / "rose.bmp";
  run(fmt::format("convert rose: BMP3:{}", q(bmp)));
  const auto base = dir.path() / "rose.dcm";
  run(fmt::format("img2dcm -i BMP {} {}", q(bmp), q(base)));
  // The options write the same image as explicit little-endian, explicit big-endian and implicit
  // little-endian, the three uncompressed encodings the tables above use.
  for (const char* option : {"+te", "+tb", "+ti"}) {
    const auto file = dir.path() / fmt::format("rose{}.dcm", option);
    run(fmt::format("dcmconv {} {} {}", option, q(base), q(file)));
    const auto image = decode(ImageFormat::Dicom, image_test::read_file(file));
    ASSERT_TRUE(image) << option << ": " << outcome(image);
    const auto pnm = dir.path() / fmt::format("rose{}.pnm", option);
    run(fmt::format("dcm2pnm {} {}", q(file), q(pnm)));
    // dcm2pnm serves as the independent reader: its raster has to match the decoded samples byte
    // for byte.
    const auto reference = image_test::parse_netpbm(image_test::read_file(pnm));
    ASSERT_TRUE(reference) << option;
    EXPECT_EQ(pixels(*image), reference->raster) << option;
  }
  const auto jpeg = dir.path() / "rose.jpg";
  run(fmt::format("convert rose: {}", q(jpeg)));
  const auto compressed = dir.path() / "rose-jpeg.dcm";
  // Given a JPEG, img2dcm keeps the compressed stream, so the result carries the JPEG baseline
  // syntax, which the decoder refuses.
  run(fmt::format("img2dcm {} {}", q(jpeg), q(compressed)));
  const auto refused = decode(ImageFormat::Dicom, image_test::read_file(compressed));
  ASSERT_FALSE(refused);
  EXPECT_EQ(fmt_image_error(refused.error()), "Dicom: transfer syntax 1.2.840.10008.1.2.4.50 (only uncompressed is read)");
}

}  // namespace
