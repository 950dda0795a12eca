/*
 * Checks images_to_pdf, which takes a picture file's name and bytes and gives PreparedImages or an
 * error, and the steps around it, from page size to the finished document. Most tests write tiny
 * files byte by byte with the helpers here, so that a single field is wrong or unusual and the
 * message or value expected for it is exact. The later tests use files made by outside programs
 * and carry the result on through images_document and save_document. What pdfimages or pdftoppm
 * then shows of the saved page is compared with an independent reference, within a small tolerance
 * for JPEG loss.
 */
#include "create/images_to_pdf.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "jpeg/jpeg.hpp"
#include "jpeg_testing/dcmtk_stream.hpp"
#include "pdf/full_save.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using namespace varnosta::create;
namespace pdf = varnosta::pdf;
namespace fs = std::filesystem;

// Takes ints so that byte values can be written without casts; each keeps its low eight bits.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

void append(std::vector<std::uint8_t>& out, std::initializer_list<int> values) {
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
}

void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// A JPEG header: SOI, the given segments, a frame of `components`, SOS.
std::vector<std::uint8_t> jpeg_header(const std::vector<std::vector<std::uint8_t>>& segments, int components,
                                      int frame_marker = 0xC0) {
  std::vector<std::uint8_t> out = bytes({0xFF, 0xD8});
  for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
  // The frame's length is 8 + 3 × components, so 17 for three. Then come 8 bits per sample, height
  // 20, width 30 and the number of components; height goes before width in this format.
  append(out, {0xFF, frame_marker, 0x00, 8 + 3 * components, 8, 0, 20, 0, 30, components});
  for (int c = 0; c < components; ++c) append(out, {c + 1, 0x11, 0});
  // The scan header is empty and no picture data follows before the end marker. That is enough for
  // tests that read facts from the header and don't decode.
  append(out, {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
  return out;
}

// The length field counts its own two bytes but not the marker: a payload of 5 is written as 00
// 07. With two bytes for the length the payload can be 65533 bytes at most. The text goes first,
// then `rest`.
std::vector<std::uint8_t> segment(int marker, std::string_view start, std::vector<std::uint8_t> rest = {}) {
  std::vector<std::uint8_t> payload(start.begin(), start.end());
  payload.insert(payload.end(), rest.begin(), rest.end());
  std::vector<std::uint8_t> out = bytes({0xFF, marker, static_cast<int>((payload.size() + 2) >> 8),
                                         static_cast<int>((payload.size() + 2) & 0xFF)});
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Gives "ok" for an accepted file, so that an unexpected success shows up as a differing message.
// It also checks on the way that the error names the file it was given.
std::string message_of(const std::vector<std::uint8_t>& data) {
  auto result = images_to_pdf("x.img", data);
  if (result) return "ok";
  EXPECT_EQ(result.error().file_name, "x.img");
  return result.error().message;
}

TEST(ImagesToPdf, JpegHeaderErrors) {
  struct Case {
    std::vector<std::uint8_t> data;
    std::string message;
  };
  // Each file breaks off or goes wrong one step further into the marker walk. A length of 1 can't
  // even cover its own two bytes; 0x10 promises 14 bytes where one follows; and the frame with
  // length 7 ends before its component count. An end marker straight after the start leaves no
  // frame to take a size from.
  const std::vector<Case> cases = {
      {bytes({0xFF, 0xD8, 0x00}), "not a JPEG file"},
      {bytes({0xFF, 0xD8, 0x00, 0xFF, 0xFF}), "truncated JPEG marker"},
      {bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00}), "truncated JPEG segment length"},
      {bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}), "invalid JPEG segment length"},
      {bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x00}), "truncated JPEG segment"},
      {bytes({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x07, 8, 0, 1, 0, 1}), "bad frame header"},
      {bytes({0xFF, 0xD8, 0xFF, 0xD9}), "no image size"},
      {jpeg_header({}, 2), "2 colour components are not supported"},
      {bytes({0x00, 0x01, 0x02, 0x03}), "use a PNG, JPEG, JPEG 2000, TIFF, GIF or BMP image"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(c.data), c.message);
}

TEST(ImagesToPdf, JpegHeaderFacts) {
  // Adobe CMYK: Decode before ColorSpace; progressive frames count, Huffman
  // tables do not; JFIF units 2 in dots per centimetre.
  const auto adobe = segment(0xEE, "Adobe", bytes({0, 100, 0, 0, 0, 0, 2}));
  // The length 5 is given because the identifier includes its zero byte, at which a plain literal
  // would end. Units 2 and a density of 118 per centimetre make 118 × 2.54 = 299.72 per inch.
  const auto jfif = segment(0xE0, std::string_view("JFIF\0", 5), bytes({1, 2, 2, 0, 118, 0, 118, 0, 0}));
  // The marker 0xC4 lies among the frame markers 0xC0 to 0xCF without being one. Taken for a
  // frame, its two bytes would give an error instead of the size.
  const auto huffman = segment(0xC4, "", bytes({0, 0}));
  auto images = images_to_pdf("a.jpg", jpeg_header({adobe, jfif, huffman}, 4, 0xC2));
  ASSERT_TRUE(images) << images.error().message;
  const PreparedImage& image = images->front();
  std::vector<std::string> keys;
  for (const auto& e : image.dictionary.entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Decode", "ColorSpace", "BitsPerComponent", "Filter"}));
  EXPECT_EQ(image.width, 30u);
  EXPECT_EQ(image.height, 20u);
  EXPECT_NEAR(image.x_resolution, 299.72, 1e-9);
  EXPECT_TRUE(image.already_encoded);
  auto plain = images_to_pdf("b.jpg", jpeg_header({}, 4));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->front().dictionary.get("Decode"), nullptr);
  // With no JFIF segment to give a density, the resolution falls back to 72, one point for each
  // pixel.
  EXPECT_EQ(plain->front().x_resolution, 72);
}

TEST(ImagesToPdf, JpegIccChunks) {
  // One piece of a profile spread over several segments: the identifier with its zero byte, the
  // piece's number counted from 1, the number of pieces, then the data.
  auto chunk = [](int sequence, int count, std::string_view data) {
    std::vector<std::uint8_t> rest = bytes({sequence, count});
    rest.insert(rest.end(), data.begin(), data.end());
    return segment(0xE2, std::string_view("ICC_PROFILE\0", 12), rest);
  };
  // The second piece comes first in the file, so joining them in file order would give "BBAA". The
  // numbers have to decide.
  auto swapped = images_to_pdf("a.jpg", jpeg_header({chunk(2, 2, "BB"), chunk(1, 2, "AA")}, 3));
  ASSERT_TRUE(swapped);
  ASSERT_TRUE(swapped->front().icc_profile);
  EXPECT_EQ(*swapped->front().icc_profile, (std::vector<std::uint8_t>{'A', 'A', 'B', 'B'}));
  // Pieces 1 and 3 of 2: the count of pieces seen agrees with the total, but piece 2 is missing.
  // Counting alone would accept this profile.
  auto gap = images_to_pdf("a.jpg", jpeg_header({chunk(1, 2, "AA"), chunk(3, 2, "CC")}, 3));
  ASSERT_TRUE(gap);
  EXPECT_FALSE(gap->front().icc_profile);
  // A profile of missing pieces is told, as one that doesn't fit is.
  EXPECT_EQ(gap->front().notes,
            std::vector<std::string>{
                "the picture's colour profile is incomplete: its colours are taken as device colours"});
}

TEST(ImagesToPdf, RgbaRule) {
  // Both pixels have equal red, green and blue and full alpha, so one byte a pixel is enough and
  // no mask is made.
  const std::vector<std::uint8_t> gray = {5, 5, 5, 255, 9, 9, 9, 255};
  PreparedImage g = prepared_image_from_rgba(gray, 2, 1, 72, 72);
  EXPECT_EQ(pdf::dict_get_name(g.dictionary, "ColorSpace"), "DeviceGray");
  EXPECT_EQ(g.data, (std::vector<std::uint8_t>{5, 9}));
  EXPECT_FALSE(g.smask_dictionary);
  // One blue sample off by 1 turns the whole picture to RGB, 2 × 3 = 6 bytes, and one alpha of 254
  // brings a mask for both pixels.
  const std::vector<std::uint8_t> colour = {10, 10, 11, 254, 9, 9, 9, 255};
  PreparedImage c = prepared_image_from_rgba(colour, 2, 1, 72, 72);
  EXPECT_EQ(pdf::dict_get_name(c.dictionary, "ColorSpace"), "DeviceRGB");
  EXPECT_EQ(c.data.size(), 6u);
  ASSERT_TRUE(c.smask_dictionary);
  EXPECT_EQ(c.smask_data, (std::vector<std::uint8_t>{254, 255}));
}

// An animated GIF or PNG gives its first frame and says so; a GIF of one
// frame, comments and control extensions beside it, says nothing.
TEST(ImagesToPdf, AnimatedPicturesTellTheirFramesAreLeft) {
  const auto gif = [](int frames) {
    // 1 × 1, a global table of two colours, then a comment and the frames.
    std::vector<std::uint8_t> out = bytes({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0,
                                           0, 0, 0x21, 0xFE, 3, 'h', 'i', '!', 0});
    // A frame is a graphic control extension with a delay of 10, then a 1 × 1 image block. The
    // extension appears in the one-frame file too, so it mustn't be taken as a sign of animation
    // by itself.
    for (int k = 0; k < frames; ++k) {
      append(out, {0x21, 0xF9, 4, 0, 10, 0, 0, 0});
      append(out, {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0});
    }
    out.push_back(0x3B);
    return out;
  };
  const auto notes_of = [](const std::vector<std::uint8_t>& file) {
    // The PNG below goes through here under the name "a.gif" as well and still has to be read as a
    // PNG, so the kind of picture comes from its bytes and not from its name.
    auto images = images_to_pdf("a.gif", file);
    EXPECT_TRUE(images);
    // A text no real note has, so that a failed conversion can't pass for a picture without notes.
    return images && images->size() == 1 ? images->front().notes : std::vector<std::string>{"no picture"};
  };
  EXPECT_EQ(notes_of(gif(1)), std::vector<std::string>{});
  EXPECT_EQ(notes_of(gif(3)),
            std::vector<std::string>{"the GIF is animated: only the first of its 3 frames is kept"});
  // A PNG of 1 × 1 whose acTL announces two frames, the still image the
  // first of them.
  const auto chunk = [](std::vector<std::uint8_t>& out, std::string_view type, std::vector<std::uint8_t> data) {
    // The length counts the data alone, without the type or the checksum.
    const auto length = static_cast<std::uint32_t>(data.size());
    append(out, {static_cast<int>(length >> 24), static_cast<int>((length >> 16) & 0xFF),
                 static_cast<int>((length >> 8) & 0xFF), static_cast<int>(length & 0xFF)});
    // The checksum covers the type and the data together, so both are joined before it is
    // computed.
    std::vector<std::uint8_t> typed(type.begin(), type.end());
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t b : typed) {
      crc ^= b;
      // Computes CRC-32 bit by bit. 0 − (crc & 1) is all ones when the lowest bit is set and zero
      // otherwise, so the polynomial is mixed in just when a one is shifted out.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc ^= 0xFFFFFFFF;
    append(out, {static_cast<int>(crc >> 24), static_cast<int>((crc >> 16) & 0xFF), static_cast<int>((crc >> 8) & 0xFF),
                 static_cast<int>(crc & 0xFF)});
  };
  std::vector<std::uint8_t> png = bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  chunk(png, "IHDR", bytes({0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0}));
  chunk(png, "acTL", bytes({0, 0, 0, 2, 0, 0, 0, 0}));
  // This frame control stands before IDAT, which makes the still image part of the animation. No
  // data for a second frame follows, so the 2 in the note can come from acTL alone.
  chunk(png, "fcTL", bytes({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0}));
  // zlib of the one row, filter 0 and gray 0x80, in a stored block.
  chunk(png, "IDAT", bytes({0x78, 0x01, 0x01, 0x02, 0x00, 0xFD, 0xFF, 0x00, 0x80, 0x00, 0x82, 0x00, 0x81}));
  chunk(png, "IEND", {});
  EXPECT_EQ(notes_of(png), std::vector<std::string>{"the PNG is animated: only the first of its 2 frames is kept"});
}

TEST(ImagesToPdf, RefusedBeforeDecoding) {
  // A GIF screen of 4096 × 4097 is refused before any decoding; a 127-byte
  // PCX or one with two 8-bit planes likewise.
  std::vector<std::uint8_t> gif = bytes({'G', 'I', 'F', '8', '9', 'a', 0x00, 0x10, 0x01, 0x10});
  // The file ends right after the screen's size, stored low byte first: 00 10 is 4096 and 01 10 is
  // 4097. A decoder run first would complain of the missing data instead, so this message shows
  // that the size is checked earlier.
  EXPECT_EQ(message_of(gif), "the GIF's screen is larger than 4096×4096 pixels");
  // A PCX header is 128 bytes long, so this one is short by a single byte, although its first
  // fields are in order.
  std::vector<std::uint8_t> pcx(127, 0);
  pcx[0] = 0x0A;
  pcx[1] = 5;
  pcx[2] = 1;
  pcx[3] = 8;
  EXPECT_EQ(message_of(pcx), "a damaged PCX header");
  // Now the header is complete, and the complaint has to come from its fields.
  pcx.resize(128, 0);
  pcx[8] = 9;   // Xmax
  pcx[10] = 9;  // Ymax
  pcx[65] = 2;  // planes
  pcx[66] = 10; // bytes per line
  EXPECT_EQ(message_of(pcx), "this PCX plane layout is not supported");
  // One plane is allowed, but Xmax 9 means 10 pixels in a row, which at 8 bits need 10 bytes, and
  // 5 are declared.
  pcx[65] = 1;
  pcx[66] = 5;
  EXPECT_EQ(message_of(pcx), "a damaged PCX header");
}

// The offset at byte 10 says where the pixels begin. A value that points into the headers is
// worked out anew from the header sizes and the palette, and other values are left alone.
TEST(ImagesToPdf, BmpOffsetRepair) {
  std::vector<std::uint8_t> bmp(70, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[10] = 14;  // points into the header
  bmp[14] = 40;
  bmp[28] = 8;  // 8 bits: a 256-entry palette
  // A file header of 14 bytes, an info header of 40, 256 palette entries of 4 bytes, and 4 bytes
  // of pixels. The pixels therefore begin at 1078.
  bmp.resize(14 + 40 + 1024 + 4, 0);
  const auto fixed = repair_bmp_data_offset(bmp);
  // The offset is stored low byte first, so 1078 = 0x436 reads as 0x36 and 0x04.
  EXPECT_EQ(fixed[10] | (fixed[11] << 8), 14 + 40 + 1024);
  bmp[10] = 200;  // already past the header: unchanged
  EXPECT_EQ(repair_bmp_data_offset(bmp), bmp);
}

// A JPEG 2000 box: the length, highest byte first, includes the 8 bytes of length and type, so an
// empty payload gives 8.
std::vector<std::uint8_t> box(std::string_view type, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> out;
  const std::uint32_t length = static_cast<std::uint32_t>(payload.size() + 8);
  append(out, {static_cast<int>(length >> 24), static_cast<int>((length >> 16) & 0xFF),
               static_cast<int>((length >> 8) & 0xFF), static_cast<int>(length & 0xFF)});
  append(out, type);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The signature box and a header box holding `header_boxes`, with no codestream after them. Files
// made here can be accepted only on the strength of what the header boxes say.
std::vector<std::uint8_t> jp2(const std::vector<std::uint8_t>& header_boxes) {
  std::vector<std::uint8_t> out = bytes({0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A});
  const auto h = box("jp2h", header_boxes);
  out.insert(out.end(), h.begin(), h.end());
  return out;
}

// Writes height before width, as the box is laid out. Height fills just the two low bytes of its
// field and has to stay below 65536; width uses all four, because a test needs 100001.
std::vector<std::uint8_t> ihdr(std::uint32_t height, std::uint32_t width) {
  return box("ihdr", bytes({0, 0, static_cast<int>(height >> 8), static_cast<int>(height & 0xFF),
                            static_cast<int>(width >> 24), static_cast<int>((width >> 16) & 0xFF),
                            static_cast<int>((width >> 8) & 0xFF), static_cast<int>(width & 0xFF), 0, 3,
                            7, 7, 0, 0}));
}

// The first argument is a copy, so the caller's boxes stay as they were.
std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ImagesToPdf, JpegTwoThousandBoxes) {
  struct Case {
    std::vector<std::uint8_t> data;
    std::string message;
  };
  std::vector<std::uint8_t> codestream = bytes({0xFF, 0x4F, 0xFF, 0x51});
  // One byte short of the 24 that reach to the end of the image offsets, so the size can't be
  // worked out. The next file has all 24, but its horizontal offset of 9 equals its horizontal
  // extent of 9, which leaves a width of 0.
  codestream.resize(23, 0);
  std::vector<std::uint8_t> equal_offset = bytes({0xFF, 0x4F, 0xFF, 0x51, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 9,
                                                  0, 0, 0, 9, 0, 0, 0, 0});
  // The files with boxes fail in turn for a missing header, a header without ihdr, an ihdr of 7
  // bytes where the full one has 14, and a width of 100001.
  const std::vector<Case> cases = {
      {codestream, "a damaged JPEG 2000 codestream"},
      {equal_offset, "a damaged JPEG 2000 codestream"},
      {bytes({0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}), "a JPEG 2000 file without a header"},
      {jp2({}), "a JPEG 2000 file without image size"},
      {jp2(box("ihdr", bytes({0, 0, 0, 1, 0, 0, 0}))), "bad image header"},
      {jp2(ihdr(10, 100001)), "unusual JPEG 2000 image size"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(c.data), c.message);

  // resd 3/1 × 10^4 pixels per metre on both axes: 762 pixels per inch; a
  // resc before it is the one used.
  auto res = [](std::string_view type, int n, int d, int e) {
    // Two fractions n/d, one for each axis, then their exponents of ten in a byte each. Both axes
    // get the same values here.
    return box(type, bytes({0, n, 0, d, 0, n, 0, d, e, e}));
  };
  auto dpi = [&](const std::vector<std::uint8_t>& res_box) {
    auto images = images_to_pdf("a.jp2", jp2(concat(ihdr(10, 20), box("res ", res_box))));
    EXPECT_TRUE(images);
    return images ? std::pair{images->front().x_resolution, images->front().y_resolution} : std::pair{0.0, 0.0};
  };
  // 3 × 10^4 pixels per metre × 0.0254 metres per inch = 762.
  const auto d762 = dpi(res("resd", 3, 1, 4));
  EXPECT_NEAR(d762.first, 762, 1e-9);
  EXPECT_NEAR(d762.second, 762, 1e-9);
  // One pixel per metre would be 0.0254 per inch and a page of absurd size, so the value is set
  // aside for 72.
  EXPECT_EQ(dpi(res("resd", 1, 1, 0)), (std::pair{72.0, 72.0}));
  EXPECT_NEAR(dpi(concat(res("resc", 3, 1, 4), res("resd", 1, 1, 0))).first, 762, 1e-9);
  auto images = images_to_pdf("a.jp2", jp2(ihdr(10, 20)));
  ASSERT_TRUE(images);
  EXPECT_EQ(images->front().width, 20u);
  EXPECT_EQ(images->front().height, 10u);
  EXPECT_EQ(pdf::dict_get_name(images->front().dictionary, "Filter"), "JPXDecode");
}

TEST(ImagesToPdf, RealFilesFromOutsideTools) {
  TOLVANESK_REQUIRE_PROGRAM("convert");
  TOLVANESK_REQUIRE_PROGRAM("exiftool");
  base_testing::TempDir dir;
  auto run = [&](const std::string& command) {
    auto r = base_testing::run_command("cd " + base_testing::shell_quote(dir.path().string()) + " && " + command, 120);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
  };
  run("convert -size 30x20 gradient:red-blue -density 144 -units PixelsPerInch a.jpg");
  run("cp a.jpg turned.jpg && exiftool -q -overwrite_original -Orientation=6 -n turned.jpg");
  // An alpha of 0.2 is stored as 0.2 × 255 = 51, so the mask expected below is 8 × 6 = 48 samples
  // of 51.
  run("convert -size 8x6 xc:'rgba(255,0,0,0.2)' -define png:color-type=6 alpha.png");
  run("convert -size 8x6 gradient:white-black -depth 16 -define png:color-type=0 deep.png");
  run("convert -size 8x6 xc:cyan -colorspace CMYK cmyk.jpg");

  auto load = [&](const char* name) {
    return images_to_pdf(name, base_testing::read_file_bytes(dir.path() / name));
  };
  auto plain = load("a.jpg");
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->front().width, 30u);
  EXPECT_NEAR(plain->front().x_resolution, 144, 1e-9);
  // An upright JPEG is stored as it is, without being coded again, so it loses nothing.
  EXPECT_EQ(plain->front().data, base_testing::read_file_bytes(dir.path() / "a.jpg"));

  auto turned = load("turned.jpg");
  ASSERT_TRUE(turned) << turned.error().message;
  // Orientation 6 asks viewers for a quarter turn, which exchanges the 30 and the 20. A PDF page
  // doesn't read that tag, so the picture itself has to be turned, and its bytes can't be those of
  // the file.
  EXPECT_EQ(turned->front().width, 20u);
  EXPECT_EQ(turned->front().height, 30u);
  EXPECT_NE(turned->front().data, base_testing::read_file_bytes(dir.path() / "turned.jpg"));

  auto alpha = load("alpha.png");
  ASSERT_TRUE(alpha) << alpha.error().message;
  ASSERT_TRUE(alpha->front().smask_dictionary);
  EXPECT_EQ(alpha->front().smask_data, std::vector<std::uint8_t>(48, 51));
  EXPECT_EQ(pdf::dict_get_name(alpha->front().dictionary, "ColorSpace"), "DeviceRGB");

  auto deep = load("deep.png");
  ASSERT_TRUE(deep) << deep.error().message;
  EXPECT_EQ(pdf::dict_get_name(deep->front().dictionary, "ColorSpace"), "DeviceGray");
  // The samples were 16 bits deep; 48 bytes for 48 pixels show that they were brought down to 8.
  // The gradient begins with white, so the first is 255.
  EXPECT_EQ(deep->front().data.size(), 48u);
  EXPECT_EQ(deep->front().data.front(), 255);

  auto cmyk = load("cmyk.jpg");
  ASSERT_TRUE(cmyk) << cmyk.error().message;
  EXPECT_EQ(pdf::dict_get_name(cmyk->front().dictionary, "ColorSpace"), "DeviceCMYK");
}

// The gray samples of a binary PGM or PPM file that pdfimages wrote (the
// red ones of a PPM), or nothing.
std::optional<std::vector<std::uint8_t>> gray_samples(const fs::path& prefix, int width, int height) {
  // pdfimages writes a PGM for gray pictures and a PPM for colour, so both names are tried. The
  // number 000 is the first image of the document.
  for (const char* kind : {"pgm", "ppm"}) {
    const fs::path file = prefix.string() + "-000." + kind;
    if (!fs::exists(file)) continue;
    const int channels = kind[1] == 'g' ? 1 : 3;
    const auto data = base_testing::read_file_bytes(file);
    const std::string header =
        (channels == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // The size is compared first, which keeps std::equal inside the data and makes sure the loop
    // below steps over whole pixels. Another picture size or depth gives nothing instead of wrong
    // samples.
    if (data.size() != header.size() + std::size_t(width) * height * channels ||
        !std::equal(header.begin(), header.end(), data.begin())) {
      return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    for (std::size_t i = header.size(); i < data.size(); i += channels) out.push_back(data[i]);
    return out;
  }
  return std::nullopt;
}

// JPEG files as PDF readers take them: frames that poppler's decoder can't
// read (12-bit, lossless) are re-encoded or refused, and a file cut short
// is refused; the others stay byte for byte. The re-encoded picture, as
// pdfimages decodes it from the page, is dcmtk's within the loss of one
// JPEG encoding.
TEST(ImagesToPdf, JpegFilesPdfReadersCanShow) {
  // The tools are checked before anything is made, so a machine lacking one of them doesn't fail
  // halfway.
  for (const char* tool : jpeg_testing::dcmtk_programs) TOLVANESK_REQUIRE_PROGRAM(tool);
  for (const char* tool : {"cjpeg", "pdfimages"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  base_testing::TempDir dir;
  constexpr int width = 64, height = 40;
  const auto twelve = jpeg_testing::dcmtk_stream(dir, jpeg_testing::twelve_bit_samples(width, height), width,
                                                 height, "+ee");
  const auto lossless =
      jpeg_testing::dcmtk_stream(dir, jpeg_testing::twelve_bit_samples(width, height), width, height, "+el");
  {
    // The braces close the file before cjpeg reads it.
    std::ofstream pgm(dir.path() / "ramp.pgm", std::ios::binary);
    pgm << "P5\n" << width << " " << height << "\n255\n";
    // A ramp across the 64 columns, from 0 to 63 × 4 = 252, the same in all rows.
    for (int i = 0; i < width * height; ++i) pgm.put(static_cast<char>(i % width * 4));
  }
  // Each call overwrites made.jpg, which does no harm because the bytes are returned before the
  // next one.
  const auto made = [&](const std::string& command) {
    const auto r = base_testing::run_command(
        "cd " + base_testing::shell_quote(dir.path().string()) + " && " + command + " ramp.pgm > made.jpg", 120);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
    return base_testing::read_file_bytes(dir.path() / "made.jpg");
  };
  const std::vector<std::uint8_t> plain = made("cjpeg -quality 90");
  const std::vector<std::uint8_t> arithmetic = made("cjpeg -arithmetic");
  ASSERT_GT(plain.size(), 100u);
  // The cases below cut the file by counting from its end, which is right only if the end marker
  // is the last thing in it.
  ASSERT_EQ(std::vector<std::uint8_t>(plain.end() - 2, plain.end()), bytes({0xFF, 0xD9}));
  // A camera's file: an Exif segment holding a thumbnail, with a scan and
  // an end marker of its own.
  std::vector<std::uint8_t> photo = bytes({0xFF, 0xD8});
  // The text holds the Exif identifier and a small TIFF header whose directory, at offset 8, is
  // empty. The complete JPEG follows as the thumbnail, so the file contains an earlier end marker
  // inside a segment.
  const auto exif = segment(0xE1, std::string_view("Exif\0\0II*\0\x08\0\0\0\0\0", 16), plain);
  photo.insert(photo.end(), exif.begin(), exif.end());
  // Skips the start marker, which was already written ahead of the Exif segment.
  photo.insert(photo.end(), plain.begin() + 2, plain.end());
  std::vector<std::uint8_t> reference;
  for (std::size_t i = 0; i + 1 < twelve.reference.size(); i += 2) {
    // The reference has two bytes a sample, low byte first. The shift by 4 brings 12 bits to 8: FF
    // 0F is 4095 and becomes 255.
    reference.push_back(static_cast<std::uint8_t>((twelve.reference[i] | twelve.reference[i + 1] << 8) >> 4));
  }
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    const char* refusal;  // empty: accepted
    bool same_bytes;
  };
  // "cut-photo.jpg" has lost its own end but still holds the thumbnail's end marker, which mustn't
  // count. "no-end.jpg" lacks nothing but the two marker bytes, so its picture is whole and it is
  // accepted unchanged, while cutting 48 bytes also takes picture data away.
  const std::vector<Case> cases = {
      {"twelve.jpg", twelve.stream, "", false},
      {"lossless.jpg", lossless.stream,
       "the picture is a lossless JPEG, which PDF readers can't show, and it can't be converted: lossless JPEG is "
       "not supported",
       false},
      {"cut.jpg", std::vector<std::uint8_t>(plain.begin(), plain.end() - 48),
       "the JPEG file is cut short: the end of its picture data is missing", false},
      {"cut-photo.jpg", std::vector<std::uint8_t>(photo.begin(), photo.end() - 48),
       "the JPEG file is cut short: the end of its picture data is missing", false},
      {"photo.jpg", photo, "", true},
      {"no-end.jpg", std::vector<std::uint8_t>(plain.begin(), plain.end() - 2), "", true},
      {"plain.jpg", plain, "", true},
      {"arithmetic.jpg", arithmetic, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto images = images_to_pdf(c.name, c.data);
    if (*c.refusal != 0) {
      ASSERT_FALSE(images);
      EXPECT_EQ(images.error().message, c.refusal);
      continue;
    }
    ASSERT_TRUE(images) << images.error().message;
    ASSERT_EQ(images->size(), 1u);
    const PreparedImage& image = images->front();
    EXPECT_EQ(image.width, std::uint32_t{width});
    EXPECT_EQ(image.height, std::uint32_t{height});
    EXPECT_EQ(image.data == c.data, c.same_bytes);
    // Of the accepted files just the 12-bit one goes on from here, since the rest are the input
    // bytes again.
    if (c.same_bytes) continue;
    const auto frame = varnosta::jpeg::probe_jpeg_frame(image.data);
    ASSERT_TRUE(frame);
    // 0xC0 is a baseline frame, and with 8 bits a sample it is the plainest kind of JPEG.
    EXPECT_EQ(frame->first, 0xC0);
    EXPECT_EQ(frame->second, 8);
    // The vector is moved into the document, so `image`, which refers into it, can't be used after
    // this.
    auto document = images_document(std::move(*images), "twelve");
    ASSERT_TRUE(document) << document.error();
    auto saved = pdf::save_document(*document, {});
    ASSERT_TRUE(saved);
    const fs::path file = dir.path() / "twelve.pdf";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    // Without a format option pdfimages decodes the picture and writes PGM or PPM, which
    // gray_samples can read.
    ASSERT_EQ(base_testing::run_command("pdfimages " + base_testing::shell_quote(file.string()) + " " +
                                        base_testing::shell_quote((dir.path() / "drawn").string()))
                  .status,
              0);
    const auto drawn = gray_samples(dir.path() / "drawn", width, height);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(reference.size(), drawn->size());
    int largest = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) largest = std::max(largest, std::abs(reference[i] - (*drawn)[i]));
    // Compares the worst pixel with dcmtk's own decoding. 16 of 255 levels leave room for the loss
    // of one encoding, but not for a wrong shift from 12 bits to 8.
    EXPECT_LE(largest, 16);
  }
}

// Pictures of a wide-gamut RGB profile (made here: ProPhoto's primaries,
// gamma 1.8) and the sRGB colours Pillow's colour management sees in them;
// also one picture whose profile is for grey and one whose profile is cut
// short. The bands' colours at their centres, "r,g,b r,g,b r,g,b"; `px`
// prints a rendering's.
constexpr std::string_view profile_pictures_script = R"(import io, struct, sys
from PIL import Image, ImageCms

def s15(v):
    return struct.pack('>i', round(v * 65536))

def tag_xyz(x, y, z):
    return b'XYZ \0\0\0\0' + s15(x) + s15(y) + s15(z)

def wide_profile():
    # A matrix profile of wide primaries (ProPhoto's, D50) and gamma 1.8.
    desc_text = b'wide\0'
    tags = [
        (b'desc', b'desc\0\0\0\0' + struct.pack('>I', len(desc_text)) + desc_text + b'\0' * 79),
        (b'wtpt', tag_xyz(0.9642, 1.0, 0.8249)),
        (b'rXYZ', tag_xyz(0.7977, 0.2880, 0.0)),
        (b'gXYZ', tag_xyz(0.1352, 0.7119, 0.0)),
        (b'bXYZ', tag_xyz(0.0313, 0.0001, 0.8249)),
        (b'rTRC', b'curv\0\0\0\0' + struct.pack('>IH', 1, round(1.8 * 256)) + b'\0\0'),
        (b'cprt', b'text\0\0\0\0none\0\0\0\0'),
    ]
    tags.insert(6, (b'gTRC', tags[5][1]))
    tags.insert(7, (b'bTRC', tags[5][1]))
    table, data = b'', b''
    offset = 128 + 4 + 12 * len(tags)
    for sig, body in tags:
        while len(body) % 4: body += b'\0'
        table += sig + struct.pack('>II', offset + len(data), len(body))
        data += body
    size = offset + len(data)
    header = struct.pack('>I', size) + b'none' + bytes([2, 0x10, 0, 0]) + b'mntrRGB XYZ ' + b'\0' * 12 + b'acsp'
    header += b'\0' * 28 + s15(0.9642) + s15(1.0) + s15(0.8249)
    header += b'\0' * (128 - len(header))
    return header + struct.pack('>I', len(tags)) + table + data

BANDS = [(40, 200, 60), (200, 40, 40), (30, 60, 220)]

def picture():
    im = Image.new('RGB', (24, 16))
    for i, c in enumerate(BANDS):
        im.paste(c, (8 * i, 0, 8 * i + 8, 16))
    return im

if sys.argv[1] == 'make':
    d = sys.argv[2]
    wide = wide_profile()
    im = picture()
    for name in ('wide.jpg', 'wide.png', 'wide.tif'):
        im.save(d + '/' + name, quality=100, subsampling=0, icc_profile=wide)
    gray = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()
    gray = gray[:16] + b'GRAY' + gray[20:]
    im.save(d + '/grey-profile.jpg', quality=100, subsampling=0, icc_profile=gray)
    im.save(d + '/cut-profile.jpg', quality=100, subsampling=0, icc_profile=wide[:200])
    srgb = ImageCms.createProfile('sRGB')
    seen = ImageCms.profileToProfile(im, ImageCms.ImageCmsProfile(io.BytesIO(wide)), srgb)
    print(' '.join('%d,%d,%d' % seen.getpixel((8 * i + 4, 8)) for i in range(3)))
else:
    im = Image.open(sys.argv[2]).convert('RGB')
    w, h = im.size
    print(' '.join('%d,%d,%d' % im.getpixel(((2 * i + 1) * w // 6, h // 2)) for i in range(3)))
)";

// A picture's profile goes into the page with it, so the page shows what
// colour management shows of the picture; a profile that can't stand for
// its colours is told and the colours are taken as device colours.
TEST(ImagesToPdf, ColourProfilesGoIntoThePage) {
  // A fixed path, because the same interpreter is started by that path below.
  TOLVANESK_REQUIRE_PROGRAM("/usr/bin/python3");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  base_testing::TempDir dir;
  const fs::path script = dir.path() / "pictures.py";
  std::ofstream(script) << profile_pictures_script;
  const auto python = [&](const std::string& arguments) {
    const auto r = base_testing::run_command(
        "/usr/bin/python3 " + base_testing::shell_quote(script.string()) + " " + arguments, 120);
    EXPECT_EQ(r.status, 0) << r.output;
    // The script's output ends in a line end, which has to go before the text is compared with
    // `device`.
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  };
  // This run also writes the picture files, so it has to come before the cases are read. What it
  // prints are the colours that Pillow sees through the wide profile.
  const std::string managed = python("make " + base_testing::shell_quote(dir.path().string()));
  // The script's own band colours, that is, what is shown when a profile is ignored.
  const std::string device = "40,200,60 200,40,40 30,60,220";
  // If both were the same, the cases below couldn't tell a profile that is used from one that is
  // dropped.
  ASSERT_NE(managed, device);
  struct Case {
    const char* name;
    // Refers to `managed` or `device`, which both outlive the list.
    const std::string& seen;
    const char* note;  // empty: none
  };
  // The three wide files carry one profile through three formats. The gray one is a valid sRGB
  // profile whose colour space field was overwritten, and the cut one keeps just the first 200
  // bytes of the wide profile.
  const std::vector<Case> cases = {
      {"wide.jpg", managed, ""},
      {"wide.png", managed, ""},
      {"wide.tif", managed, ""},
      {"grey-profile.jpg", device,
       "the picture's colour profile is for grey, but the picture is RGB: its colours are taken as device colours"},
      {"cut-profile.jpg", device,
       "the picture's colour profile is damaged: its colours are taken as device colours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto images = images_to_pdf(c.name, base_testing::read_file_bytes(dir.path() / c.name));
    ASSERT_TRUE(images) << images.error().message;
    ASSERT_EQ(images->size(), 1u);
    // Has to be read before the images are moved into the document below.
    EXPECT_EQ(images->front().notes, *c.note == 0 ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    auto document = images_document(std::move(*images), "profile");
    ASSERT_TRUE(document) << document.error();
    auto saved = pdf::save_document(*document, {});
    ASSERT_TRUE(saved);
    const fs::path file = dir.path() / "page.pdf";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    const fs::path drawn = dir.path() / "drawn";
    // 288 dots per inch make four pixels a point, so the middle of a band lies well away from
    // smoothed edges. With -singlefile the name is "drawn.png", without a page number.
    ASSERT_EQ(base_testing::run_command("pdftoppm -r 288 -singlefile -png " + base_testing::shell_quote(file.string()) +
                                        " " + base_testing::shell_quote(drawn.string()))
                  .status,
              0);
    // Samples the rendering at 1/6, 1/2 and 5/6 of its width, the centres of the three bands, so
    // its exact pixel size doesn't matter.
    const std::string shown = python("px " + base_testing::shell_quote(drawn.string() + ".png"));
    // Within two levels of each component (the JPEG's loss).
    int r[9] = {}, w[9] = {};
    // Insists on nine numbers, since a short line would leave zeros in the array and compare as
    // black.
    ASSERT_EQ(std::sscanf(shown.c_str(), "%d,%d,%d %d,%d,%d %d,%d,%d", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6],
                          &r[7], &r[8]),
              9)
        << shown;
    ASSERT_EQ(std::sscanf(c.seen.c_str(), "%d,%d,%d %d,%d,%d %d,%d,%d", &w[0], &w[1], &w[2], &w[3], &w[4], &w[5], &w[6],
                          &w[7], &w[8]),
              9);
    for (int i = 0; i < 9; ++i) EXPECT_LE(std::abs(r[i] - w[i]), 2) << shown << " against " << c.seen;
  }
}

// Pixels over resolution times 72: 3000 / 300 × 72 = 720 points and 2000 / 300 × 72 = 480.
TEST(ImagesToPdf, PageSizeRule) {
  PreparedImage image;
  image.width = 3000;
  image.height = 2000;
  image.x_resolution = image.y_resolution = 300;
  EXPECT_EQ(image_page_size(image), (std::pair{720.0, 480.0}));
  image.width = 300000;
  image.height = 100;
  image.x_resolution = image.y_resolution = 72;
  const auto [w, h] = image_page_size(image);
  // 300000 points is over the limit of 14400, so both sides shrink by 14400 / 300000 = 0.048. The
  // height follows as 100 × 0.048 = 4.8, which keeps the picture's proportions.
  EXPECT_DOUBLE_EQ(w, 14400);
  EXPECT_DOUBLE_EQ(h, 4.8);
}

}  // namespace
