/*
 * The tests drive apply_predictor and predict_codec_output with small hand-made rows and with
 * random data filtered by encoders written here. png_filter and tiff_difference are the inverses
 * of the two predictor families, so decoding their output must give back the raw bytes. Other
 * cases fix what remains after an error: parameter errors drop the data, while bad rows keep the
 * rows before them. The random generators have fixed seeds, so each run sees the same data.
 */
#include "stream-codecs/predictor.hpp"

#include "codec_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace varnosta::codecs {
namespace {

using test_support::bytes;
using test_support::outcome;

CodecParameters params(std::int64_t predictor, std::int64_t colors, std::int64_t bpc,
                       std::int64_t columns) {
  return {predictor, colors, bpc, columns, 1};
}

// The hint is the expected number of rows, and most cases leave it out.
CodecResult predict(Bytes data, const CodecParameters& p,
                    std::optional<std::uint64_t> hint = std::nullopt) {
  return apply_predictor(std::move(data), p, "FlateDecode", hint);
}

TEST(Predictor, ExamplesOfBothFamilies) {
  CodecResult png = predict(bytes({2, 1, 1, 1, 2, 1, 1, 1}), params(12, 1, 8, 3));
  EXPECT_EQ(outcome(png), "ok");
  EXPECT_EQ(png.data, bytes({1, 1, 1, 2, 2, 2}));

  // With 3 colors the second pixel is added to the first, component by component: 0A + 01 gives
  // 0B.
  CodecResult tiff = predict(bytes({0x0A, 0x0B, 0x0C, 0x01, 0x01, 0x01}), params(2, 3, 8, 2));
  EXPECT_EQ(outcome(tiff), "ok");
  EXPECT_EQ(tiff.data, bytes({0x0A, 0x0B, 0x0C, 0x0B, 0x0C, 0x0D}));

  const Bytes same = bytes({9, 8, 7});
  EXPECT_EQ(predict(same, params(1, 0, 3, -5)).data, same);  // predictor 1 checks nothing
}

struct BadParameters {
  CodecParameters p;
  std::string error;
};

TEST(Predictor, ParameterErrorsDropTheBytes) {
  // The two Columns values reported as too large would overflow the row size in bits: 4 * 8 * 2^62
  // is 2^67, and 16 * 2^60 is 2^64.
  const BadParameters cases[] = {
      {params(3, 1, 8, 1), "FlateDecode: corrupt data: invalid Predictor 3"},
      {params(16, 1, 8, 1), "FlateDecode: corrupt data: invalid Predictor 16"},
      {params(0, 1, 8, 1), "FlateDecode: corrupt data: invalid Predictor 0"},
      {params(12, 1, 3, 1), "FlateDecode: corrupt data: invalid BitsPerComponent 3"},
      {params(2, 1, 32, 1), "FlateDecode: corrupt data: invalid BitsPerComponent 32"},
      {params(12, 0, 8, 1), "FlateDecode: corrupt data: invalid Colors 0"},
      {params(12, 256, 8, 1), "FlateDecode: corrupt data: invalid Colors 256"},
      {params(2, 1, 8, 0), "FlateDecode: corrupt data: invalid Columns 0"},
      {params(12, 1, 8, -3), "FlateDecode: corrupt data: invalid Columns -3"},
      {params(12, 4, 8, std::int64_t{1} << 62),
       "FlateDecode: corrupt data: Columns 4611686018427387904 too large"},
      {params(12, 1, 16, std::int64_t{1} << 60),
       "FlateDecode: corrupt data: Columns 1152921504606846976 too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    CodecResult r = predict(bytes({0, 1, 2, 3}), c.p);
    EXPECT_EQ(outcome(r), c.error);
    EXPECT_TRUE(r.data.empty());
  }
  // The filter named is the one the predictor follows.
  CodecResult lzw = apply_predictor(bytes({1}), params(7, 1, 8, 1), "LZWDecode", std::nullopt);
  EXPECT_EQ(outcome(lzw), "LZWDecode: corrupt data: invalid Predictor 7");
}

// PNG filtering of rows, as an encoder does it.
Bytes png_filter(const Bytes& raw, std::size_t row_bytes, std::size_t bpp,
                 const std::vector<int>& types) {
  Bytes out;
  // The row above the first one counts as zeros. raw must hold whole rows, since each pass of the
  // outer loop reads row_bytes bytes.
  Bytes prev(row_bytes, 0);
  for (std::size_t r = 0; r * row_bytes < raw.size(); ++r) {
    // The list of types repeats over the rows, so a list of one type applies it to every row.
    const int type = types[r % types.size()];
    out.push_back(static_cast<std::uint8_t>(type));
    for (std::size_t j = 0; j < row_bytes; ++j) {
      const int x = raw[r * row_bytes + j];
      // a is the byte one pixel to the left, b the byte above and c the byte above a. They come
      // from the raw data rather than the filtered bytes, because a decoder has the restored
      // values at that point.
      const int a = j >= bpp ? raw[r * row_bytes + j - bpp] : 0;
      const int b = prev[j];
      const int c = j >= bpp ? prev[j - bpp] : 0;
      int pred = 0;
      if (type == 1) pred = a;
      if (type == 2) pred = b;
      // The sum is taken as int, so it does not wrap at 256: 200 and 100 give 150.
      if (type == 3) pred = (a + b) / 2;
      if (type == 4) {
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Ties go to a, then b, then c, and a decoder must break them the same way. With a 10, b
        // 20 and c 15, p is 15, the distances are 5, 5 and 0, and c is chosen.
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      // The cast wraps modulo 256, which the decoder's addition undoes.
      out.push_back(static_cast<std::uint8_t>(x - pred));
    }
    for (std::size_t j = 0; j < row_bytes; ++j) prev[j] = raw[r * row_bytes + j];
  }
  return out;
}

TEST(Predictor, PngRowTypesRoundTrip) {
  std::mt19937 gen(42);
  struct Shape {
    std::int64_t colors, bpc, columns;
  };
  for (const Shape s : {Shape{1, 8, 7}, Shape{3, 8, 5}, Shape{4, 16, 3}, Shape{1, 1, 13},
                        Shape{2, 4, 9}, Shape{3, 2, 6}}) {
    // Rows are rounded up to whole bytes: 13 one-bit samples take 2 bytes.
    const std::size_t row_bytes = static_cast<std::size_t>((s.columns * s.colors * s.bpc + 7) / 8);
    // Filters work on bytes, so a pixel smaller than a byte still counts as 1: three 2-bit colors
    // make 6 bits and a step of 1 byte, four 16-bit colors a step of 8.
    const std::size_t bpp =
        static_cast<std::size_t>(std::max<std::int64_t>(1, (s.colors * s.bpc + 7) / 8));
    Bytes raw(row_bytes * 9);
    // Padding bits are random too and must come back unchanged.
    for (auto& b : raw) b = static_cast<std::uint8_t>(gen());
    for (const auto& types :
         {std::vector<int>{0}, {1}, {2}, {3}, {4}, {0, 1, 2, 3, 4}, {4, 3, 2, 1}}) {
      SCOPED_TRACE(testing::PrintToString(std::make_tuple(s.colors, s.bpc, s.columns, types)));
      // The predictor value itself does not choose the algorithm.
      for (std::int64_t predictor : {10, 15}) {
        CodecResult r = predict(png_filter(raw, row_bytes, bpp, types),
                                params(predictor, s.colors, s.bpc, s.columns));
        EXPECT_EQ(outcome(r), "ok");
        EXPECT_EQ(r.data, raw);
      }
    }
  }
}

TEST(Predictor, PngEdgeRows) {
  // A short last row is reconstructed as far as it goes; a chunk of one byte
  // adds nothing.
  CodecResult r = predict(bytes({1, 5, 1, 1, 2, 1, 2}), params(12, 1, 8, 3));
  EXPECT_EQ(outcome(r), "ok");
  // The first row adds leftwards to 5, 6, 7. The second adds upwards for the two bytes it has: 5 +
  // 1 and 6 + 2.
  EXPECT_EQ(r.data, bytes({5, 6, 7, 6, 8}));
  CodecResult lone = predict(bytes({0, 5, 6, 7, 2}), params(12, 1, 8, 3));
  EXPECT_EQ(outcome(lone), "ok");
  EXPECT_EQ(lone.data, bytes({5, 6, 7}));
  EXPECT_EQ(outcome(predict({}, params(12, 1, 8, 3))), "ok");

  // A bad row type stops with the rows before it.
  CodecResult bad = predict(bytes({0, 1, 2, 3, 5, 1, 1, 1, 0, 9, 9, 9}), params(12, 1, 8, 3));
  EXPECT_EQ(outcome(bad), "FlateDecode: corrupt data: invalid PNG filter type 5");
  // The third row has a valid type but is not decoded, as nothing after the bad row is read.
  EXPECT_EQ(bad.data, bytes({1, 2, 3}));

  // Columns far beyond the data allocate nothing for them.
  CodecResult wide = predict(bytes({1, 1, 1, 1}), params(12, 1, 8, std::int64_t{1} << 40));
  EXPECT_EQ(outcome(wide), "ok");
  EXPECT_EQ(wide.data, bytes({1, 2, 3}));
}

TEST(Predictor, PngRowHint) {
  // 40 bytes are exactly 10 rows of 4 samples. With a type byte in each row, 10 rows would take
  // 50.
  const Bytes samples(40, 0x33);
  CodecResult r = predict(samples, params(15, 1, 8, 4), 10);
  EXPECT_EQ(outcome(r),
            "FlateDecode: corrupt data: PNG predictor 15 declared, but its 10 rows carry no "
            "filter-type bytes: read as unpredicted samples");
  // The outcome is an error, yet the samples are kept whole and unchanged.
  EXPECT_EQ(r.data, samples);

  // Rows that do carry their type bytes are not affected by the hint.
  Bytes typed;
  // Each row is type 0 and four samples, so 50 bytes go in and 40 come out.
  for (int i = 0; i < 10; ++i) typed.insert(typed.end(), {0, 1, 2, 3, 4});
  CodecResult ok = predict(typed, params(15, 1, 8, 4), 10);
  EXPECT_EQ(outcome(ok), "ok");
  EXPECT_EQ(ok.data.size(), 40u);
  // A hint of 0 is no hint.
  EXPECT_EQ(outcome(predict(Bytes(40, 0), params(15, 1, 8, 4), 0)), "ok");
}

// Horizontal differencing, as an encoder does it.
Bytes tiff_difference(Bytes data, std::size_t row_bytes, unsigned colors, unsigned bits,
                      std::size_t samples) {
  for (std::size_t pos = 0; pos < data.size(); pos += row_bytes) {
    const std::size_t len = std::min(row_bytes, data.size() - pos);
    std::span<std::uint8_t> row(data.data() + pos, len);
    // A short last row holds only the whole samples that fit: 9 bytes of 16-bit samples give 4,
    // and the odd byte is left as it is.
    const std::size_t s = len < row_bytes ? len * 8 / bits : samples;
    std::vector<unsigned> values(s);
    // Samples are copied out first, so the differences use the original values even after the row
    // has been overwritten.
    for (std::size_t i = 0; i < s; ++i) values[i] = read_packed_sample(row, i, bits);
    // The test runs before the decrement, so i goes from s - 1 down to colors. The first pixel is
    // never changed, and a row with no more than one pixel is skipped.
    for (std::size_t i = s; i-- > colors;) {
      // The mask makes the difference wrap at the sample size: in 4 bits, 2 - 5 becomes 13.
      const unsigned v = (values[i] - values[i - colors]) & ((1u << bits) - 1);
      if (bits == 16) {
        row[2 * i] = static_cast<std::uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<std::uint8_t>(v);
      } else if (bits == 8) {
        row[i] = static_cast<std::uint8_t>(v);
      } else {
        const std::size_t bit = i * bits;
        // Samples are packed from the top bit down. For 2-bit sample 1, bit is 2, shift is 4 and
        // mask is 0x30, which leaves the neighbours and any padding alone.
        const unsigned shift = 8 - bits - bit % 8;
        const unsigned mask = ((1u << bits) - 1) << shift;
        row[bit / 8] = static_cast<std::uint8_t>((row[bit / 8] & ~mask) | (v << shift));
      }
    }
  }
  return data;
}

TEST(Predictor, TiffRoundTripsAtEveryDepth) {
  std::mt19937 gen(7);
  struct Shape {
    unsigned colors, bits;
    std::size_t columns;
  };
  for (const Shape s : {Shape{1, 1, 11}, Shape{2, 2, 5}, Shape{3, 4, 3}, Shape{3, 8, 4},
                        Shape{1, 16, 5}, Shape{4, 16, 2}}) {
    SCOPED_TRACE(testing::PrintToString(std::make_tuple(s.colors, s.bits, s.columns)));
    const std::size_t row_bytes = (s.columns * s.colors * s.bits + 7) / 8;
    // Three whole rows and a short one.
    Bytes raw(row_bytes * 3 + row_bytes / 2 + 1);
    for (auto& b : raw) b = static_cast<std::uint8_t>(gen());
    const Bytes diff = tiff_difference(raw, row_bytes, s.colors, s.bits, s.columns * s.colors);
    CodecResult r =
        predict(diff, params(2, s.colors, s.bits, static_cast<std::int64_t>(s.columns)));
    EXPECT_EQ(outcome(r), "ok");
    EXPECT_EQ(r.data, raw);
  }
}

TEST(Predictor, TiffKeepsPaddingBits) {
  // 3 one-bit samples per row: the low five bits of each byte are padding.
  CodecResult r = predict(bytes({0b1001'1111, 0b0100'0101}), params(2, 1, 1, 3));
  EXPECT_EQ(outcome(r), "ok");
  // In the first row the samples 1 0 0 sum up to 1 1 1 modulo 2, in the second 0 1 0 becomes 0 1
  // 1. The low five bits match the input.
  EXPECT_EQ(r.data, bytes({0b1111'1111, 0b0110'0101}));
  EXPECT_TRUE(predict({}, params(2, 1, 8, 3)).data.empty());
}

TEST(Predictor, CodecOutputKeepsItsError) {
  const auto corrupt = StreamCodecError::corrupt("FlateDecode", "unexpected end of deflate data");
  // A failed codec's partial output is predicted, without the row hint.
  CodecResult partial = CodecResult::failure(bytes({0, 1, 2, 3, 0, 1}), corrupt);
  // The hint of 1 must have no effect on a failed codec's output. The second row is cut to one
  // byte and still yields its 1.
  CodecResult r = predict_codec_output(partial, params(12, 1, 8, 3), "FlateDecode", 1);
  EXPECT_EQ(r.error, corrupt);
  EXPECT_EQ(r.data, bytes({1, 2, 3, 1}));
  // produced stays at the 6 bytes the codec gave, although the predictor leaves 4.
  EXPECT_EQ(r.produced, 6u);

  // When the predictor fails too, its own partial output is kept, its error
  // is dropped.
  CodecResult bad_rows = CodecResult::failure(bytes({0, 1, 2, 3, 9, 1, 1, 1}), corrupt);
  CodecResult b = predict_codec_output(bad_rows, params(12, 1, 8, 3), "FlateDecode", std::nullopt);
  EXPECT_EQ(b.error, corrupt);
  EXPECT_EQ(b.data, bytes({1, 2, 3}));

  // Success goes through the predictor with the hint; produced stays the
  // codec's own count.
  CodecResult good = CodecResult::success(Bytes(12, 0));
  CodecResult g = predict_codec_output(good, params(12, 1, 8, 4), "FlateDecode", 3);
  EXPECT_EQ(outcome(g),
            "FlateDecode: corrupt data: PNG predictor 12 declared, but its 3 rows carry no "
            "filter-type bytes: read as unpredicted samples");
  EXPECT_EQ(g.produced, 12u);
}

TEST(Predictor, PackedSamples) {
  // Index counts samples of the given width, not bytes, starting at the top bit of the first byte.
  const Bytes row = bytes({0b1011'0010, 0xA5, 0x3C});
  EXPECT_EQ(read_packed_sample(row, 0, 1), 1);
  EXPECT_EQ(read_packed_sample(row, 1, 1), 0);
  EXPECT_EQ(read_packed_sample(row, 6, 1), 1);
  EXPECT_EQ(read_packed_sample(row, 1, 2), 0b11);
  EXPECT_EQ(read_packed_sample(row, 1, 4), 0b0010);
  EXPECT_EQ(read_packed_sample(row, 2, 4), 0xA);
  EXPECT_EQ(read_packed_sample(row, 2, 8), 0x3C);
  EXPECT_EQ(read_packed_sample(row, 0, 16), 0xB2A5);
  // Sample 1 would need bytes 2 and 3, but the row ends after byte 2, so the result is 0 rather
  // than half a sample.
  EXPECT_EQ(read_packed_sample(row, 1, 16), 0);  // past the row
  EXPECT_EQ(read_packed_sample(row, 24, 1), 0);
}

}  // namespace
}  // namespace varnosta::codecs
