/*
 * Feeds hand-made bytes to the steps that turn a TIFF strip into samples, first each on its own
 * and then through the whole decoder. A patched source serves file bytes with replacements laid
 * over them; LZW, PackBits and the predictors work on bare buffers whose size says how much output
 * is wanted. The last test wraps packed samples in one-strip files, opens a TiffDecoder over a
 * patched source and decodes chunk 0. Failures are compared by kind, and mostly by message,
 * because running out of data, corrupt data, unsupported methods and exceeded limits are kept
 * apart.
 */
#include "codecs/tiff/decoder.hpp"
#include "codecs/tiff/patched_source.hpp"
#include "codecs/tiff/streams.hpp"

#include "tiff_test_support.hpp"

#include <zlib.h>

#include <bit>
#include <random>

namespace {

using namespace varnosta::image;
using tiff_test::Bytes;
using tiff_test::image_fields;
using tiff_test::shorts;
using tiff_test::with;

// Takes the source by value, so the caller's position does not move. The result is cut to the
// number of bytes reported, which makes a short read visible as a shorter vector, and a byte
// counted but not written would show as 0xEE.
Bytes read(PatchedSource source, std::uint64_t at, std::size_t n) {
  source.position = at;
  Bytes out(n, 0xEE);
  out.resize(read_patched_source(source, out));
  return out;
}

TEST(PatchedSource, PatchesLieOverTheFileBytes) {
  const Bytes file{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The first patch covers bytes 4 to 6, the second lies on top of its middle byte, and the third
  // starts beyond the ten-byte file.
  const std::vector<SourcePatch> patches{{4, {40, 50, 60}}, {5, {55}}, {12, {99, 99}}};
  const PatchedSource s{file, patches, 0};
  struct Case {
    std::uint64_t at;
    std::size_t n;
    Bytes expected;
  };
  const Case cases[] = {
      {0, 6, {0, 1, 2, 3, 40, 55}},            // starts before a patch, ends inside it; the later patch wins
      {5, 10, {55, 60, 7, 8, 9}},              // starts inside, stops at the end of the file
      {10, 4, {}},                             // exactly at the end
      {11, 4, {}},                             // past the end; the patch out there is never seen
      {8, 2, {8, 9}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(s, c.at, c.n), c.expected) << c.at;
  // A read moves the position by the bytes delivered, here from 8 to 10. A read that starts past
  // the end delivers nothing and leaves the position where it was.
  PatchedSource moving{file, patches, 8};
  Bytes two(2);
  EXPECT_EQ(read_patched_source(moving, two), 2U);
  EXPECT_EQ(moving.position, 10U);
  PatchedSource past{file, patches, 20};
  EXPECT_EQ(read_patched_source(past, two), 0U);
  EXPECT_EQ(past.position, 20U);
  // Adding the length to this position would wrap round to 1, which looks like a place inside the
  // file; the read must still deliver nothing.
  PatchedSource far{file, patches, UINT64_MAX};
  EXPECT_EQ(read_patched_source(far, two), 0U);
  // The arguments are a start and a length: bytes 3 and 4 touch the patch at 4. Bytes 7 to 11 fit
  // exactly between the end of the first patch and the start of the one at 12.
  EXPECT_TRUE(patches_overlap(s, 3, 2));
  EXPECT_FALSE(patches_overlap(s, 7, 5));
}

TEST(TiffStreams, LzwEndsWithItsEndCode) {
  // The fixed seed gives the same noise on every run.
  std::mt19937 random(5);
  Bytes data(20000);
  // Runs and noise, so that the table fills and clears more than once.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = (i / 97) % 3 == 0 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(i / 13);
  // One decoder serves all the calls in this test, so each call has to start from a fresh table,
  // even after a failed one.
  LzwDecoder lzw;
  Bytes out(data.size());
  ASSERT_TRUE(lzw.decode(tiff_test::lzw_encode(data), out));
  EXPECT_EQ(out, data);
  // The same decoder again, without the end code: the output fills first.
  Bytes again(data.size());
  ASSERT_TRUE(lzw.decode(tiff_test::lzw_encode(data, false), again));
  EXPECT_EQ(again, data);

  struct Case {
    const char* name;
    Bytes input;
    std::size_t wanted;
    TiffDecodeErrorKind kind;
    const char* message;
  };
  Bytes bad = tiff_test::lzw_encode(Bytes{1, 2, 3});
  // The clear code takes nine bits, so the low seven bits of byte 1 are the top of the next code.
  // Setting them turns code 1 into 509, which no table entry can match right after a clear.
  bad[1] |= 0x7F;  // the first code after the clear code is no literal
  // The buffer asks for 200 bytes where the data gives 100. Without an end code the input runs
  // out; with one, the stream ends properly but too soon, and the message says so.
  const Case cases[] = {
      {"no end code", tiff_test::lzw_encode(Bytes(100, 7), false), 200, TiffDecodeErrorKind::UnexpectedEnd,
       "no lzw end code found"},
      {"end code too early", tiff_test::lzw_encode(Bytes(100, 7)), 200, TiffDecodeErrorKind::UnexpectedEnd,
       "the lzw data ends before the strip or tile does"},
      {"empty", {}, 4, TiffDecodeErrorKind::UnexpectedEnd, "no lzw end code found"},
      {"bad code", bad, 3, TiffDecodeErrorKind::Format, "invalid lzw code after a clear code"},
  };
  for (const Case& c : cases) {
    Bytes o(c.wanted);
    const auto r = lzw.decode(c.input, o);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
}

TEST(TiffStreams, PackBitsRuns) {
  struct Case {
    const char* name;
    Bytes input;
    std::size_t wanted;
    std::optional<Bytes> expected;  // nothing: cut off
  };
  // A code n up to 127 announces n + 1 literal bytes, and one above 128 repeats the next byte 257
  // - n times: 0xFE gives three. 0x80 does nothing. 0x81 would give 128 copies, of which only the
  // five that fit are written. In the last case 0xFF gives two bytes where three are wanted.
  const Case cases[] = {
      {"literal and repeat", {2, 'a', 'b', 'c', 0xFE, 'x'}, 6, Bytes{'a', 'b', 'c', 'x', 'x', 'x'}},
      {"no-op code", {0x80, 0, 'q'}, 1, Bytes{'q'}},
      {"a run cut at the output's end", {0x81, 'z'}, 5, Bytes{'z', 'z', 'z', 'z', 'z'}},
      {"literal short of its bytes", {3, 'a', 'b'}, 4, std::nullopt},
      {"repeat without its byte", {1, 'a', 'b', 0xFD}, 5, std::nullopt},
      {"fewer runs than the output needs", {0xFF, 'k'}, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    Bytes out(c.wanted);
    const auto r = packbits_decode(c.input, out);
    if (c.expected) {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(out, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, TiffDecodeErrorKind::UnexpectedEnd) << c.name;
    }
  }
}

TEST(TiffStreams, PredictorsAreUndone) {
  Bytes row8{10, 20, 30, 1, 1, 1, 250, 250, 250};
  // Each sample adds the one three places before it, so channels do not mix. Sums wrap at 8 bits:
  // 11 + 250 = 261 becomes 5.
  undo_horizontal_predictor(row8, 8, 3);
  EXPECT_EQ(row8, (Bytes{10, 20, 30, 11, 21, 31, 5, 15, 25}));
  // 16-bit sums wrap as whole samples: 65000 + 1000 - 65536 = 464, then 464 + 65535 - 65536 = 463.
  // Adding byte by byte would lose the carry.
  std::vector<std::uint16_t> wide{65000, 1000, 65535};
  Bytes row16(6);
  std::memcpy(row16.data(), wide.data(), 6);
  undo_horizontal_predictor(row16, 16, 1);
  std::memcpy(wide.data(), row16.data(), 6);
  EXPECT_EQ(wide, (std::vector<std::uint16_t>{65000, 464, 463}));

  // The floating-point predictor: byte planes, most significant first, then
  // differences of bytes `stride` apart.
  const std::vector<float> values{1.5F, -2.25F, 1e-3F, 7e30F, 0.0F, -0.0F};
  const std::size_t n = values.size();
  Bytes planes(n * 4);
  for (std::size_t k = 0; k < n; ++k) {
    const auto bits = std::bit_cast<std::uint32_t>(values[k]);
    // Plane b holds byte b of all six values, so value 1 has its top byte at 1 and its lowest at 3
    // x 6 + 1 = 19.
    for (unsigned b = 0; b < 4; ++b) planes[b * n + k] = static_cast<std::uint8_t>(bits >> (24 - 8 * b));
  }
  // Runs from the end so that planes[i - 2] is still the plain byte when it is subtracted. The
  // first two bytes have no predecessor and stay as they are. The differences run on across the
  // plane borders.
  for (std::size_t i = planes.size(); i-- > 2;) planes[i] = static_cast<std::uint8_t>(planes[i] - planes[i - 2]);
  std::vector<std::uint8_t> scratch;
  undo_float_predictor(planes, 4, 2, scratch);
  std::vector<float> back(n);
  std::memcpy(back.data(), planes.data(), n * 4);
  EXPECT_EQ(back, values);
}

// A one-strip gray image of `rows` rows of 8 pixels with its strip as given.
Bytes gray_strip(std::uint64_t compression, const Bytes& strip, std::uint64_t rows = 4) {
  return tiff_test::tiff_with_strips(with(image_fields(8, rows, 1, 8, 1), shorts(259, {compression})), {strip});
}

// A gray strip at the very end of the file.
Bytes last_strip(std::uint64_t compression, const Bytes& strip) {
  // Nothing follows the strip, so a decoder that needs more than it holds finds no other bytes to
  // read.
  return tiff_test::tiff_with_last_strip(with(image_fields(8, 4, 1, 8, 1), shorts(259, {compression})), strip);
}

Bytes deflated(const Bytes& data) {
  // compressBound gives the worst case; compress then sets `size` to the length really written,
  // and the buffer is cut to it.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress(out.data(), &size, data.data(), static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

TEST(TiffStreams, DecoderOutcomesByCompression) {
  Bytes samples(32);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
  Bytes corrupt = deflated(samples);
  // Bytes 0 and 1 are the zlib header, so byte 2 opens the first deflate block. Setting all its
  // bits selects block type 3, which the format reserves.
  corrupt[2] = 0xFF;  // an invalid block type
  Bytes cut = deflated(samples);
  cut.resize(cut.size() / 2);

  struct Case {
    const char* name;
    Bytes file;
    std::optional<TiffDecodeErrorKind> kind;  // nothing: decodes to `samples`
    const char* message;
  };
  // A null message means that only the kind is checked. The PackBits strip is a lone 31, which
  // announces 32 literals and brings none. The LZW strip without an end code holds 30 of the 32
  // bytes wanted.
  const Case cases[] = {
      {"none", gray_strip(1, samples), std::nullopt, ""},
      {"deflate", gray_strip(8, deflated(samples)), std::nullopt, ""},
      {"old deflate", gray_strip(32946, deflated(samples)), std::nullopt, ""},
      {"lzw", gray_strip(5, tiff_test::lzw_encode(samples)), std::nullopt, ""},
      {"last lzw strip", last_strip(5, tiff_test::lzw_encode(samples)), std::nullopt, ""},
      {"lzw without its end code", last_strip(5, tiff_test::lzw_encode(Bytes(samples.begin(), samples.begin() + 30), false)),
       TiffDecodeErrorKind::UnexpectedEnd, "no lzw end code found"},
      {"packbits", gray_strip(32773, Bytes{31}), TiffDecodeErrorKind::UnexpectedEnd, nullptr},
      {"short none", last_strip(1, Bytes(samples.begin(), samples.begin() + 20)), TiffDecodeErrorKind::UnexpectedEnd, nullptr},
      {"corrupt deflate", gray_strip(8, corrupt), TiffDecodeErrorKind::Format, "corrupt deflate stream"},
      {"cut deflate", last_strip(8, cut), TiffDecodeErrorKind::UnexpectedEnd, "incomplete deflate stream"},
      {"group 3", gray_strip(3, samples), TiffDecodeErrorKind::Unsupported, "compression method 3 is unsupported"},
      {"old jpeg", gray_strip(6, samples), TiffDecodeErrorKind::Unsupported, "compression method 6 is unsupported"},
      {"jpeg after tables", tiff_test::tiff_with_strips(with(with(image_fields(8, 4, 1, 8, 1), shorts(259, {7})),
                                                            tiff_test::typed(347, 7, {0xFF, 0xD8, 0xFF, 0xD9})),
                                                       {Bytes{0xFF}}),
       TiffDecodeErrorKind::Format, "a JPEG strip or tile after JPEGTables holds fewer than 2 bytes"},
  };
  for (const Case& c : cases) {
    const std::vector<SourcePatch> none;
    auto d = TiffDecoder::open(PatchedSource{c.file, none, 0}, TiffDecoderLimits{1 << 20, 1 << 20, c.file.size()});
    ASSERT_TRUE(d) << c.name << ": " << d.error().message;
    // The layout is known without decoding, 4 rows of 8 bytes, even for methods the decoder does
    // not support; those fail only in decode_chunk.
    const auto layout = d->chunk_layout(0);
    ASSERT_TRUE(layout) << c.name;
    EXPECT_EQ(layout->bytes, 32U) << c.name;
    EXPECT_EQ(layout->row_bytes, 8U) << c.name;
    Bytes out(32);
    const auto r = d->decode_chunk(0, out);
    if (!c.kind) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message;
      EXPECT_EQ(out, samples) << c.name;
      continue;
    }
    ASSERT_FALSE(r) << c.name << " decoded";
    EXPECT_EQ(r.error().kind, *c.kind) << c.name;
    if (c.message != nullptr) {
      EXPECT_EQ(r.error().message, c.message) << c.name;
    }
  }
  // The decoding buffer limit and the entry value limit are limit errors.
  const Bytes file = gray_strip(1, samples);
  const std::vector<SourcePatch> none;
  // The first limit is one byte less than the 32-byte chunk. Opening does not need the buffer, so
  // the error comes from decode_chunk.
  auto small = TiffDecoder::open(PatchedSource{file, none, 0}, TiffDecoderLimits{31, 1 << 20, file.size()});
  Bytes out(32);
  EXPECT_EQ(small->decode_chunk(0, out).error().kind, TiffDecodeErrorKind::Limit);
  // 300000 LONG values take 1200000 bytes, more than the second limit of 1 << 20 = 1048576, so the
  // file is refused while it is being opened.
  const Bytes many = tiff_test::tiff_with_strips(
      with(image_fields(1, 300000, 1, 8, 1, 1), tiff_test::longs(279, std::vector<std::uint64_t>(300000, 1))),
      {Bytes(1, 0)});
  const auto refused = TiffDecoder::open(PatchedSource{many, none, 0}, TiffDecoderLimits{1 << 20, 1 << 20, many.size()});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, TiffDecodeErrorKind::Limit);
}

}  // namespace
