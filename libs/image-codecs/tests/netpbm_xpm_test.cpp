/*
 * Feeds Netpbm and XPM files, mostly written out as strings, to the decoder and compares the
 * samples or the exact refusal text. Tables of Row go through check_rows, which decodes each file
 * and looks at the samples, layout and sample type only if decoding was meant to succeed. Two
 * further tests run the netpbm tools on ImageMagick's rose picture and hold the decoder's result
 * against what those tools read from the same data. The XPM colour table and the colour parser are
 * also tested directly, without an image.
 */
#include "codecs/xpm/xpm_colours.hpp"
#include "image-codecs/convert_image.hpp"

#include "codec_test_support.hpp"

namespace {

using namespace codec_test;

// One file and its expected result. For a refusal, samples, layout and type are not looked at, so
// such rows leave them at their defaults. The file is a std::string because a raster may hold
// arbitrary bytes.
struct Row {
  const char* name;
  std::string file;
  std::string outcome;  // "ok" or the display text
  Bytes samples = {};
  L layout = L::Gray;
  S type = S::U8;
};

void check_rows(ImageFormat format, std::span<const Row> rows) {
  for (const Row& r : rows) {
    const auto image = decode(format, image_test::bytes_of(r.file));
    EXPECT_EQ(outcome(image), r.outcome) << r.name;
    // Both conditions are needed: without an image there is nothing to dereference, and the
    // mismatch has already been reported by the line above. A failing row does not stop the rows
    // after it.
    if (image && r.outcome == "ok") {
      EXPECT_EQ(pixels(*image), r.samples) << r.name;
      EXPECT_EQ(image->layout(), r.layout) << r.name;
      EXPECT_EQ(image->sample_type(), r.type) << r.name;
    }
  }
}

// Writes the highest byte first whatever the machine's own order: 0.25 has the bits 0x3E800000 and
// gives 3E 80 00 00. Used for PFM files with a positive scale.
std::string floats_be(std::initializer_list<float> v) {
  std::string s;
  for (const float f : v) {
    const auto bits = std::bit_cast<std::uint32_t>(f);
    for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>(bits >> (8 * k)));
  }
  return s;
}

// The reverse order of floats_be: 1.5 has the bits 0x3FC00000 and gives 00 00 C0 3F. A negative
// PFM scale announces this order.
std::string floats_le(std::initializer_list<float> v) {
  std::string s;
  for (const float f : v) {
    const auto bits = std::bit_cast<std::uint32_t>(f);
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>(bits >> (8 * k)));
  }
  return s;
}

// Copies the floats in the machine's own byte order, the form in which decoded samples are
// compared. Unlike the two functions above, this describes the expected result and not a file.
Bytes float_samples(std::initializer_list<float> v) {
  Bytes out(v.size() * 4);
  std::memcpy(out.data(), std::data(v), out.size());
  return out;
}

TEST(Netpbm, HeaderRasterAndRefusals) {
  // Some expected values worked out: in P4 a set bit is black, so AA C0 gives 0, 255 alternating
  // and then 0, 0, and the last six bits of the row are padding. With maxval 15 the sample 8
  // becomes 8 * 255 / 15 = 136. With maxval 1000 the sample 500 becomes 32767.5, rounded up to
  // 32768. Only one white-space byte after the maxval belongs to the header, so a second line feed
  // is the sample 10. PFM stores the bottom row first, which is why the two floats change places.
  const Row rows[] = {
      {"P4 rows of width 10 take two bytes", std::string("P4\n10 1\n") + "\xAA\xC0", "ok", {0, 255, 0, 255, 0, 255, 0, 255, 0, 0}},
      {"P1 digits without separators", "P1\n4 1\n0110", "ok", {255, 0, 0, 255}},
      {"P1 digit 2", "P1\n1 1\n2", "Pnm: malformed data: invalid PBM digit"},
      {"P5 maxval 15", std::string("P5\n2 1\n15\n") + "\x0F\x08", "ok", {255, 136}},
      {"P5 sample above maxval", std::string("P5\n1 1\n15\n") + "\x10", "Pnm: malformed data: sample exceeds maxval"},
      {"P5 maxval 1000 is 16-bit big-endian", std::string("P5\n2 1\n1000\n") + "\x03\xE8\x01\xF4", "ok",
       u16_bytes({65535, 32768}), L::Gray, S::U16},
      {"P6 second line feed is raster", std::string("P6\n1 1\n255\n\n\x01\x02", 15), "ok", {10, 1, 2}, L::Rgb},
      {"comment right after the magic", "P2#note\n2 1\n255\n1 # between\n2", "ok", {1, 2}},
      {"PAM depth 4 without tuple type", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nENDHDR\n\x01\x02\x03\x04", "ok",
       {1, 2, 3, 4}, L::Rgba},
      {"PAM CMYK", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\x01\x02\x03\x04", "ok",
       {1, 2, 3, 4}, L::Cmyk},
      {"PAM depth 5 needs CMYK_ALPHA", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n\x01\x02\x03\x04\x05",
       "Pnm: PAM tuple type  with depth 5"},
      {"PAM ENDHDR then space, CR, LF", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR \r\n\x07", "ok", {7}},
      {"PAM ENDHDR then a letter", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR x\n\x07",
       "Pnm: malformed data: unexpected data after PAM ENDHDR"},
      {"PAM without its last line feed", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR ",
       "Pnm: malformed data: unterminated PAM ENDHDR line"},
      {"PAM two tuple types joined", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nTUPLTYPE X\nENDHDR\nabc",
       "Pnm: PAM tuple type RGB X with depth 3"},
      {"PAM missing MAXVAL", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nENDHDR\n\x07", "Pnm: malformed data: incomplete PAM header"},
      {"PAM unknown field", "P7\nWIDTH 1\nCOLOUR 1\n", "Pnm: malformed data: unknown PAM header field"},
      {"PFM scale -1 is little-endian, rows bottom-up", "Pf\n1 2\n-1.0\n" + floats_le({1.5F, -2.0F}), "ok",
       float_samples({-2.0F, 1.5F}), L::Gray, S::F32},
      {"PFM positive scale is big-endian", "PF\n1 1\n+1\n" + floats_be({0.25F, 0.5F, 2.0F}), "ok",
       float_samples({0.25F, 0.5F, 2.0F}), L::Rgb, S::F32},
      {"PFM scale 0", "Pf\n1 1\n0\n" + floats_le({1}), "Pnm: malformed data: invalid PFM scale"},
      {"PFM scale nan", "Pf\n1 1\nnan\n" + floats_le({1}), "Pnm: malformed data: invalid PFM scale"},
      {"PFM short raster", "Pf\n2 1\n-1\n" + floats_le({1}), "Pnm: malformed data: truncated raster"},
      {"trailing bytes are ignored", "P5\n1 1\n255\n\x09trailing", "ok", {9}},
      {"raw header without its whitespace", "P5\n1 1\n255", "Pnm: malformed data: missing whitespace after header"},
      {"raw raster too short", "P6\n2 1\n255\n\x01\x02\x03", "Pnm: malformed data: truncated raster"},
      {"plain raster too short", "P2\n2 1\n255\n1", "Pnm: malformed data: unexpected end of header"},
      {"maxval 0", "P2\n1 1\n0\n0", "Pnm: malformed data: invalid maxval 0"},
      {"maxval 65536", "P2\n1 1\n65536\n0", "Pnm: malformed data: invalid maxval 65536"},
      {"a sign is no integer", "P2\n-1 1\n255\n0", "Pnm: malformed data: invalid integer in header"},
      {"an integer past 32 bits", "P2\n4294967296 1\n255\n0", "Pnm: malformed data: invalid integer in header"},
      {"zero width", "P2\n0 1\n255\n", "invalid image: zero-sized image 0x1"},
      {"unknown subtype", "P8\n1 1\n", "Pnm: malformed data: unknown Netpbm subtype"},
      {"not Netpbm", "Q6", "Pnm: malformed data: not a Netpbm file"},
  };
  check_rows(ImageFormat::Pnm, rows);
  // A huge declared plain raster reserves only what the file can fill.
  const DecodeLimits tight{std::uint64_t{1} << 40, std::uint64_t{1} << 40, 1U << 20, 1U << 20, false};
  // The picture declares 10^12 samples, which is below 2^40, and sides below 2^20, so none of the
  // limits stops it. It must fail only when the text runs out after three samples, without memory
  // for all of them having been claimed first.
  EXPECT_EQ(outcome(decode(ImageFormat::Pnm, image_test::bytes_of("P2\n1000000 1000000\n255\n1 2 3"), tight)),
            "Pnm: malformed data: unexpected end of header");
  // Here the sides exceed the limit of 65535, and that message has to come before any complaint
  // about the nearly empty raster.
  EXPECT_EQ(outcome(decode(ImageFormat::Pnm, image_test::bytes_of("P5\n70000 70000\n255\n "),
                           DecodeLimits{std::uint64_t{1} << 40, std::uint64_t{1} << 40, 65535, 65535, false})),
            "limit exceeded: dimensions 70000x70000 exceed max 65535x65535");
}

// Files of netpbm's own writers decode to the samples its readers give.
TEST(Netpbm, AgreesWithNetpbm) {
  REQUIRE_TOOLS("convert", "pnmtoplainpnm", "pamdepth", "pamtopam", "pamtopfm", "pamtopnm");
  base_testing::TempDir dir;
  const auto rose = dir.path() / "rose.ppm";
  run(fmt::format("convert rose: {}", q(rose)));
  // Each make command turns the rose into another variant: plain text, a maxval of 1000, and PAM.
  // The reference command then reads that same output, so both sides start from identical data.
  const struct {
    const char* make;
    const char* reference;
  } cases[] = {{"pnmtoplainpnm", "pamtopnm"}, {"pamdepth 1000", "pamtopnm"}, {"pamtopam", "pamtopnm"}};
  for (const auto& c : cases) {
    const Bytes file = run(fmt::format("{} < {}", c.make, q(rose)));
    const auto image = decode(ImageFormat::Pnm, file);
    ASSERT_TRUE(image) << c.make << ": " << outcome(image);
    const auto reference = image_test::parse_netpbm(run(fmt::format("{} < {} | {}", c.make, q(rose), c.reference)));
    ASSERT_TRUE(reference) << c.make;
    ASSERT_EQ(image->width(), 70U);
    // The tool keeps the samples at 0 to 1000, so the reference has to be scaled before it can be
    // compared. The other variants keep their samples and are compared directly.
    if (reference->maxval == 1000) {
      // Our samples are scaled to the full 16-bit range.
      Bytes scaled;
      for (std::size_t i = 0; i + 1 < reference->raster.size(); i += 2) {
        // Netpbm stores 16-bit samples high byte first.
        const std::uint32_t v = reference->raster[i] << 8 | reference->raster[i + 1];
        // Adding 500, half the divisor, rounds to the nearest value: 500 gives 32768000 / 1000 =
        // 32768. The largest sample, 1000, reaches 65535500, which still fits 32 bits.
        const auto s = static_cast<std::uint16_t>((v * 65535 + 500) / 1000);
        // The expected bytes hold each sample low byte first, the reverse of the reference raster.
        scaled.push_back(static_cast<std::uint8_t>(s));
        scaled.push_back(static_cast<std::uint8_t>(s >> 8));
      }
      EXPECT_EQ(pixels(*image), scaled) << c.make;
    } else {
      EXPECT_EQ(pixels(*image), reference->raster) << c.make;
    }
  }
  // PFM against ImageMagick's reading at 16 bits.
  const auto pfm_path = dir.path() / "rose.pfm";
  // The output goes to a file because the second reader takes a path. The decoder gets the same
  // bytes through cat.
  run(fmt::format("pamtopfm {} > {}", q(rose), q(pfm_path)));
  const Bytes pfm = run(fmt::format("cat {}", q(pfm_path)));
  const auto image = decode(ImageFormat::Pnm, pfm);
  ASSERT_TRUE(image) << outcome(image);
  const auto sixteen = base_testing::pfm_16_bits(pfm_path.string());
  // Only the start of the output goes into the message, since on success it is a binary picture.
  ASSERT_EQ(sixteen.status, 0) << sixteen.output.substr(0, 200);
  const auto reference = image_test::parse_netpbm(image_test::bytes_of(sixteen.output));
  ASSERT_TRUE(reference);
  const auto values = floats(*image);
  // Each float is matched with two bytes of the reference. The sizes must agree before the loop,
  // which indexes the raster by 2 * i + 1.
  ASSERT_EQ(values.size() * 2, reference->raster.size());
  int worst = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int want = reference->raster[2 * i] << 8 | reference->raster[2 * i + 1];
    // The float is brought to the 16-bit scale first: 0.5 becomes 32767.5 and rounds to 32768.
    // Keeping only the largest difference gives one message in place of one for each sample.
    worst = std::max(worst, std::abs(static_cast<int>(std::lround(values[i] * 65535)) - want));
  }
  // The reference was rounded to 16 bits on its own path, so a difference of one step is accepted.
  EXPECT_LE(worst, 1);
}

TEST(Xpm, ColourNameTable) {
  const auto table = xpm_colour_table();
  EXPECT_EQ(table.size(), 657U);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));
  // Several names mean something else in X11 than in CSS, and the X11 value is expected: gray is
  // 190 and not 128, green is full 255, and maroon and purple differ as well. Teal, olive, silver
  // and fuchsia have their CSS values.
  const struct {
    const char* name;
    std::array<std::uint8_t, 3> rgb;
  } telling[] = {{"gray", {190, 190, 190}}, {"grey", {190, 190, 190}}, {"gray50", {127, 127, 127}},
                 {"green", {0, 255, 0}},    {"maroon", {176, 48, 96}},   {"purple", {160, 32, 240}},
                 {"navy", {0, 0, 128}},     {"navyblue", {0, 0, 128}},   {"aliceblue", {240, 248, 255}},
                 {"teal", {0, 128, 128}},   {"olive", {128, 128, 0}},    {"silver", {192, 192, 192}},
                 {"fuchsia", {255, 0, 255}}};
  for (const auto& t : telling) EXPECT_EQ(xpm_named_colour(t.name), t.rgb) << t.name;
  EXPECT_FALSE(xpm_named_colour("debianred"));
  // The hex forms with one, two and four digits per channel all end up as 8 bits, so ffff becomes
  // 255. Five digits cannot be shared among three channels and are refused. Names match regardless
  // of capitals, spaces, underscores and hyphens. None is the one entry here with alpha 0.
  const struct {
    const char* text;
    std::optional<std::array<std::uint8_t, 4>> rgba;
  } colours[] = {{"None", std::array<std::uint8_t, 4>{0, 0, 0, 0}},
                 {"#fff", std::array<std::uint8_t, 4>{255, 255, 255, 255}},
                 {"#123456", std::array<std::uint8_t, 4>{18, 52, 86, 255}},
                 {"#ffff00000000", std::array<std::uint8_t, 4>{255, 0, 0, 255}},
                 {"#12345", std::nullopt},
                 {"#12g", std::nullopt},
                 {"dark slate gray", std::array<std::uint8_t, 4>{47, 79, 79, 255}},
                 {"DarkSlateGray", std::array<std::uint8_t, 4>{47, 79, 79, 255}},
                 {"dark_slate-gray", std::array<std::uint8_t, 4>{47, 79, 79, 255}},
                 {"nosuchcolour", std::nullopt}};
  for (const auto& c : colours) EXPECT_EQ(parse_xpm_colour(c.text), c.rgba) << c.text;
}

// Builds an XPM3 file in the form of a C array. The header string gives width, height, number of
// colours and characters per pixel, in that order; the palette lines and then the rows follow.
// Nothing is escaped here, so a test that wants a quote inside a string has to write the backslash
// itself.
std::string xpm3(std::string_view header, std::initializer_list<std::string_view> strings) {
  std::string s = "/* XPM */\nstatic char *x[] = {\n\"" + std::string(header) + "\",\n";
  for (const auto& line : strings) s += "\"" + std::string(line) + "\",\n";
  return s + "};\n";
}

TEST(Xpm, PaletteKeysAndRefusals) {
  // Keys are cut off by their width and not split at blanks. With two characters per pixel the
  // palette keys are two spaces and "a" with a space, so the row "a" plus three spaces reads as
  // white and then black. Among the colour entries c goes before m, and s, a symbolic name, does
  // not give a colour. The palette may have at most 65536 entries, so 65537 is refused from the
  // header alone.
  const Row rows[] = {
      {"c wins over m", xpm3("1 1 1 1", {"a c #FF0000 m white", "a"}), "ok", {255, 0, 0, 255}, L::Rgba},
      {"m alone", xpm3("1 1 1 1", {"a m white", "a"}), "ok", {255, 255, 255, 255}, L::Rgba},
      {"s is never the colour", xpm3("1 1 1 1", {"a s mask c None", "a"}), "ok", {0, 0, 0, 0}, L::Rgba},
      {"a colour name of three words", xpm3("1 1 1 1", {"a c dark slate gray", "a"}), "ok", {47, 79, 79, 255}, L::Rgba},
      {"two-character keys with a space", xpm3("2 1 2 2", {"  c #000000", "a c #ffffff", "a   "}), "ok",
       {255, 255, 255, 255, 0, 0, 0, 255}, L::Rgba},
      {"backslash-quote inside a string", xpm3("1 1 1 1", {"\\\" c #0000ff", "\\\""}), "ok", {0, 0, 255, 255}, L::Rgba},
      {"extensions after the rows are ignored", xpm3("1 1 1 1", {"a c red", "a", "XPMEXT ext"}), "ok", {255, 0, 0, 255}, L::Rgba},
      {"XPM2 skips blank and ! lines first", "! XPM2\n\n! comment\n1 1 1 1\na c blue\na\n", "ok", {0, 0, 255, 255}, L::Rgba},
      {"XPM2 with CR LF", "! XPM2\r\n1 1 1 1\r\na c blue\r\na\r\n", "ok", {0, 0, 255, 255}, L::Rgba},
      {"five hex digits", xpm3("1 1 1 1", {"a c #12345", "a"}), "Xpm: malformed data: unsupported or missing XPM colour"},
      {"no colour key", xpm3("1 1 1 1", {"a s name", "a"}), "Xpm: malformed data: unsupported or missing XPM colour"},
      {"duplicate key", xpm3("1 1 2 1", {"a c red", "a c blue", "a"}), "Xpm: malformed data: duplicate XPM palette key"},
      {"unknown key in a row", xpm3("1 1 1 1", {"a c red", "b"}), "Xpm: malformed data: unknown palette key"},
      {"row of the wrong width", xpm3("2 1 1 1", {"a c red", "a"}), "Xpm: malformed data: XPM row has the wrong width"},
      {"short key", xpm3("1 1 1 3", {"a", "aaa"}), "Xpm: malformed data: truncated colour key"},
      {"missing rows", xpm3("1 2 1 1", {"a c red", "a"}), "Xpm: malformed data: truncated palette or image rows"},
      {"cpp 9", xpm3("1 1 1 9", {}), "Xpm: malformed data: invalid XPM dimensions, palette size or chars per pixel"},
      {"65537 colours", xpm3("1 1 65537 1", {}), "Xpm: malformed data: invalid XPM dimensions, palette size or chars per pixel"},
      {"missing value", xpm3("1 1 1", {}), "Xpm: malformed data: missing chars per pixel"},
      {"invalid value", xpm3("1 x 1 1", {}), "Xpm: malformed data: invalid height"},
      {"width past 32 bits", xpm3("4294967296 1 1 1", {}), "Xpm: malformed data: width overflow"},
      {"unterminated comment", "/* XPM */ /* open", "Xpm: malformed data: unterminated C comment"},
      {"unterminated string", "/* XPM */ \"1 1", "Xpm: malformed data: unterminated XPM string"},
      {"escape at the end", "/* XPM */ \"\\", "Xpm: malformed data: truncated C escape"},
      {"no strings", "/* XPM */ static", "Xpm: malformed data: missing image header"},
      {"not XPM", "! XPM3\n", "Xpm: malformed data: not an XPM2/XPM3 image"},
  };
  check_rows(ImageFormat::Xpm, rows);
  // The largest palette is accepted.
  std::string big = "/* XPM */\n\"1 1 65536 4\",\n";
  // The colour of entry i is the number i itself, as six hex digits, so the decoded pixel tells
  // which entry was found.
  for (std::uint32_t i = 0; i < 65536; ++i) {
    std::string key;
    // Each letter from a to p stands for four bits of i, the lowest first, so 1 becomes "baaa".
    // Four letters give 16^4 = 65536 different keys, exactly enough to avoid a refusal for a
    // duplicate.
    for (int k = 0; k < 4; ++k) key.push_back(static_cast<char>('a' + (i >> (4 * k) & 15)));
    big += fmt::format("\"{} c #{:06x}\",\n", key, i);
  }
  // The only pixel uses the key of entry 1, whose colour is #000001.
  big += "\"baaa\"\n";
  const auto image = decode(ImageFormat::Xpm, image_test::bytes_of(big));
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(pixels(*image), (Bytes{0, 0, 1, 255}));
}

TEST(Xpm, AgreesWithXpmtoppm) {
  REQUIRE_TOOLS("convert", "ppmtoxpm", "xpmtoppm");
  base_testing::TempDir dir;
  const auto rose = dir.path() / "rose.ppm";
  run(fmt::format("convert rose: {}", q(rose)));
  // Whatever the tool prints on its error output is thrown away, so that only the XPM itself
  // reaches the decoder.
  const Bytes xpm = run(fmt::format("ppmtoxpm {} 2>/dev/null", q(rose)));
  const auto image = decode(ImageFormat::Xpm, xpm);
  ASSERT_TRUE(image) << outcome(image);
  // The same conversion is run again and piped into netpbm's own reader, which gives the reference
  // for an identical XPM file.
  const auto reference = image_test::parse_netpbm(run(fmt::format("ppmtoxpm {} 2>/dev/null | xpmtoppm", q(rose))));
  ASSERT_TRUE(reference);
  // The decoder returns XPM pictures with an alpha channel, while the reference has three
  // channels, so the alpha has to go before the bytes can be compared.
  const DecodedImage rgb = convert_image(*image, L::Rgb, S::U8);
  EXPECT_EQ(pixels(rgb), reference->raster);
  EXPECT_EQ(image->width(), 70U);
}

}  // namespace
