/*
 * Checks the stream filters one by one and in chains, from the filter names in a dictionary to the
 * decoded bytes. Test data is made on the spot, by zlib for Flate and by a small encoder for LZW,
 * and then cut, damaged or decoded under a size limit. Helpers such as stream_text and decode take
 * it the whole way through a parsed stream; other tests call a decoder directly. The resumable
 * inflater is also driven piece by piece, where one state object must be kept from call to call.
 * Pseudo-random input has fixed seeds, so each run sees the same bytes.
 */
#include "tovrin-syntax/filters.hpp"

#include "syntax_test_support.hpp"
#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/lzw_flate.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <zlib.h>

#include <map>
#include <random>
#include <string>

namespace tovrin::syntax {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::view;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A stream read from text without a document; the caller keeps the text.
SyntaxStream stream_of(const std::string& text) {
  SyntaxReader r(view(text));
  auto s = syntax_read_stream(r, SyntaxContext());
  // A failed read is reported with the start of the text and gives an empty stream, so the calling
  // test goes on.
  EXPECT_TRUE(s) << text.substr(0, 80);
  return s.value_or(SyntaxStream{});
}

std::string stream_text(const std::string& dict, const Bytes& data) {
  // The exact Length matters for binary data: a search for endstream can drop bytes at the end,
  // such as a NUL before the line end.
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>stream\n" +
         std::string(data.begin(), data.end()) + "\nendstream";
}

Bytes zlib_compress(const Bytes& data, int level = 6) {
  // compressBound gives the largest size the result can have. compress2 then stores the true size
  // in the same variable, and the buffer is cut to it.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

Bytes raw_deflate(const Bytes& data) {
  z_stream zs{};
  // A negative window size makes zlib write bare deflate data, without the two-byte header and
  // without the checksum at the end.
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(compressBound(static_cast<uLong>(data.size())) + 64);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // One call is enough, because the output buffer is larger than the bound for this input.
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Repeats seven short words in an order set by the seed, which gives data that compresses well.
// The last word may be cut to reach exactly n bytes.
Bytes text_bytes(std::size_t n, unsigned seed = 1) {
  std::mt19937 random(seed);
  Bytes out;
  const std::string_view words[] = {"alpha ", "beta ", "gamma ", "delta ", "0 0 m ", "BT ", "ET\n"};
  while (out.size() < n) {
    const auto w = words[random() % 7];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(n);
  return out;
}

// Runs the stream's whole filter chain. The cap limits the decoded size, and a failure is handed
// on for the test to check.
std::expected<Bytes, SyntaxDecodeFailure> decode(const std::string& text, const SyntaxImageHints& hints = {},
                                                 std::uint64_t cap = no_cap) {
  const SyntaxStream s = stream_of(text);
  auto out = decode_filter(s, syntax_stream_decode(s), hints, cap);
  if (!out) return std::unexpected(out.error());
  return out->bytes.take();
}

TEST(SyntaxFilters, ChainsAndParameters) {
  struct Case {
    std::string_view dict;
    std::vector<SyntaxFilter> filters;
    std::vector<bool> has_params;
  };
  using F = SyntaxFilter;
  // Parameters go by position in the Filter array, and unknown filters count: /Bogus is dropped
  // along with its null, so ASCIIHexDecode gets the third item. A single dictionary belongs to the
  // first filter and is lost if that one is unknown. An item that is not a name ends the list, so
  // /RL after 5 is not read. When both F and Filter are present, F wins.
  const Case cases[] = {
      {"/Filter [/FlateDecode /Bogus /ASCIIHexDecode] /DecodeParms [null null << >>]",
       {F::FlateDecode, F::ASCIIHexDecode}, {false, true}},
      {"/Filter [/Bogus /FlateDecode] /DecodeParms << /Predictor 12 >>", {F::FlateDecode}, {false}},
      {"/Filter /Bogus", {}, {}},
      {"/F /AHx /DP << /X 1 >>", {F::ASCIIHexDecode}, {true}},
      {"/F /AHx /Filter /FlateDecode", {F::ASCIIHexDecode}, {false}},
      {"/Filter /FlateDecode /DecodeParms [<< /Predictor 2 >>]", {F::FlateDecode}, {true}},
      {"/Filter [/Crypt /Fl 5 /RL]", {F::Crypt, F::FlateDecode}, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dict));
    const std::string text = "<< " + std::string(c.dict) + " >>";
    SyntaxReader r(view(text));
    auto dict = syntax_read_dict(r, SyntaxContext());
    ASSERT_TRUE(dict);
    const SyntaxFilterChain chain = read_filter_chain(*dict);
    // Must stop the test on a mismatch, because the loop below indexes the chain by the expected
    // size.
    ASSERT_EQ(chain.filters.size(), c.filters.size());
    for (std::size_t i = 0; i < c.filters.size(); ++i) {
      EXPECT_EQ(chain.filters[i], c.filters[i]);
      EXPECT_EQ(!chain.params[i].is_empty_handle(), c.has_params[i]);
    }
  }
  // An unrecognised filter leaves the stored bytes as they are.
  EXPECT_EQ(decode(stream_text("/Filter /Bogus", bytes_of("raw"))), bytes_of("raw"));
}

TEST(SyntaxFilters, TextFilters) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view name;
    std::function<std::expected<Bytes, SyntaxDecodeFailure>()> run;
    // No value means that the decoder must fail, and then with DataFilter.
    std::optional<std::string_view> out;
  };
  // In hex a last lone digit is padded with 0, so 4 becomes 40, and bytes after > are ignored. In
  // run length, 02 asks for three bytes and finds two, which gives empty output without an error,
  // while input that ends between runs fails. FE repeats the next byte 257 - 254 = 3 times. The sv
  // suffix keeps NUL bytes that a plain literal would end at.
  const Case cases[] = {
      {"hex with spaces", [] { return decode_ascii_hex(view("4 1 4>ff")); }, "\x41\x40"},
      {"hex bad byte", [] { return decode_ascii_hex(view("4G")); }, std::nullopt},
      {"a85 z", [] { return decode_ascii85(view("z~>"), no_cap); }, "\0\0\0\0"sv},
      {"a85 lone digit", [] { return decode_ascii85(view("!~"), no_cap); }, std::nullopt},
      {"a85 max group", [] { return decode_ascii85(view("s8W-!"), no_cap); }, "\xFF\xFF\xFF\xFF"},
      {"a85 over", [] { return decode_ascii85(view("s8W-\""), no_cap); }, std::nullopt},
      {"a85 limit", [] { return decode_ascii85(view("87cURD]i,\"Ebo80~>"), 3); }, "Hel"},
      {"rl short run", [] { return decode_run_length(view("\x02" "ab"), no_cap); }, ""},
      {"rl no end", [] { return decode_run_length(view("\x00" "a"sv), no_cap); }, std::nullopt},
      {"rl repeat missing", [] { return decode_run_length(view("\xFF"), no_cap); }, std::nullopt},
      {"rl runs", [] { return decode_run_length(view("\x01" "ab" "\xFE" "c" "\x80"), no_cap); }, "abccc"},
      {"rl limit", [] { return decode_run_length(view("\xFE" "c"), 2); }, "cc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    auto out = c.run();
    ASSERT_EQ(out.has_value(), c.out.has_value());
    if (out) {
      EXPECT_EQ(testing::text_of(*out), *c.out);
    } else {
      EXPECT_EQ(out.error(), SyntaxDecodeFailure::DataFilter);
    }
  }
}

TEST(SyntaxFilters, DecodedSizeBounds) {
  const Bytes big(1000000, 'x');
  const std::string flate = stream_text("/Filter /FlateDecode", zlib_compress(big));
  SyntaxImageHints image;
  image.width = 100;
  image.height = 100;
  image.has_color_space = true;
  image.components = 3;
  image.has_bits_per_component = true;
  image.bits_per_component = 8;
  // The image needs 100 x 100 x 3 = 30000 bytes at 8 bits per component, and the bound lets
  // through twice that.
  EXPECT_EQ(decode(flate, image)->size(), 60000u);
  EXPECT_EQ(decode(flate)->size(), big.size());
  EXPECT_EQ(decode(flate, {}, 65536)->size(), 65536u);
  // In a chain only the last filter takes the image bound.
  const Bytes hex_of_deflate = [&] {
    const Bytes z = zlib_compress(big);
    Bytes h;
    for (std::uint8_t b : z) {
      h.push_back("0123456789ABCDEF"[b >> 4]);
      h.push_back("0123456789ABCDEF"[b & 15]);
    }
    return h;
  }();
  EXPECT_EQ(decode(stream_text("/Filter [/AHx /Fl]", hex_of_deflate), image)->size(), 60000u);
  // Hex decoding comes last here and its output is complete: one byte for two digits.
  EXPECT_EQ(decode(stream_text("/Filter [/Fl /AHx]", zlib_compress(hex_of_deflate)), image)->size(),
            hex_of_deflate.size() / 2);
}

// LZW codes written with the width each code has when the decoder reads it.
Bytes lzw_encode(const Bytes& data, bool early_change, bool clear_when_full = true) {
  // The strings of the table, as bytes in a std::string each.
  std::map<std::string, int> table;
  // Codes 256 and 257 are the clear and end codes, so the first free one is 258.
  int next = 258;
  // The decoder's table size, which trails the encoder's: a decoder can add a string only once it
  // has the first byte of the next one.
  int decoder_len = 258;
  bool first = true;
  auto reset = [&] {
    table.clear();
    for (int i = 0; i < 256; ++i) table.emplace(std::string(1, static_cast<char>(i)), i);
    next = 258;
    decoder_len = 258;
    first = true;
  };
  Bytes out;
  std::uint64_t acc = 0;
  int bits = 0;
  auto put = [&](int code, int w) {
    // Old bits are never masked off; they move up, and the cast to one byte below ignores them. At
    // most 7 bits wait here before a code of up to 12 is added.
    acc = (acc << w) | static_cast<std::uint64_t>(code);
    bits += w;
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  };
  auto width = [&] {
    // With early change the width grows one code sooner: at a table size of 511 the next code has
    // 10 bits, without it still 9.
    const int n = decoder_len + (early_change ? 1 : 0);
    return n >= 2048 ? 12 : n >= 1024 ? 11 : n >= 512 ? 10 : 9;
  };
  auto emit = [&](int code) {
    put(code, width());
    // The first code after a clear has no string before it, so the decoder adds nothing for it.
    // The size stops at 4096, the limit of 12-bit codes.
    if (!first && decoder_len < 4096) ++decoder_len;
    first = false;
  };
  put(256, 9);
  reset();
  std::string w;
  for (std::uint8_t c : data) {
    std::string wc = w;
    wc.push_back(static_cast<char>(c));
    // Single bytes are always in the table, so w is never empty by the time a code is written for
    // it.
    if (table.contains(wc)) {
      w = wc;
      continue;
    }
    emit(table[w]);
    if (next < 4096) {
      table[wc] = next++;
    } else if (clear_when_full) {
      // The clear code still has the old width; reset() then takes the next one back to 9 bits. It
      // goes through put and not emit because it adds no string to the decoder's table.
      put(256, width());
      reset();
    }
    w = std::string(1, static_cast<char>(c));
  }
  if (!w.empty()) emit(table[w]);
  put(257, width());
  // The last bits move to the top of their byte and the rest is filled with zeros.
  if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
  return out;
}

TEST(SyntaxFilters, Lzw) {
  const Bytes data = text_bytes(30000, 7);
  SyntaxPredictorParams early;
  SyntaxPredictorParams late;
  late.early_change = false;
  EXPECT_EQ(decode_lzw(lzw_encode(data, true), early, no_cap), data);
  EXPECT_EQ(decode_lzw(lzw_encode(data, false), late, no_cap), data);
  // The other width rule breaks the stream.
  EXPECT_NE(decode_lzw(lzw_encode(data, false), early, no_cap).value_or(Bytes{}), data);
  // A full table without a clear code keeps 12-bit codes.
  const Bytes random_data = [] {
    std::mt19937 r(3);
    Bytes b(20000);
    for (auto& x : b) x = static_cast<std::uint8_t>(r() % 4);
    return b;
  }();
  EXPECT_EQ(decode_lzw(lzw_encode(random_data, true, false), early, no_cap), random_data);
  // Code 258 first, the end code alone, and a limit.
  const Bytes first_258 = {0x81, 0x00};                                // code 258 (9 bits)
  // The first nine bits of 81 00 are 258, a code that has no string until two others have been
  // read.
  EXPECT_FALSE(decode_lzw(first_258, early, no_cap));
  // The first nine bits of 80 80 are 257. An end code without a clear code before it is a valid,
  // empty stream.
  const Bytes end_only = {0x80, 0x80};  // code 257
  auto empty = decode_lzw(end_only, early, no_cap);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(decode_lzw(lzw_encode(data, true), early, 1000)->size(), 1000u);
}

TEST(SyntaxFilters, FlateTiers) {
  const Bytes data = text_bytes(300000, 5);
  const Bytes z = zlib_compress(data);
  SyntaxPredictorParams none;
  EXPECT_EQ(decode_flate(z, none, no_cap, true, {}), data);
  EXPECT_EQ(decode_flate(raw_deflate(data), none, no_cap, true, {}), data);
  Bytes bad_sum = z;
  // zlib data ends with its checksum, so this breaks the check and leaves the compressed data
  // whole.
  bad_sum.back() ^= 0xFF;
  EXPECT_EQ(decode_flate(bad_sum, none, no_cap, true, {}), data);
  // A cut stream: every byte zlib itself can produce from the cut data.
  const Bytes cut(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2));
  // zlib itself sets the expected result for the cut data. Its return code is not looked at;
  // total_out tells how much it produced.
  z_stream zs{};
  inflateInit(&zs);
  Bytes expected(data.size());
  zs.next_in = const_cast<Bytef*>(cut.data());
  zs.avail_in = static_cast<uInt>(cut.size());
  zs.next_out = expected.data();
  zs.avail_out = static_cast<uInt>(expected.size());
  inflate(&zs, Z_SYNC_FLUSH);
  expected.resize(zs.total_out);
  inflateEnd(&zs);
  const Bytes got = decode_flate(cut, none, no_cap, true, {}).value();
  // Guards the comparison: without it, two results that are nearly empty would also pass.
  ASSERT_GT(expected.size(), 1000u);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(decode_flate(z, none, 65536, true, {})->size(), 65536u);
}

// zlib data of `data` that stops after a flush of kind `flush`, with no last
// block and no Adler-32, as Acrobat leaves some of its streams.
Bytes flushed(const Bytes& data, int flush) {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, 6), Z_OK);
  // The extra 64 bytes leave room for the flush mark on top of the bound.
  Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // Z_OK and not Z_STREAM_END, since the stream is never finished. The check on avail_in then
  // shows that all the data went in.
  EXPECT_EQ(deflate(&zs, flush), Z_OK);
  EXPECT_EQ(zs.avail_in, 0u);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Data that stops right after a sync or full flush reads whole, with a zlib
// header or without, also when an end of line follows it, both through the
// filter and piece by piece as page content is read; data cut off anywhere
// else, damaged before the flush, or with other bytes after it gives a
// beginning of the data.
TEST(SyntaxFilters, DataThatStopsAfterAFlush) {
  const Bytes data = text_bytes(100000, 11);
  const Bytes sync = flushed(data, Z_SYNC_FLUSH);
  // A sync flush ends with an empty stored block: length 0000 and its complement FFFF. The cut
  // cases below remove one or four of these bytes.
  ASSERT_TRUE(std::equal(sync.end() - 4, sync.end(), Bytes{0x00, 0x00, 0xFF, 0xFF}.begin()));
  const auto joined = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Bytes nothing;
  struct Case {
    const char* name;
    Bytes input;
    // Null for damaged input, where any correct beginning of the data will do.
    const Bytes* whole;  // what it decodes to when it is whole
  };
  const Case cases[] = {
      {"sync flush", sync, &data},
      {"full flush", flushed(data, Z_FULL_FLUSH), &data},
      {"raw deflate", Bytes(sync.begin() + 2, sync.end()), &data},
      {"end of line after", joined(sync, Bytes{'\r', '\n'}), &data},
      {"flush of nothing", flushed({}, Z_SYNC_FLUSH), &nothing},
      {"cut in the flush mark", Bytes(sync.begin(), sync.end() - 1), nullptr},
      {"cut before the flush mark", Bytes(sync.begin(), sync.end() - 4), nullptr},
      {"cut halfway", Bytes(sync.begin(), sync.begin() + static_cast<std::ptrdiff_t>(sync.size() / 2)), nullptr},
      {"garbage after", joined(sync, Bytes{'x', 'y'}), nullptr},
      // A block of the type that does not exist, then a flush mark.
      {"damaged before the flush", joined(sync, Bytes{0x07, 0x00, 0x00, 0xFF, 0xFF}), nullptr},
  };
  const SyntaxPredictorParams none;
  for (const Case& c : cases) {
    const Bytes filtered = decode_flate(c.input, none, no_cap, true, {}).value();
    // The state starts at a byte position: 2 steps over a zlib header, and bare deflate data
    // starts at 0.
    SyntaxInflateState state(is_zlib_header(c.input) ? 2 : 0);
    Bytes pieces;
    // The bound keeps a decoder that makes no progress from hanging the test. 1000 calls of 4096
    // bytes are far more than the 100000 bytes need.
    for (std::size_t calls = 0; calls < 1000; ++calls) {
      if (state.stopped() || state.input_exhausted(c.input.size())) break;
      // The limit is on the total size of the output and not on one call, so it has to grow with
      // what is already there.
      lzw_flate_decode(state, c.input, pieces, pieces.size() + 4096);
    }
    for (const Bytes* got : {&filtered, static_cast<const Bytes*>(&pieces)}) {
      if (c.whole != nullptr) {
        EXPECT_TRUE(*got == *c.whole) << c.name << (got == &pieces ? " piece by piece" : "");
        continue;
      }
      // Must hold before std::equal, which would otherwise read past the end of data.
      ASSERT_LE(got->size(), data.size()) << c.name;
      EXPECT_TRUE(std::equal(got->begin(), got->end(), data.begin())) << c.name;
    }
  }
}

TEST(SyntaxFilters, LenientInflaterBlocks) {
  // A dynamic block, then a stored block written after a sync flush, then
  // a broken checksum so that only the lenient decoder reads it.
  const Bytes a = text_bytes(5000, 9);
  const Bytes b = text_bytes(3000, 10);
  z_stream zs{};
  deflateInit(&zs, 9);
  Bytes out(20000);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  zs.next_in = const_cast<Bytef*>(a.data());
  zs.avail_in = static_cast<uInt>(a.size());
  deflate(&zs, Z_SYNC_FLUSH);
  // Level 0 makes zlib store the rest uncompressed. The flush before it has already written out
  // everything from the first part.
  deflateParams(&zs, 0, Z_DEFAULT_STRATEGY);
  zs.next_in = const_cast<Bytef*>(b.data());
  zs.avail_in = static_cast<uInt>(b.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  out.back() ^= 0x55;
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  SyntaxInflateState state(2);
  Bytes inflated;
  lzw_flate_decode(state, out, inflated, SIZE_MAX);
  EXPECT_EQ(inflated, joined);
  // A stored block whose NLEN is not LEN's complement is accepted.
  const Bytes stored = {0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'};
  SyntaxInflateState s2;
  Bytes got;
  lzw_flate_decode(s2, stored, got, SIZE_MAX);
  EXPECT_EQ(testing::text_of(got), "abc");
  // Resumable: small limits, one call after another.
  SyntaxInflateState s3(2);
  Bytes pieces;
  std::size_t calls = 0;
  while (!s3.stopped() && calls < 100000) {
    // The input is compressed anew for each call, so it may lie at another address each time; the
    // state has to go on from a position in the data.
    lzw_flate_decode(s3, zlib_compress(joined), pieces, pieces.size() + 777);
    ++calls;
  }
  EXPECT_EQ(pieces, joined);
  // 8000 bytes in steps of 777 take more than ten calls, while a decoder that ignored the limit
  // would need one.
  EXPECT_GT(calls, 5u);
}

TEST(SyntaxFilters, Predictors) {
  auto params = [](int predictor, int colors, int bpc, int columns) {
    SyntaxPredictorParams p;
    p.predictor = static_cast<std::uint8_t>(predictor);
    p.colors = static_cast<std::uint8_t>(colors);
    p.bits_per_component = static_cast<std::uint8_t>(bpc);
    p.columns = static_cast<std::uint64_t>(columns);
    return p;
  };
  // PNG: Up on the second row, a tag of 7 reads as None, a partial row goes.
  const Bytes png = {0, 1, 2, 3, 2, 1, 1, 1, 7, 5, 5, 5, 2, 9};
  EXPECT_EQ(syntax_apply_predictor(png, params(12, 1, 8, 3)), (Bytes{1, 2, 3, 2, 3, 4, 5, 5, 5}));
  // In the first row the bytes above are 0, so each byte adds to its left neighbour: 10, 30, 60.
  // In the second the byte above is the closest guess each time: 10 + 1, 30 + 1, 60 + 1.
  const Bytes paeth = {4, 10, 20, 30, 4, 1, 1, 1};
  EXPECT_EQ(syntax_apply_predictor(paeth, params(15, 1, 8, 3)), (Bytes{10, 30, 60, 11, 31, 61}));
  // Less than one row of four bytes gives empty output and no failure.
  EXPECT_EQ(syntax_apply_predictor(Bytes{1, 2}, params(12, 1, 8, 3)), Bytes{});
  // TIFF, 4 bits and 3 colours: sums wrap modulo 16.
  const Bytes tiff4 = {0xF8, 0x1F, 0x88};  // pixels (F,8,1) (F,8,8)
  EXPECT_EQ(syntax_apply_predictor(tiff4, params(2, 3, 4, 2)), (Bytes{0xF8, 0x1E, 0x09}));
  // Samples are big-endian and wrap at 16 bits: FFFF + 0002 gives 0001.
  const Bytes tiff16 = {0xFF, 0xFF, 0x00, 0x02};
  EXPECT_EQ(syntax_apply_predictor(tiff16, params(2, 1, 16, 2)), (Bytes{0xFF, 0xFF, 0x00, 0x01}));
  for (int bad : {0, 3, 9}) EXPECT_FALSE(syntax_apply_predictor(Bytes(10, 1), params(bad, 1, 8, 2)));
  EXPECT_FALSE(syntax_apply_predictor(Bytes(10, 1), params(12, 1, 3, 2)));
  EXPECT_FALSE(syntax_apply_predictor(Bytes(10, 1), params(12, 1, 8, 0)));
  // Rows without tags under a declared PNG predictor, when the length says so.
  SyntaxImageHints hints;
  hints.height = 10;
  // Ten rows of three bytes are 30 bytes; with a tag on each row they would be 40. The length
  // together with the height tells the two apart, and the untagged rows come back unchanged.
  const Bytes untagged(10 * 3, 7);
  EXPECT_EQ(decode_flate(zlib_compress(untagged), params(12, 1, 8, 3), no_cap, true, hints), untagged);
  Bytes tagged;
  for (int r = 0; r < 10; ++r) tagged.insert(tagged.end(), {0, 7, 7, 7});
  EXPECT_EQ(decode_flate(zlib_compress(tagged), params(12, 1, 8, 3), no_cap, true, hints), untagged);
}

}  // namespace
}  // namespace tovrin::syntax
