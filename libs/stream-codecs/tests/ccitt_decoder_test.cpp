#include "stream-codecs/ccitt_decoder.hpp"

#include <gtest/gtest.h>

#include <base_testing/require.hpp>

#include <algorithm>
#include <string>

#include "ccitt_jbig2_test_tools.hpp"
#include "ccitt_tables.hpp"
#include "stream-codecs/ccitt_g4_encoder.hpp"

namespace varnosta::codecs {
namespace {

using namespace bilevel_test;

// The tables index their codes by run length.
TEST(CcittTables, CodesSitAtTheirRunLengths) {
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(ccitt::white_terminating[i].run, i);
    EXPECT_EQ(ccitt::black_terminating[i].run, i);
  }
  for (std::size_t i = 0; i < 27; ++i) {
    EXPECT_EQ(ccitt::white_makeup[i].run, 64 * (i + 1));
    EXPECT_EQ(ccitt::black_makeup[i].run, 64 * (i + 1));
  }
  for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(ccitt::extended_makeup[i].run, 1792 + 64 * i);
  // Every code is found again by the decoding table of its colour.
  for (const bool white : {true, false}) {
    const auto& table = white ? ccitt::white_run_table : ccitt::black_run_table;
    auto check = [&](const ccitt::RunCode& c) {
      const auto e = table.entries[std::size_t{c.bits} << (ccitt::run_lookup_bits - c.length)];
      EXPECT_EQ(e.run, c.run);
      EXPECT_EQ(e.length, c.length);
    };
    for (const auto& c : white ? ccitt::white_terminating : ccitt::black_terminating) check(c);
    for (const auto& c : white ? ccitt::white_makeup : ccitt::black_makeup) check(c);
    for (const auto& c : ccitt::extended_makeup) check(c);
  }
}

// Test images: text from pbmtext, scattered shapes at awkward widths, and
// rows long enough for the extended make-up codes.
std::vector<Image> fixture_images(const TempDir& dir) {
  std::vector<Image> images;
  if (run_tool("pbmtext -builtin fixed 'Fax test: the quick brown fox, 0123456789' > '" +
               (dir / "text.pbm").string() + "'")) {
    if (auto im = read_pbm(read_file(dir / "text.pbm"))) images.push_back(*im);
  }
  for (const auto& [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {1, 5}, {7, 9}, {8, 8}, {13, 20}, {100, 37}, {1728, 12}, {3000, 6}, {5200, 3}}) {
    images.push_back(pattern_image(w, h, w * 31 + h));
  }
  Image wide = Image::white(6000, 4);  // a white row of 6000 and long black runs
  wide.fill_black(10, 1, 5000, 1);
  wide.fill_black(0, 2, 6000, 1);
  images.push_back(wide);
  return images;
}

TEST(CcittDecoder, Group3FromPbmtog3MatchesTheSource) {
  TOLVANESK_REQUIRE_PROGRAM("pbmtog3");
  TempDir dir;
  const auto images = fixture_images(dir);
  ASSERT_GE(images.size(), 9u);
  for (const Image& im : images) {
    write_file(dir / "in.pbm", pbm_bytes(im));
    for (const bool align : {false, true}) {
      const std::string out = (dir / "out.g3").string();
      ASSERT_TRUE(run_tool(std::string("pbmtog3 -nofixedwidth ") + (align ? "-align8 " : "") + "'" +
                           (dir / "in.pbm").string() + "' > '" + out + "'"));
      const Bytes g3 = read_file(out);
      // The image-data layer turns byte alignment off for data that begins
      // with an EOL; the decoder copes with either.
      for (const bool byte_align : {false, true}) {
        for (const bool end_of_line : {false, true}) {
          CcittDecodeOptions o;
          o.encoding = CcittEncoding::Group3OneD;
          o.columns = im.width;
          o.rows = im.height;
          o.end_of_line = end_of_line;
          o.byte_align = byte_align && align;
          CcittDecodeReport report;
          std::uint64_t faults = 0;
          const Image got = decode_to_image(g3, o, &report, &faults);
          SCOPED_TRACE(std::to_string(im.width) + "x" + std::to_string(im.height) +
                       (align ? " align8" : "") + (end_of_line ? " eol" : ""));
          EXPECT_EQ(faults, 0u);
          EXPECT_EQ(report.rows, im.height);
          EXPECT_EQ(report.stop, CcittStop::RowsDone);
          EXPECT_TRUE(got.same_pixels(im));
          // With more rows allowed, the RTC at the end stops decoding.
          o.rows = im.height + 10;
          decode_to_image(g3, o, &report);
          EXPECT_EQ(report.stop, CcittStop::EndOfBlock);
          EXPECT_EQ(report.rows, im.height);
        }
      }
    }
  }
}

struct TiffCase {
  const char* compression;
  CcittEncoding encoding;
  int rows_per_strip;
};

TEST(CcittDecoder, TiffStripsFromTiffcpMatchTheSource) {
  TOLVANESK_REQUIRE_PROGRAM("tiffcp");
  TOLVANESK_REQUIRE_PROGRAM("pnmtotiff");
  TempDir dir;
  const auto images = fixture_images(dir);
  const TiffCase cases[] = {
      {"g4", CcittEncoding::Group4, 100000},
      {"g4", CcittEncoding::Group4, 5},
      {"g3:1d", CcittEncoding::Group3OneD, 7},
      {"g3:2d", CcittEncoding::Group3TwoD, 100000},
      {"g3:2d", CcittEncoding::Group3TwoD, 4},
      {"g3:2d:fill", CcittEncoding::Group3TwoD, 6},
  };
  for (const Image& im : images) {
    write_file(dir / "in.pbm", pbm_bytes(im));
    ASSERT_TRUE(run_tool("pnmtotiff -miniswhite -none '" + (dir / "in.pbm").string() + "' > '" +
                         (dir / "plain.tif").string() + "'"));
    for (const TiffCase& c : cases) {
      SCOPED_TRACE(std::string(c.compression) + " " + std::to_string(im.width) + "x" +
                   std::to_string(im.height) + " strips of " + std::to_string(c.rows_per_strip));
      ASSERT_TRUE(run_tool(std::string("tiffcp -c ") + c.compression + " -r " +
                           std::to_string(c.rows_per_strip) + " '" + (dir / "plain.tif").string() +
                           "' '" + (dir / "fax.tif").string() + "'"));
      const auto tiff = read_tiff_strips(read_file(dir / "fax.tif"));
      ASSERT_TRUE(tiff.has_value());
      ASSERT_EQ(tiff->photometric, 0u);
      ASSERT_EQ(tiff->fill_order, 1u);
      ASSERT_EQ(tiff->width, im.width);
      Image got{im.width, 0, {}};
      std::uint64_t faults = 0;
      for (std::size_t s = 0; s < tiff->strips.size(); ++s) {
        CcittDecodeOptions o;
        o.encoding = c.encoding;
        o.columns = im.width;
        o.rows = std::min<std::uint64_t>(tiff->rows_per_strip,
                                         im.height - s * std::uint64_t{tiff->rows_per_strip});
        o.end_of_line = c.encoding != CcittEncoding::Group4;
        CcittDecodeReport report;
        std::uint64_t f = 0;
        const Image part = decode_to_image(tiff->strips[s], o, &report, &f);
        faults += f;
        EXPECT_EQ(report.rows, o.rows);
        got.data.insert(got.data.end(), part.data.begin(), part.data.end());
        got.height += part.height;
      }
      EXPECT_EQ(faults, 0u);
      EXPECT_TRUE(got.same_pixels(im));
    }
  }
}

// Data cut short gives the rows completed before the cut, and only those.
TEST(CcittDecoder, DataCutShortGivesTheRowsDecodedSoFar) {
  const Image im = pattern_image(77, 20, 5);
  const auto g4 = encode_ccitt_g4(im.data, im.width, im.height);
  ASSERT_TRUE(g4.has_value());
  std::uint32_t last_rows = 0;
  for (std::size_t n = 0; n <= g4->size(); ++n) {
    CcittDecodeOptions o;
    o.encoding = CcittEncoding::Group4;
    o.columns = im.width;
    o.rows = im.height;
    CcittDecodeReport report;
    std::uint64_t faults = 0;
    const Image got = decode_to_image(std::span(*g4).first(n), o, &report, &faults);
    EXPECT_EQ(faults, 0u);
    EXPECT_GE(got.height, last_rows);
    last_rows = got.height;
    Image expected = im;
    expected.height = got.height;
    expected.data.resize(expected.row_bytes() * got.height);
    EXPECT_TRUE(got.same_pixels(expected)) << n << " bytes";
    if (got.height < im.height) {
      EXPECT_TRUE(report.stop == CcittStop::Truncated || report.stop == CcittStop::EndOfData ||
                  report.stop == CcittStop::Corrupt)
          << n;
    }
  }
  EXPECT_EQ(last_rows, im.height);
}

// Ten of twenty rows: decoding the first half of a stream gives ten rows.
TEST(CcittDecoder, BrokenOffAfterTenRows) {
  TOLVANESK_REQUIRE_PROGRAM("pbmtog3");
  TempDir dir;
  const Image im = pattern_image(64, 20, 9);
  const Image top = Image{64, 10, Bytes(im.data.begin(), im.data.begin() + 80)};
  write_file(dir / "top.pbm", pbm_bytes(top));
  ASSERT_TRUE(run_tool("pbmtog3 -nofixedwidth '" + (dir / "top.pbm").string() + "' > '" +
                       (dir / "top.g3").string() + "'"));
  Bytes g3 = read_file(dir / "top.g3");
  // Drop the RTC so that the data simply stops after row 10.
  ASSERT_GT(g3.size(), 9u);
  g3.resize(g3.size() - 9);
  CcittDecodeOptions o;
  o.columns = 64;
  o.rows = 20;
  CcittDecodeReport report;
  const Image got = decode_to_image(g3, o, &report);
  EXPECT_EQ(got.height, 10u);
  EXPECT_TRUE(got.same_pixels(top));
}

TEST(CcittDecoder, ByteAlignedGroup4Rows) {
  // Three white rows of 8 pixels, each a V0 code (1) on its own byte.
  const Bytes aligned{0x80, 0x80, 0x80};
  CcittDecodeOptions o;
  o.encoding = CcittEncoding::Group4;
  o.columns = 8;
  o.rows = 3;
  o.byte_align = true;
  CcittDecodeReport report;
  Image got = decode_to_image(aligned, o, &report);
  EXPECT_EQ(report.stop, CcittStop::RowsDone);
  EXPECT_TRUE(got.same_pixels(Image::white(8, 3)));
  // Read without alignment, the second row begins with seven 0 bits, which
  // no mode code does.
  o.byte_align = false;
  got = decode_to_image(aligned, o, &report);
  EXPECT_EQ(got.height, 1u);
  EXPECT_EQ(report.stop, CcittStop::Corrupt);
}

TEST(CcittDecoder, RowsStopsDecodingAndEofbEndsIt) {
  const Image im = pattern_image(40, 12, 3);
  const auto g4 = encode_ccitt_g4(im.data, im.width, im.height);
  ASSERT_TRUE(g4.has_value());
  CcittDecodeOptions o;
  o.encoding = CcittEncoding::Group4;
  o.columns = 40;
  o.rows = 5;
  CcittDecodeReport report;
  Image got = decode_to_image(*g4, o, &report);
  EXPECT_EQ(report.stop, CcittStop::RowsDone);
  EXPECT_EQ(got.height, 5u);
  o.rows = 1000;
  got = decode_to_image(*g4, o, &report);
  EXPECT_EQ(report.stop, CcittStop::EndOfBlock);
  EXPECT_TRUE(got.same_pixels(im));
}

TEST(CcittDecoder, Faults) {
  struct Case {
    const char* what;
    CcittEncoding encoding;
    std::uint32_t columns;
    bool end_of_line;
    Bytes data;
    CcittStop stop;
    std::uint64_t rows;
  };
  const Case cases[] = {
      {"no columns", CcittEncoding::Group4, 0, false, {0x80}, CcittStop::BadParameters, 0},
      {"empty data", CcittEncoding::Group4, 8, false, {}, CcittStop::EndOfData, 0},
      {"zero bits only", CcittEncoding::Group3OneD, 8, false, {0, 0, 0}, CcittStop::EndOfData, 0},
      // 0000001 111: the extension code of uncompressed mode.
      {"uncompressed mode", CcittEncoding::Group4, 8, false, {0x03, 0xC0}, CcittStop::Corrupt, 0},
      // VR3 at the first position of an 8-pixel row of a white reference: a1 = 11.
      {"vertical past the row", CcittEncoding::Group4, 8, false, {0x06, 0x00}, CcittStop::Corrupt, 0},
      // White run of 8 (10011) in a row of 4.
      {"run past the row", CcittEncoding::Group3OneD, 4, false, {0x98}, CcittStop::Corrupt, 0},
      // White 8 (10011) fills the row; an EOL is required before it.
      {"missing EOL", CcittEncoding::Group3OneD, 8, true, {0x98}, CcittStop::Corrupt, 0},
      // EOL, white 8 of a 16-pixel row, then the data ends inside the row.
      {"truncated second row", CcittEncoding::Group3OneD, 16, false, {0x00, 0x19, 0x80},
       CcittStop::Truncated, 0},
  };
  for (const Case& c : cases) {
    CcittDecodeOptions o;
    o.encoding = c.encoding;
    o.columns = c.columns;
    o.rows = 10;
    o.end_of_line = c.end_of_line;
    PackedRows sink(c.columns == 0 ? 1 : c.columns);
    const CcittDecodeReport report = decode_ccitt(c.data, o, sink);
    EXPECT_EQ(report.stop, c.stop) << c.what;
    EXPECT_EQ(report.rows, c.rows) << c.what;
    EXPECT_EQ(sink.faults(), 0u) << c.what;
  }
}

// A damaged row between EOLs is replaced by the row before it when the
// caller tolerates damaged rows; otherwise decoding stops there.
TEST(CcittDecoder, DamagedRowsAreReplaced) {
  TOLVANESK_REQUIRE_PROGRAM("pbmtog3");
  TempDir dir;
  const Image im = pattern_image(64, 8, 21);
  write_file(dir / "in.pbm", pbm_bytes(im));
  ASSERT_TRUE(run_tool("pbmtog3 -nofixedwidth -align8 '" + (dir / "in.pbm").string() + "' > '" +
                       (dir / "in.g3").string() + "'"));
  Bytes g3 = read_file(dir / "in.g3");
  // With -align8 every EOL ends a byte: find where row 4 begins.
  std::vector<std::size_t> row_starts;
  for (std::size_t i = 1; i < g3.size(); ++i) {
    if (g3[i] == 0x01 && (g3[i - 1] & 0x0F) == 0) row_starts.push_back(i + 1);
  }
  ASSERT_GE(row_starts.size(), 8u);
  // Row 4 becomes 1 bits (white 7, black 2, ... past the row's end or into
  // the zeros of the EOL), keeping the EOL after it.
  Bytes damaged = g3;
  ASSERT_GE(row_starts[5] - row_starts[4], 4u);
  for (std::size_t i = row_starts[4]; i + 2 < row_starts[5]; ++i) damaged[i] = 0xFF;
  damaged[row_starts[5] - 2] = 0x00;
  CcittDecodeOptions o;
  o.columns = 64;
  o.rows = 8;
  o.end_of_line = true;
  CcittDecodeReport report;
  Image got = decode_to_image(damaged, o, &report);
  EXPECT_EQ(report.stop, CcittStop::Corrupt);
  EXPECT_EQ(got.height, 4u);

  o.damaged_rows_before_error = 1;
  got = decode_to_image(damaged, o, &report);
  EXPECT_EQ(report.stop, CcittStop::RowsDone);
  EXPECT_EQ(report.damaged_rows, 1u);
  Image expected = im;
  std::copy_n(im.data.begin() + 3 * 8, 8, expected.data.begin() + 4 * 8);
  EXPECT_TRUE(got.same_pixels(expected));
}

// Hostile data never breaks the sink's contract.
TEST(CcittDecoder, GarbageKeepsRowsWhole) {
  std::mt19937 rng(77);
  for (int i = 0; i < 300; ++i) {
    Bytes data(1 + rng() % 200);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    CcittDecodeOptions o;
    o.encoding = static_cast<CcittEncoding>(i % 3);
    o.columns = 1 + rng() % 300;
    o.rows = 50;
    o.end_of_line = (i & 4) != 0;
    o.byte_align = (i & 8) != 0;
    o.damaged_rows_before_error = (i & 16) != 0 ? 3 : 0;
    PackedRows sink(o.columns);
    const CcittDecodeReport report = decode_ccitt(data, o, sink);
    EXPECT_EQ(sink.faults(), 0u);
    EXPECT_LE(report.rows, 50u);
    EXPECT_EQ(report.rows, sink.rows());
    EXPECT_LE(report.bit_offset, data.size() * 8);
  }
}

}  // namespace
}  // namespace varnosta::codecs
