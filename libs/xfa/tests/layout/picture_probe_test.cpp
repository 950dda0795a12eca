/*
 * Checks the code that recognises picture formats and reads their pixel size straight from header
 * bytes. The first test feeds it small headers built by hand, where each field can be set to a
 * limit or a wrong value, and also covers item boxes and data node counts. The second writes real
 * pictures with command-line tools and compares the sizes with what identify reports. It then cuts
 * each file short at many lengths to check that the readers stop at the end of the data.
 */
#include "xfa/picture_probe.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace varnosta::xfa {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes into existing bytes and does not grow the vector, so b must already hold at + 4 bytes.
// The same goes for the little-endian writers below.
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_le16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

Bytes png_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // 33 bytes are the 8-byte signature, 8 bytes of chunk length and type, 13 of IHDR data and a
  // 4-byte checksum. The checksum stays zero, so these tests rely on the probe not verifying it.
  b.resize(33, 0);
  put_be32(b, 16, w);
  put_be32(b, 20, h);
  return b;
}

// A BMP with a 40-byte info header and 8 bits a pixel, colours used 0.
Bytes bmp8(std::uint32_t stored_offset, std::size_t size) {
  Bytes b(size, 0);
  b[0] = 'B';
  b[1] = 'M';
  put_le32(b, 2, static_cast<std::uint32_t>(size));
  // Offset 10 holds the start of the pixel data, the field that fix_bmp_data_offset corrects. The
  // info header follows at 14, with width at 18, height at 22 and bits per pixel at 28. The size
  // passed in must be at least 30.
  put_le32(b, 10, stored_offset);
  put_le32(b, 14, 40);
  put_le32(b, 18, 4);
  put_le32(b, 22, 4);
  put_le16(b, 26, 1);
  put_le16(b, 28, 8);
  return b;
}

TEST(XfaPictureProbe, HeadersByHand) {
  // Five bytes are one short of a full GIF signature, so this does not count as a GIF.
  EXPECT_EQ(sniff_form_image_kind(Bytes{'G', 'I', 'F', '8', '9'}), FormImageKind::Other);
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 5, 0};
  EXPECT_EQ(sniff_form_image_kind(gif), FormImageKind::Gif);
  EXPECT_EQ(probe_form_image_size(gif), std::nullopt);  // zero width
  Bytes not_ihdr = png_header(3, 4);
  not_ihdr[12] = 'X';
  EXPECT_EQ(probe_form_image_size(not_ihdr), std::nullopt);
  EXPECT_EQ(probe_form_image_size(png_header(3, 4)), (PixelSize{3, 4}));

  // JPEG: Adobe before SOF2, fill bytes, a lone C4 is no frame header.
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2,
                0xFF, 0xFF, 0xFF, 0xC2, 0, 17, 8, 0, 20, 0, 30, 4, 0, 0, 0, 0, 0, 0};
  // The frame header stores height before width, 20 then 30, and the result gives width first. The
  // final 1 is not a copy of the Adobe segment's transform byte, which is 2 here.
  EXPECT_EQ(read_jpeg_header(jpeg), (JpegHeader{30, 20, 4, 1}));
  Bytes dht = {0xFF, 0xD8, 0xFF, 0xC4, 0, 17, 8, 0, 20, 0, 30, 4, 0, 0, 0, 0};
  EXPECT_EQ(read_jpeg_header(dht), std::nullopt);

  // The pixel limits of embedded pictures.
  struct Limit {
    std::uint32_t w, h;
    bool accepted;
  };
  // The cases pin a limit of 65,535 per side and one on the pixel total near 20 million: 65,535 x
  // 305 is 19,988,175 and passes, 65,535 x 306 is 20,053,710 and does not. 4,472 squared and 4,473
  // squared lie just either side of it as well.
  for (const Limit c : {Limit{65'535, 305, true}, Limit{65'535, 306, false}, Limit{65'536, 1, false},
                        Limit{4'472, 4'472, true}, Limit{4'473, 4'472, false}}) {
    EXPECT_EQ(checked_image_pixel_size(png_header(c.w, c.h)).has_value(), c.accepted) << c.w << " x " << c.h;
  }

  // A palette BMP whose stored offset points at its palette.
  const Bytes into_palette = bmp8(54, 1100);
  const auto fixed = fix_bmp_data_offset(into_palette);
  ASSERT_TRUE(fixed);
  // With 0 colours used, an 8-bit BMP has 256 palette entries of 4 bytes, so pixels start at 14 +
  // 40 + 1024 = 1078. An offset already at or past that point is left alone, as 1078 and 1090
  // show.
  EXPECT_EQ((*fixed)[10] | (*fixed)[11] << 8, 1078);
  EXPECT_FALSE(fix_bmp_data_offset(bmp8(1078, 1100)));
  EXPECT_FALSE(fix_bmp_data_offset(bmp8(1090, 1100)));
  EXPECT_FALSE(fix_bmp_data_offset(bmp8(54, 1000)));  // the palette would end past the data

  // A draw turned a quarter about its position.
  NodeProperties node;
  node.x = 100;
  node.y = 50;
  node.rotate = 1;
  // The quarter turn swaps the sides and swings the box up from its position: 50 - 40 gives a top
  // of 10. A field with the same properties keeps its unturned box.
  EXPECT_EQ(item_box(TemplateItemKind::Draw, node, 40, 10), (ItemBox{100, 10, 10, 40}));
  EXPECT_EQ(item_box(TemplateItemKind::Field, node, 40, 10), (ItemBox{100, 50, 40, 10}));
  node.anchor_x = 1;
  node.anchor_y = 0.5;
  node.rotate = 2;
  // The anchor is the middle of the right edge, so unturned the box would span x 60 to 100 and y
  // 45 to 55. A half turn about (100, 50) moves it to x 100 to 140 and leaves y as it was.
  EXPECT_EQ(item_box(TemplateItemKind::Draw, node, 40, 10), (ItemBox{100, 45, 40, 10}));

  XfaDataNode a{"a", "", {XfaDataNode{"b", "", {}, false}, XfaDataNode{"c", "", {}, false}}, true};
  EXPECT_EQ(count_data_nodes(std::span<const XfaDataNode>(&a, 1)), 3u);
}

struct Fixture {
  const char* name;
  const char* make;  // shell line; $D is the directory, the file is $D/NAME
  FormImageKind kind;
  bool turned = false;  // the sides are exchanged against identify's
  std::uint32_t bmp_header = 0;  // the info-header size the writer must have used
};

// Puts three extra 0xFF bytes before the first frame header marker, which JPEG allows as fill. The
// search starts at 2 to pass the start-of-image marker, and without a match the bytes come back
// unchanged.
Bytes insert_fill_before_sof(Bytes b) {
  for (std::size_t i = 2; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] >= 0xC0 && b[i + 1] <= 0xC2) {
      b.insert(b.begin() + static_cast<std::ptrdiff_t>(i), {0xFF, 0xFF, 0xFF});
      break;
    }
  }
  return b;
}

TEST(XfaPictureProbe, SizesAgreeWithIdentify) {
  TOLVANESK_REQUIRE_PROGRAM("convert");
  TOLVANESK_REQUIRE_PROGRAM("identify");
  TOLVANESK_REQUIRE_PROGRAM("tiffset");
  TOLVANESK_REQUIRE_PROGRAM("jpegtran");
  base_testing::TempDir dir;
  const Fixture fixtures[] = {
      {"rgb.png", "convert -size 37x23 plasma:fractal -seed 1 PNG24:$F", FormImageKind::Png},
      {"rgba.png", "convert -size 29x31 xc:'rgba(10,20,30,0.5)' PNG32:$F", FormImageKind::Png},
      {"gray16.png", "convert -size 41x17 gradient: -depth 16 $F", FormImageKind::Png},
      {"a87.gif", "convert -size 19x7 xc:blue GIF87:$F", FormImageKind::Gif},
      {"a89.gif", "convert -size 21x9 xc:red GIF:$F", FormImageKind::Gif},
      {"core.bmp", "convert -size 23x11 xc:green BMP2:$F", FormImageKind::Bmp, false, 12},
      {"info.bmp", "convert -size 25x13 xc:green BMP3:$F", FormImageKind::Bmp, false, 40},
      {"v5.bmp", "convert -size 27x15 xc:'rgba(0,128,0,0.5)' BMP:$F", FormImageKind::Bmp, false, 124},
      {"lsb.tif", "convert -size 33x19 xc:gray -endian LSB TIFF:$F", FormImageKind::Tiff},
      {"msb.tif", "convert -size 35x21 xc:gray -endian MSB TIFF:$F", FormImageKind::Tiff},
      {"turned.tif", "convert -size 100x200 xc:gray TIFF:$F && tiffset -s 274 6 $F", FormImageKind::Tiff, true},
      {"base.jpg", "convert -size 45x27 plasma: -seed 2 $F", FormImageKind::Jpeg},
      {"prog.jpg", "convert -size 47x29 plasma: -seed 3 $D/p.jpg && jpegtran -progressive $D/p.jpg > $F",
       FormImageKind::Jpeg},
      {"cmyk.jpg", "convert -size 49x31 plasma: -seed 4 -colorspace CMYK $F", FormImageKind::Jpeg},
  };
  for (const Fixture& f : fixtures) {
    const std::string path = (dir.path() / f.name).string();
    const std::string env = "D=" + base_testing::shell_quote(dir.path().string()) + " F=" +
                            base_testing::shell_quote(path) + "; ";
    ASSERT_EQ(base_testing::run_command(env + f.make, 60).status, 0) << f.make;
    const auto identified = base_testing::run_command("identify -format '%w %h' " + base_testing::shell_quote(path) + "[0]",
                                                      60, base_testing::ErrorOutput::discarded);
    ASSERT_EQ(identified.status, 0) << f.name;
    unsigned w = 0;
    unsigned h = 0;
    ASSERT_EQ(std::sscanf(identified.output.c_str(), "%u %u", &w, &h), 2) << identified.output;
    // Orientation 6 shows the picture turned a quarter, and the probe reports the sides as shown.
    // identify prints the stored 100 x 200, so the expected sides are exchanged to 200 x 100.
    if (f.turned) std::swap(w, h);
    const Bytes bytes = base_testing::read_file_bytes(path);
    EXPECT_EQ(sniff_form_image_kind(bytes), f.kind) << f.name;
    // Confirms that the tool wrote the header variant this fixture is meant to cover; otherwise
    // the size check could pass on a different kind of BMP.
    if (f.bmp_header != 0) {
      ASSERT_GT(bytes.size(), 18u);
      EXPECT_EQ(bytes[14] | bytes[15] << 8, static_cast<int>(f.bmp_header)) << f.name;
    }
    EXPECT_EQ(probe_form_image_size(bytes), (PixelSize{w, h})) << f.name;

    if (std::string_view(f.name) == "cmyk.jpg") {
      const auto header = read_jpeg_header(bytes);
      ASSERT_TRUE(header);
      EXPECT_EQ(header->components, 4);
      EXPECT_EQ(header->adobe, 1);
    }
    if (f.kind == FormImageKind::Jpeg) {
      EXPECT_EQ(probe_form_image_size(insert_fill_before_sof(bytes)), (PixelSize{w, h})) << f.name << " with fill";
    }
    // Truncated copies: never a read past the end (the sanitizers watch),
    // and none while the header is cut.
    for (std::size_t n = 0; n < std::min<std::size_t>(bytes.size(), 2048); ++n) {
      // A fresh vector of exactly n bytes puts the end of the allocation at the cut, so a read
      // beyond it is visible to the sanitizers. A view into the full file would hide it.
      const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      const auto size = probe_form_image_size(cut);
      if (n < 10) {
        EXPECT_FALSE(size) << f.name << " cut at " << n;
      }
      if (f.kind == FormImageKind::Jpeg && size) {
        EXPECT_EQ(*size, (PixelSize{w, h}));
      }
      (void)fix_bmp_data_offset(cut);
      (void)read_jpeg_header(cut);
    }
  }

  // An 8-bit BMP whose offset points into its palette is corrected, then
  // sized as identify sizes the original.
  const std::string pal = (dir.path() / "pal.bmp").string();
  ASSERT_EQ(base_testing::run_command("convert -size 64x3 plasma:fractal -seed 5 -colors 100 -type palette BMP3:" +
                                      base_testing::shell_quote(pal)).status, 0);
  Bytes bytes = base_testing::read_file_bytes(pal);
  ASSERT_GT(bytes.size(), 60u);
  ASSERT_EQ(bytes[28], 8) << "not an 8-bit palette BMP";
  put_le32(bytes, 10, 54);
  const auto fixed = fix_bmp_data_offset(bytes);
  ASSERT_TRUE(fixed);
  const std::string fixed_path = (dir.path() / "fixed.bmp").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before identify opens it.
  std::ofstream(fixed_path, std::ios::binary).write(reinterpret_cast<const char*>(fixed->data()),
                                                    static_cast<std::streamsize>(fixed->size()));
  const auto identified = base_testing::run_command("identify -format '%w %h' " + base_testing::shell_quote(fixed_path),
                                                    60, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(identified.output, "64 3");
  // Compares the whole file, so the correction must restore the offset exactly and change no other
  // byte.
  EXPECT_EQ(base_testing::read_file_bytes(pal), Bytes(fixed->begin(), fixed->end()))
      << "the correction should give back the offset the writer stored";
  // The uncorrected bytes are probed here: the size comes from the info header and does not depend
  // on the data offset.
  EXPECT_EQ(probe_form_image_size(bytes), (PixelSize{64, 3}));
}

}  // namespace
}  // namespace varnosta::xfa
