/*
 * The JBIG2 encoder is held to its input limits, its stream layout and its choice between two
 * encodings of a page. encode_jbig2 weighs a generic region, which codes the bitmap directly,
 * against a symbol encoding that stores repeated shapes once. The tests call both building blocks
 * themselves and work out which result should win. Hand-built pages and a rendered page of text
 * then go through jbig2dec and pdfimages, which must return the same pixels. The segment at index
 * 1 tells the encodings apart: type 39 for the generic one, type 0 for a symbol dictionary.
 */
#include "stream-codecs/jbig2_encoder.hpp"

#include <gtest/gtest.h>

#include <base_testing/require.hpp>

#include <string>

#include "ccitt_jbig2_test_tools.hpp"
#include "jbig2_generic.hpp"
#include "jbig2_symbols.hpp"
#include "stream-codecs/mq_encoder.hpp"

namespace varnosta::codecs {
namespace {

using namespace bilevel_test;

TEST(Jbig2Encoder, InputChecks) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bytes;
    const char* text;  // nullptr: accepted
  };
  // Width 65535 takes 8192 bytes per row and passes with 4096 rows but fails with 4097, although
  // the data has the right size in both cases. The 16-wide entries need 2 x 5 = 10 bytes: 9 fail,
  // and 11 pass.
  const Case cases[] = {
      {0, 5, 10, "unsupported filter: JBIG2 encoding of 0 \xC3\x97 5 samples"},
      {5, 0, 10, "unsupported filter: JBIG2 encoding of 5 \xC3\x97 0 samples"},
      {65536, 1, 8192, "unsupported filter: JBIG2 encoding of 65536 \xC3\x97 1 samples"},
      {65535, 4096, 8192u * 4096u, nullptr},
      {65535, 4097, 8192u * 4097u,
       "unsupported filter: JBIG2 encoding of 65535 \xC3\x97 4097 samples"},
      {16, 5, 9, "JBIG2Decode: corrupt data: 9 bytes for 5 rows of 16 samples"},
      {16, 5, 10, nullptr},
      {16, 5, 11, nullptr},
  };
  for (const Case& c : cases) {
    const Bytes data(c.bytes, 0xFF);
    const auto r = check_jbig2_input(data, c.width, c.height);
    if (c.text == nullptr) {
      ASSERT_TRUE(r.has_value()) << c.width << "x" << c.height;
      // Surplus input is cut off: 11 bytes for 16 x 5 come back as 10.
      EXPECT_EQ(r->size(), (std::size_t{c.width} + 7) / 8 * c.height);
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().text(), c.text);
      // The public encoder must give the same message as the check on its own. Accepted sizes are
      // not encoded here.
      const auto e = encode_jbig2(data, c.width, c.height);
      ASSERT_FALSE(e.has_value());
      EXPECT_EQ(e.error().text(), c.text);
    }
  }
}

TEST(Jbig2Encoder, GenericStreamLayout) {
  const Image im = pattern_image(300, 70, 8);
  const Bytes out = encode_jbig2_generic_region(im.data, 300, 70);
  const Bytes head{0x00, 0x00, 0x00, 0x00, 0x30, 0x00, 0x01, 0x00, 0x00, 0x00, 0x13,
                   0x00, 0x00, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x46};
  // std::equal with three iterators reads as many bytes from the output as the expected head has,
  // so the length is asserted first.
  ASSERT_GT(out.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), out.begin()));
  const auto segments = jbig2_segments(out);
  ASSERT_TRUE(segments.has_value());
  ASSERT_EQ(segments->size(), 2u);
  const auto& region = (*segments)[1];
  EXPECT_EQ(region.number, 1u);
  EXPECT_EQ(region.type, 39);
  EXPECT_EQ(region.referred_flags, 0x00);
  // The dimensions passed in, 300 and 70, show up here as 0x012C and 0x46, just as they do in the
  // page head above.
  const Bytes region_head{0, 0, 0x01, 0x2C, 0, 0, 0, 0x46, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0x08, 0x03, 0xFF, 0xFD, 0xFF, 0x02, 0xFE, 0xFE, 0xFE};
  ASSERT_GT(region.data.size(), region_head.size() + 2);
  EXPECT_TRUE(std::equal(region_head.begin(), region_head.end(), region.data.begin()));
  // The arithmetic-coded data closes with the marker bytes 0xFF 0xAC.
  EXPECT_EQ(region.data[region.data.size() - 2], 0xFF);
  EXPECT_EQ(region.data.back(), 0xAC);
}

// An all-white page codes nothing but its typical-prediction decisions: 1
// for the first row (the white row above it is predicted), 0 after it.
TEST(Jbig2Encoder, AllWhitePageCodesOnlyPredictionDecisions) {
  const Image im = Image::white(200, 50);
  MqEncoder expected;
  std::vector<MqContext> contexts(jbig2::generic_contexts, 0);
  // One decision per row, all in the same context, so the adaptive state carries over from row to
  // row just as it does in the encoder.
  for (std::uint32_t y = 0; y < 50; ++y) expected.encode_bit(contexts[jbig2::sltp_context], y == 0);
  const Bytes code = expected.finish();
  const Bytes generic = encode_jbig2_generic_region(im.data, 200, 50);
  ASSERT_GT(generic.size(), code.size());
  // Headers come first in the stream, so the expected code is compared with its tail.
  EXPECT_TRUE(std::equal(code.begin(), code.end(), generic.end() - static_cast<std::ptrdiff_t>(code.size())));
  const auto best = encode_jbig2(im.data, 200, 50);
  ASSERT_TRUE(best.has_value());
  EXPECT_EQ(*best, generic);
}

// The candidate that encode_jbig2 returns is the shortest, ties going to
// the generic encoding.
TEST(Jbig2Encoder, TheShorterEncodingWins) {
  std::vector<Image> images{pattern_image(120, 80, 2), pattern_image(400, 300, 3)};
  // Many copies of two shapes: the symbol encoding wins.
  Image glyphs = Image::white(600, 200);
  for (std::uint32_t y = 5; y + 12 < 200; y += 16) {
    for (std::uint32_t x = 3; x + 10 < 600; x += 14) {
      glyphs.fill_black(x, y, 8, 10);
      // The extra mark starts two rows below the 10-row shape, so it is a separate component.
      // About a third of the cells get one: the cell at x = 3, y = 5 does (0 + 0), its neighbour
      // at x = 17 does not (1 + 0).
      if ((x / 14 + y / 16) % 3 == 0) glyphs.fill_black(x + 2, y + 12, 4, 2);
      glyphs.set_black(x + 3, y + 4, false);
    }
  }
  images.push_back(glyphs);
  for (const Image& im : images) {
    const Bytes generic = encode_jbig2_generic_region(im.data, im.width, im.height);
    const auto parts = jbig2::analyse_jbig2_components(im.data, im.width, im.height);
    ASSERT_TRUE(parts.has_value());
    std::optional<Bytes> best;
    for (const std::uint32_t min_uses : {1u, 2u}) {
      auto c = jbig2::encode_jbig2_symbols(*parts, im.width, im.height, min_uses);
      // A symbol encoding may be absent. The strict comparison keeps the first candidate on a tie,
      // and the one below does the same for the generic encoding.
      if (c && (!best || c->size() < best->size())) best = std::move(c);
    }
    const Bytes expected = best && best->size() < generic.size() ? *best : generic;
    const auto got = encode_jbig2(im.data, im.width, im.height);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, expected) << im.width;
  }
  const auto got = encode_jbig2(glyphs.data, glyphs.width, glyphs.height);
  // Dereferenced without a check because the loop has already asserted that this image encodes.
  const auto segments = jbig2_segments(*got);
  ASSERT_TRUE(segments.has_value());
  EXPECT_EQ((*segments)[1].type, 0) << "the symbol encoding should win on repeated shapes";
}

// A page of text as a scanner would give it: a PDF with standard-14 text
// rendered by pdftoppm at 150 dpi in black and white.
std::optional<Image> scanned_text_page(const TempDir& dir) {
  std::string content = "BT /F1 11 Tf 14 TL 72 740 Td\n";
  const char* lines[] = {
      "Tolvanesk scanned page: the quick brown fox jumps over the lazy dog.",
      "Pack my box with five dozen liquor jugs; sphinx of black quartz, judge my vow.",
      "0123456789 (parentheses) [brackets] {braces} and a few symbols: # $ % & * + = ?",
      "The same words repeat, so the same glyph shapes repeat all over the page.",
  };
  for (int i = 0; i < 40; ++i) {
    // Parentheses inside a PDF string need no escape as long as they are balanced, so changed text
    // must keep them in pairs.
    content += "(" + std::string(lines[i % 4]) + ") Tj T*\n";
  }
  content += "ET\nBT /F2 18 Tf 72 90 Td (Bold heading at the bottom of the page) Tj ET\n";
  // 492 points at 150 dpi come to 492 x 150 / 72 = 1025 pixels.
  content += "0 0 0 rg 60 60 492 3 re f\n";  // a rule wider than 256 pixels
  const Bytes pdf = assemble_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R "
      "/F2 6 0 R >> >> /Contents 4 0 R >>",
      stream_object("", std::span(reinterpret_cast<const std::uint8_t*>(content.data()),
                                  content.size())),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>",
  });
  write_file(dir / "text.pdf", pdf);
  // With -singlefile no page number is added to the name, so the output is exactly scan.pbm.
  if (!run_tool("pdftoppm -mono -r 150 -singlefile '" + (dir / "text.pdf").string() + "' '" +
                (dir / "scan").string() + "'")) {
    return std::nullopt;
  }
  return read_pbm(read_file(dir / "scan.pbm"));
}

// Shapes that touch, including only at a corner, and shapes inside the box
// of another.
Image touching_shapes() {
  // Width 97 leaves a single used bit in each row's last byte, which puts the right-edge pixels
  // next to seven padding bits.
  Image im = Image::white(97, 61);
  for (std::uint32_t k = 0; k < 5; ++k) {
    const std::uint32_t x = 4 + 18 * k;
    im.fill_black(x, 5, 6, 6);
    im.fill_black(x + 6, 11, 5, 5);  // corner to corner with the first square
    im.fill_black(x, 30, 12, 2);     // a ring with a dot inside
    im.fill_black(x, 40, 12, 2);
    im.fill_black(x, 30, 2, 12);
    im.fill_black(x + 10, 30, 2, 12);
    // The ring is 12 x 12 with walls 2 thick, so its hole spans x + 2 to x + 9, and the dot at x +
    // 5 touches no wall.
    im.set_black(x + 5, 35);
  }
  im.fill_black(0, 50, 97, 1);  // touches the right edge
  im.set_black(96, 60);         // the last pixel
  return im;
}

// Many instances of a few shapes: more than one text region's worth.
Image many_instances() {
  Image im = Image::white(1200, 600);
  std::uint32_t k = 0;
  for (std::uint32_t y = 1; y + 3 < 600; y += 5) {
    // The grid has 240 columns and 120 rows, 28800 shapes in all. None is wider than 2 or taller
    // than 3 on a pitch of 5, so neighbours never touch.
    for (std::uint32_t x = 1; x + 3 < 1200; x += 5, ++k) {
      switch (k % 3) {
        case 0: im.set_black(x, y); break;
        case 1: im.fill_black(x, y, 2, 1); break;
        default: im.fill_black(x, y, 1, 3); break;
      }
    }
  }
  return im;
}

TEST(Jbig2Encoder, OutsideDecodersReadTheStreams) {
  TOLVANESK_REQUIRE_PROGRAM("jbig2dec");
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  TempDir dir;
  struct Named {
    // Besides labelling failures, the name selects the extra checks at the end of the loop, so
    // renaming an entry there would silently drop them.
    std::string name;
    Image image;
  };
  std::vector<Named> images{
      {"all white", Image::white(133, 41)},
      {"touching shapes", touching_shapes()},
      {"many instances", many_instances()},
      {"scattered shapes", pattern_image(333, 222, 4)},
      {"odd width", pattern_image(13, 300, 5)},
      {"one white pixel", Image::white(1, 1)},
      {"one black pixel", [] {
         Image one = Image::white(1, 1);
         one.set_black(0, 0);
         return one;
       }()},
  };
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  {
    const auto scan = scanned_text_page(dir);
    ASSERT_TRUE(scan.has_value());
    images.push_back({"scanned text", *scan});
  }
  for (const Named& n : images) {
    SCOPED_TRACE(n.name);
    const Image& im = n.image;
    const auto stream = encode_jbig2(im.data, im.width, im.height);
    ASSERT_TRUE(stream.has_value());
    const Bytes generic = encode_jbig2_generic_region(im.data, im.width, im.height);
    EXPECT_LE(stream->size(), generic.size());
    // Both streams are decoded, because on pages where the symbol encoding wins the generic one
    // would otherwise go unchecked.
    for (const Bytes* s : {&*stream, &generic}) {
      const auto decoded = jbig2dec_image(dir, *s);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_TRUE(decoded->same_pixels(im)) << "jbig2dec";
    }
    const auto extracted =
        pdfimages_image(dir, one_image_pdf(im.width, im.height, "/Filter /JBIG2Decode", *stream));
    ASSERT_TRUE(extracted.has_value());
    EXPECT_TRUE(extracted->same_pixels(im)) << "pdfimages";
    // These two pages repeat their shapes often enough that the symbol encoding must be strictly
    // shorter; for the others a tie with the generic one is allowed.
    if (n.name == "scanned text" || n.name == "many instances") {
      const auto segments = jbig2_segments(*stream);
      ASSERT_TRUE(segments.has_value());
      EXPECT_EQ((*segments)[1].type, 0) << "symbol encoding expected";
      EXPECT_LT(stream->size(), generic.size());
    }
  }
}

}  // namespace
}  // namespace varnosta::codecs
