/*
 * Checks how image formats are recognised from their leading or trailing bytes, what each format
 * claims to support, and how errors read as text. Small builders put together just enough of a
 * header for detect_image_format to judge, so the table cases need neither files nor tools. One
 * test goes the other way and has ImageMagick write real files, which must be recognised just like
 * the handmade headers. The decode_image cases cover formats that are refused outright, first with
 * junk bytes and then with real AVIF and HEIC files.
 */
#include "image-codecs/decode_image.hpp"
#include "image-codecs/image_error.hpp"
#include "image-codecs/image_format.hpp"

#include "image_test_support.hpp"

namespace {

using namespace varnosta::image;
using image_test::Bytes;
using namespace std::literals;

// Takes ints so that character literals and values above 127 can stand in one list without
// narrowing errors; each value is cut to its low 8 bits.
Bytes b(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Padding only lengthens: text("BM", 14) is the two letters and 12 zeros, while a pad_to below the
// text's length changes nothing. Text with embedded zeros has to come as an sv literal, because a
// plain literal would end at its first zero.
Bytes text(std::string_view t, std::size_t pad_to = 0) {
  Bytes out(t.begin(), t.end());
  if (out.size() < pad_to) out.resize(pad_to, 0);
  return out;
}

// Builds an ISO media file type box: a big-endian size, the type, then the words as major brand,
// minor version and compatible brands. The size is written as given and not checked against the
// words, which lets a case declare less than it holds: ftyp(8, three words) is 20 bytes long but
// claims 8.
Bytes ftyp(std::uint32_t box, std::vector<std::string_view> words) {
  Bytes out = b({static_cast<int>(box >> 24), static_cast<int>((box >> 16) & 255), static_cast<int>((box >> 8) & 255),
                 static_cast<int>(box & 255), 'f', 't', 'y', 'p'});
  for (auto w : words) out.insert(out.end(), w.begin(), w.end());
  return out;
}

// A bare 128-byte header without pixel data. Bits and planes are the only things that vary, so a
// refused case can only be due to their combination.
Bytes pcx(int bits, int planes) {
  Bytes h(128, 0);
  h[0] = 0x0A;
  h[1] = 5;
  h[2] = 1;
  h[3] = static_cast<std::uint8_t>(bits);
  h[8] = 9;  // Xmax: 10 pixels wide
  // The lower bounds stay 0 and the upper ones are inclusive, so this makes 10 rows as well.
  h[10] = 9;
  h[65] = static_cast<std::uint8_t>(planes);
  h[66] = 10;
  return h;
}

// An 18-byte header for a 1x1 image with no footer behind it. Detection has no signature to go by
// here and must judge the type together with the depth: type 2 passes with 24 bits and fails with
// 8.
Bytes tga(int type, int depth) {
  Bytes h(18, 0);
  h[2] = static_cast<std::uint8_t>(type);
  h[12] = 1;
  h[14] = 1;
  h[16] = static_cast<std::uint8_t>(depth);
  return h;
}

// Puts the marker at offsets 128 to 131 after a blank preamble, then cuts or extends to the asked
// size. A size of 132 keeps the marker whole; 131 drops its final letter.
Bytes dicom(std::size_t size) {
  Bytes out(132, 0);
  const std::string_view magic = "DICM";
  std::copy(magic.begin(), magic.end(), out.begin() + 128);
  out.resize(size);
  return out;
}

// One row of the detection table. An empty expected value means that the bytes must not be taken
// for any format.
struct DetectCase {
  const char* name;
  Bytes bytes;
  std::optional<ImageFormat> expected;
};

TEST(ImageFormat, EachSignatureInItsTurn) {
  // A footer with no image before it: 8 zero bytes and then the 18-byte signature, which ends the
  // file. The explicit length keeps the signature's closing zero byte, since the visible text has
  // only 17 characters.
  Bytes footer(26, 0);
  const std::string_view sig("TRUEVISION-XFILE.\0", 18);
  std::copy(sig.begin(), sig.end(), footer.end() - 18);
  // Many accepted headers sit beside a near miss that differs in one respect. The brand rows show
  // the rule for the file type box: "avif" counts as major or compatible brand, but not in the
  // minor version's place, and not beyond the declared box size. With a declared size of 8, the
  // brand at offset 16 lies outside and is ignored.
  const DetectCase cases[] = {
      {"empty", {}, std::nullopt},
      {"one byte", b({0xFF}), std::nullopt},
      {"png", b({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), ImageFormat::Png},
      {"jpeg", b({0xFF, 0xD8, 0xFF}), ImageFormat::Jpeg},
      {"FF D8 alone", b({0xFF, 0xD8}), std::nullopt},
      {"bare jxl codestream", b({0xFF, 0x0A}), ImageFormat::Jxl},
      {"jxl box", b({0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A}), ImageFormat::Jxl},
      {"tiff II", b({'I', 'I', 42, 0}), ImageFormat::Tiff},
      {"tiff MM", b({'M', 'M', 0, 42}), ImageFormat::Tiff},
      {"bigtiff II", b({'I', 'I', 43, 0}), ImageFormat::Tiff},
      {"bigtiff MM", b({'M', 'M', 0, 43}), ImageFormat::Tiff},
      {"webp", text("RIFF\0\0\0\0WEBP"sv), ImageFormat::WebP},
      {"gif87a", text("GIF87a"), ImageFormat::Gif},
      {"gif89a", text("GIF89a"), ImageFormat::Gif},
      {"qoi", text("qoif"), ImageFormat::Qoi},
      {"dds", text("DDS "), ImageFormat::Dds},
      {"exr", b({0x76, 0x2F, 0x31, 0x01}), ImageFormat::OpenExr},
      {"radiance", text("#?RADIANCE"), ImageFormat::Hdr},
      {"rgbe", text("#?RGBE"), ImageFormat::Hdr},
      {"avif major brand", ftyp(24, {"avif", "\0\0\0\0"sv, "mif1"}), ImageFormat::Avif},
      {"avis compatible", ftyp(24, {"mif1", "\0\0\0\0"sv, "avis"}), ImageFormat::Avif},
      {"avif only as minor version", ftyp(16, {"xxxx", "avif"}), std::nullopt},
      {"box of 8: major brand only", ftyp(8, {"xxxx", "\0\0\0\0"sv, "avif"}), std::nullopt},
      {"heic", ftyp(20, {"heic", "\0\0\0\0"sv, "mif1"}), ImageFormat::Heif},
      {"msf1 compatible", ftyp(20, {"xxxx", "\0\0\0\0"sv, "msf1"}), ImageFormat::Heif},
      {"bmp", text("BM", 14), ImageFormat::Bmp},
      {"BM in 13 bytes", text("BM", 13), std::nullopt},
      {"ico", b({0, 0, 1, 0, 1, 0}), ImageFormat::Ico},
      {"icon with no images", b({0, 0, 1, 0, 0, 0, 9, 9}), std::nullopt},
      {"P6", text("P6\n"), ImageFormat::Pnm},
      {"P8", text("P8\n"), std::nullopt},
      {"Pf", text("Pf "), ImageFormat::Pnm},
      {"PF", text("PF "), ImageFormat::Pnm},
      {"P7 tab", text("P7\t"), ImageFormat::Pnm},
      {"dpx big", text("SDPX"), ImageFormat::Dpx},
      {"dpx little", text("XPDS"), ImageFormat::Dpx},
      {"cineon", b({0x80, 0x2A, 0x5F, 0xD7}), ImageFormat::Cineon},
      {"dicom", dicom(132), ImageFormat::Dicom},
      {"dicom cut before its marker ends", dicom(131), std::nullopt},
      {"ilbm", text("FORM\0\0\0\0ILBM"sv), ImageFormat::Iff},
      {"iff pbm", text("FORM\0\0\0\0PBM "sv), ImageFormat::Iff},
      {"fits", text("SIMPLE  =                    T"), ImageFormat::Fits},
      {"xpm3", text("/* XPM */"), ImageFormat::Xpm},
      {"xpm2 lf", text("! XPM2\n"), ImageFormat::Xpm},
      {"xpm2 crlf", text("! XPM2\r\n"), ImageFormat::Xpm},
      {"pcx 8 bits 1 plane", pcx(8, 1), ImageFormat::Pcx},
      {"pcx 8 bits 2 planes", pcx(8, 2), std::nullopt},
      {"pcx 4 bits 2 planes", pcx(4, 2), std::nullopt},
      {"pcx 1 bit 4 planes", pcx(1, 4), ImageFormat::Pcx},
      {"tga footer", footer, ImageFormat::Tga},
      {"tga 24-bit true colour", tga(2, 24), ImageFormat::Tga},
      {"tga true colour of depth 8", tga(2, 8), std::nullopt},
      {"tga gray 16", tga(3, 16), ImageFormat::Tga},
      {"nothing matched", text("hello, world"), std::nullopt},
  };
  // A failed expectation doesn't end the loop, so one run reports every wrong row by its name.
  for (const DetectCase& c : cases) {
    EXPECT_EQ(detect_image_format(c.bytes), c.expected) << c.name;
  }
}

// The strings are indexed by the enum's numeric value, so a format inserted in the middle of
// ImageFormat needs its row at the same place here. Too many rows would not compile; too few would
// leave a null pointer that the loop then reads through.
TEST(ImageFormat, CapabilitiesOfEveryFormat) {
  // decodable, encodable, keeps alpha, for the 23 formats in order.
  const char* const rows[image_format_count] = {"yyy", "yyn", "yyy", "yyy", "yyy", "yyy", "yyy", "yyy",
                                                "yyy", "ynn", "yny", "yyy", "yyy", "yyy", "yyn", "nny",
                                                "nny", "yyn", "yyy", "nyy", "yyn", "ynn", "yyy"};
  for (std::size_t i = 0; i < image_format_count; ++i) {
    const auto f = static_cast<ImageFormat>(i);
    const FormatCapabilities c = format_capabilities(f);
    EXPECT_EQ(c.decodable, rows[i][0] == 'y') << format_name(f);
    EXPECT_EQ(c.encodable, rows[i][1] == 'y') << format_name(f);
    EXPECT_EQ(c.keeps_alpha, rows[i][2] == 'y') << format_name(f);
    // Holds even for the "nny" rows: a format that can be neither decoded nor encoded still has to
    // list its layouts and sample types.
    EXPECT_FALSE(c.layouts.empty());
    EXPECT_FALSE(c.sample_types.empty());
  }
  const auto jpeg = format_capabilities(ImageFormat::Jpeg);
  // Copied into vectors so that the order of the entries is compared as well as their presence.
  EXPECT_EQ(std::vector<ChannelLayout>(jpeg.layouts.begin(), jpeg.layouts.end()),
            (std::vector<ChannelLayout>{ChannelLayout::Gray, ChannelLayout::Rgb, ChannelLayout::Cmyk}));
  EXPECT_EQ(format_capabilities(ImageFormat::Tiff).layouts.size(), 8U);
  const auto exr = format_capabilities(ImageFormat::OpenExr);
  EXPECT_EQ(std::vector<SampleType>(exr.sample_types.begin(), exr.sample_types.end()),
            (std::vector<SampleType>{SampleType::F16, SampleType::F32}));
  const auto cineon = format_capabilities(ImageFormat::Cineon);
  EXPECT_EQ(std::vector<SampleType>(cineon.sample_types.begin(), cineon.sample_types.end()),
            std::vector<SampleType>{SampleType::U16});
}

// Pins the exact wording. Malformed, unsupported and encode errors start with the format's name,
// limit and invalid-image errors don't, and an unrecognized format drops both the name and the
// message it was given. An empty limit message still leaves the colon and its space.
TEST(ImageError, DisplayTexts) {
  const std::pair<ImageError, std::string> cases[] = {
      {ImageError{ImageErrorKind::Unrecognized, ImageFormat::Gif, "ignored"}, "unrecognized image format"},
      {image_error_unsupported(ImageFormat::Jxl, "JPEG XL reading is not yet available; export is supported"),
       "Jxl: JPEG XL reading is not yet available; export is supported"},
      {image_error_new(ImageFormat::OpenExr, "no parts"), "OpenExr: malformed data: no parts"},
      {image_error_from_string(ImageFormat::Pnm, "bad header"), "Pnm: malformed data: bad header"},
      {image_error_limit(""), "limit exceeded: "},
      {image_error_limit("5 pixels exceed max 4"), "limit exceeded: 5 pixels exceed max 4"},
      {image_error_encode(ImageFormat::Png, "unsupported layout Cmyk"), "Png: encode failed: unsupported layout Cmyk"},
      {image_error_invalid("cannot encode an empty image"), "invalid image: cannot encode an empty image"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(fmt_image_error(error), text);
  // Runs through the whole enum to show that the prefix is the same text format_name gives, not a
  // second list of names.
  for (std::size_t i = 0; i < image_format_count; ++i) {
    const auto f = static_cast<ImageFormat>(i);
    EXPECT_EQ(fmt_image_error(image_error_unsupported(f, "x")), std::string(format_name(f)) + ": x");
  }
}

// The junk would be malformed data to a parser. Getting Unsupported with the fixed text shows that
// these formats are turned down whatever the bytes are.
TEST(DecodeImage, RefusalsBeforeAnyParsing) {
  const auto limits = image_test::generous_limits();
  const Bytes junk = image_test::bytes_of("not really an image at all");
  const std::pair<ImageFormat, std::string> cases[] = {
      {ImageFormat::Avif, "Avif: decoding is not available for this format"},
      {ImageFormat::Heif, "Heif: HEIC/HEIF support isn't included in this build"},
      {ImageFormat::Jxl, "Jxl: JPEG XL reading is not yet available; export is supported"},
  };
  for (const auto& [format, message] : cases) {
    const auto r = decode_image(format, junk, limits);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ImageErrorKind::Unsupported);
    EXPECT_EQ(fmt_image_error(r.error()), message);
  }
}

// Files written by ImageMagick in every format it has are recognised as
// theirs; AVIF and HEIC are refused with their own texts.
TEST(ImageFormat, RecognisesFilesOfAnOutsideWriter) {
  REQUIRE_TOOLS("convert");
  base_testing::TempDir dir;
  // All the other files are converted from this one PNG, so only the writer differs between them.
  image_test::run("convert rose: " + image_test::q(dir / "in.png"));
  const std::pair<const char*, ImageFormat> cases[] = {
      {"avif", ImageFormat::Avif}, {"bmp", ImageFormat::Bmp},   {"cin", ImageFormat::Cineon},
      {"dds", ImageFormat::Dds},   {"dpx", ImageFormat::Dpx},   {"exr", ImageFormat::OpenExr},
      {"fits", ImageFormat::Fits}, {"gif", ImageFormat::Gif},   {"hdr", ImageFormat::Hdr},
      {"heic", ImageFormat::Heif}, {"ico", ImageFormat::Ico},   {"jpeg", ImageFormat::Jpeg},
      {"pam", ImageFormat::Pnm},   {"pbm", ImageFormat::Pnm},   {"pcx", ImageFormat::Pcx},
      {"pfm", ImageFormat::Pnm},   {"pgm", ImageFormat::Pnm},   {"png", ImageFormat::Png},
      {"ppm", ImageFormat::Pnm},   {"tga", ImageFormat::Tga},   {"tiff", ImageFormat::Tiff},
      {"webp", ImageFormat::WebP}, {"xpm", ImageFormat::Xpm},
  };
  // Debian's ImageMagick 6.9.11 (from its security update 17 on) answers
  // failure from its FITS writer after writing the whole file: that one
  // conversion's status is not asked, the file it wrote is judged below
  // like every other.
  std::string command;
  // Collects the conversions into one shell line joined by &&, so the first failing one stops the
  // chain and fails the test in a single run call.
  for (const auto& [ext, format] : cases) {
    // The upper-case prefix, as in "PCX:out.pcx", names ImageMagick's writer explicitly instead of
    // leaving the choice to the file extension.
    std::string upper(ext);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string convert = "convert " + image_test::q(dir / "in.png") + " " + upper + ":" +
                                image_test::q(dir / (std::string("out.") + ext));
    // The braces confine "|| true" to the FITS conversion. Without them it would also swallow a
    // failure of any command earlier in the chain.
    command += std::string_view(ext) == "fits" ? "{ " + convert + " || true; } && " : convert + " && ";
  }
  // The closing "true" gives the last && something to run.
  image_test::run(command + "true");
  for (const auto& [ext, format] : cases) {
    const Bytes file = image_test::read_file(dir / (std::string("out.") + ext));
    // Catches a conversion that wrote nothing, since read_file answers no bytes for a missing
    // file. This matters most for FITS, whose exit status was dropped above.
    ASSERT_GT(file.size(), 18U) << ext;
    EXPECT_EQ(detect_image_format(file), format) << ext;
  }
  // Here the contents are genuine, and the texts are the same as for junk bytes.
  const auto avif = decode_image(ImageFormat::Avif, image_test::read_file(dir / "out.avif"), image_test::generous_limits());
  EXPECT_EQ(fmt_image_error(avif.error()), "Avif: decoding is not available for this format");
  const auto heic = decode_image(ImageFormat::Heif, image_test::read_file(dir / "out.heic"), image_test::generous_limits());
  EXPECT_EQ(fmt_image_error(heic.error()), "Heif: HEIC/HEIF support isn't included in this build");
}

}  // namespace
