/*
 * These tests run decode_lzw on hand-packed codes and on streams from a small encoder, then
 * compare the bytes and the outcome text. Fixed cases pack their codes with codes9, while the
 * round trips use lzw_encode, which chooses each width from a model of the decoder's table. Both
 * write through BitWriter, whose finish must come last because it pads the final byte and gives
 * the buffer away.
 */
#include "stream-codecs/lzw.hpp"

#include "codec_test_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

namespace varnosta::codecs {
namespace {

using test_support::bytes;
using test_support::no_cap;
using test_support::outcome;

// Writes codes most significant bit first.
class BitWriter {
 public:
  void put(unsigned code, unsigned width) {
    for (unsigned i = width; i > 0; --i) {
      acc_ = (acc_ << 1) | ((code >> (i - 1)) & 1u);
      if (++bits_ == 8) {
        out_.push_back(static_cast<std::uint8_t>(acc_));
        acc_ = 0;
        bits_ = 0;
      }
    }
  }
  Bytes finish() {
    // Leftover bits move to the top of the byte with zeros below: a single 9-bit code leaves 1
    // bit, shifted left by 7.
    if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - bits_)));
    bits_ = 0;
    acc_ = 0;
    return std::move(out_);
  }

 private:
  Bytes out_;
  unsigned acc_ = 0;
  unsigned bits_ = 0;
};

// Codes written 9 bits wide.
Bytes codes9(std::initializer_list<unsigned> codes) {
  BitWriter w;
  // A fixed width of 9 matches the decoder only while its table is small, so these code lists must
  // stay short.
  for (unsigned c : codes) w.put(c, 9);
  return w.finish();
}

// A plain LZW encoder that follows the decoder's code widths, so that
// decoding can be checked on data of any size. With `clear_when_full` it
// starts a new table when the old one is full; otherwise it goes on with the
// full table.
Bytes lzw_encode(const Bytes& input, bool early, bool clear_when_full) {
  BitWriter w;
  std::map<std::pair<unsigned, std::uint8_t>, unsigned> table;
  // enc_next is the code for the encoder's next string, dec_next the one the decoder would assign.
  // The decoder completes an entry one code later: after the first code and its new entry,
  // enc_next is 259 while dec_next is still 258.
  unsigned enc_next = 258;
  unsigned dec_next = 258;
  bool fresh = true;
  auto width = [&] {
    // Early change widens one code sooner: at dec_next 511 the sum is 512 and gives 10 bits, where
    // the late variant still writes 9.
    const unsigned a = dec_next + (early ? 1 : 0);
    return a < 512 ? 9u : a < 1024 ? 10u : a < 2048 ? 11u : 12u;
  };
  auto emit = [&](unsigned code) {
    w.put(code, width());
    // The first code after a clear adds no entry, as it has no predecessor to extend. The count
    // stops at 4096, which keeps a full table at 12 bits.
    if (!fresh && dec_next < 4096) ++dec_next;
    fresh = false;
  };
  auto clear = [&] {
    // The clear code still goes out at the old table's width, so the counters may be reset only
    // after it.
    w.put(256, width());
    table.clear();
    enc_next = 258;
    dec_next = 258;
    fresh = true;
  };
  clear();
  int current = -1;
  for (std::uint8_t c : input) {
    if (current < 0) {
      current = c;
      continue;
    }
    auto it = table.find({static_cast<unsigned>(current), c});
    if (it != table.end()) {
      current = static_cast<int>(it->second);
      continue;
    }
    emit(static_cast<unsigned>(current));
    // With a full table the clear goes between the emitted string and c, so c becomes the start of
    // the first string in the new table.
    if (enc_next < 4096) {
      table[{static_cast<unsigned>(current), c}] = enc_next++;
    } else if (clear_when_full) {
      clear();
    }
    current = c;
  }
  if (current >= 0) emit(static_cast<unsigned>(current));
  w.put(257, width());
  return w.finish();
}

CodecParameters with_early_change(std::int64_t early) {
  CodecParameters p;
  p.early_change = early;
  return p;
}

// The bytes hold the 9-bit codes 256, 45, 258, 258, 65, 259, 66, 257. The first 258 is the entry
// still being built, 2D 2D, and 259 is that entry plus its own first byte, 2D 2D 2D.
TEST(Lzw, StandardExample) {
  CodecResult r = decode_lzw(bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}), no_cap,
                             CodecParameters{});
  EXPECT_EQ(outcome(r), "ok");
  EXPECT_EQ(r.data, bytes({0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x41, 0x2D, 0x2D, 0x2D, 0x42}));
  EXPECT_EQ(r.produced, 10u);
}

struct LzwCase {
  const char* name;
  Bytes input;
  std::uint64_t cap;
  Bytes output;
  std::string error;
};

TEST(Lzw, Cases) {
  // In the KwKwK case 66 completes entry 258, so 259 is the next free code and means the previous
  // string plus its first byte: 66, 66. A string that would pass the cap leaves no output at all,
  // not even the bytes before it.
  const LzwCase cases[] = {
      {"code above the next free code", codes9({256, 65, 300}), no_cap, bytes({65}),
       "LZWDecode: corrupt data: code 300 not in table (next 258)"},
      {"table entry right after a clear", codes9({65, 256, 258}), no_cap, bytes({65}),
       "LZWDecode: corrupt data: code 258 before any table entry"},
      {"the next code itself (KwKwK)", codes9({65, 66, 259, 257}), no_cap, bytes({65, 66, 66, 66}),
       "ok"},
      {"one past the next code", codes9({65, 66, 260}), no_cap, bytes({65, 66}),
       "LZWDecode: corrupt data: code 260 not in table (next 259)"},
      {"no clear code first", codes9({72, 105, 257}), no_cap, bytes({72, 105}), "ok"},
      {"no end-of-data code", codes9({256, 72, 105}), no_cap, bytes({72, 105}), "ok"},
      {"data after end-of-data", codes9({72, 257, 105}), no_cap, bytes({72}), "ok"},
      {"empty", {}, no_cap, {}, "ok"},
      {"clear resets the table", codes9({65, 66, 258, 256, 67, 68, 258, 257}), no_cap,
       bytes({65, 66, 65, 66, 67, 68, 67, 68}), "ok"},
      {"exactly at the cap", codes9({65, 66, 258}), 4, bytes({65, 66, 65, 66}), "ok"},
      {"a string over the cap",
       codes9({65, 66, 258}),
       3,
       {},
       "decoded output exceeds the limit of 3 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CodecResult r = decode_lzw(c.input, c.cap, CodecParameters{});
    EXPECT_EQ(outcome(r), c.error);
    EXPECT_EQ(r.data, c.output);
  }
}

Bytes sample_data(std::size_t size, unsigned seed) {
  // Random runs of a small alphabet mixed with noise: the table fills and
  // strings grow long.
  std::mt19937 gen(seed);
  Bytes out;
  while (out.size() < size) {
    const unsigned kind = gen() % 4;
    const std::size_t run = 1 + gen() % 40;
    for (std::size_t i = 0; i < run && out.size() < size; ++i) {
      out.push_back(kind == 0 ? static_cast<std::uint8_t>(gen())
                              : static_cast<std::uint8_t>('a' + kind));
    }
  }
  return out;
}

TEST(Lzw, RoundTripsThroughEveryCodeWidth) {
  for (bool early : {true, false}) {
    for (bool clear_when_full : {true, false}) {
      for (std::size_t size :
           {std::size_t{1}, std::size_t{600}, std::size_t{5000}, std::size_t{200000}}) {
        SCOPED_TRACE(testing::PrintToString(std::make_tuple(early, clear_when_full, size)));
        const Bytes data = sample_data(size, static_cast<unsigned>(size));
        // The size is also the seed, so each size has its own data, identical for all four encoder
        // settings.
        const Bytes encoded = lzw_encode(data, early, clear_when_full);
        CodecResult r = decode_lzw(encoded, no_cap, with_early_change(early ? 1 : 0));
        EXPECT_EQ(outcome(r), "ok");
        EXPECT_EQ(r.data, data);
      }
    }
  }
}

TEST(Lzw, EarlyChangeDecidesTheWidths) {
  const Bytes data = sample_data(20000, 7);
  const Bytes late = lzw_encode(data, false, true);
  // Any non-zero EarlyChange counts as 1.
  CodecResult wrong = decode_lzw(late, no_cap, with_early_change(5));
  EXPECT_NE(wrong.data, data);
  CodecResult right = decode_lzw(late, no_cap, with_early_change(0));
  EXPECT_EQ(right.data, data);
  CodecResult early = decode_lzw(lzw_encode(data, true, true), no_cap, with_early_change(-1));
  EXPECT_EQ(early.data, data);
}

TEST(Lzw, PredictorFollowsTheCodes) {
  CodecParameters p;
  p.predictor = 2;
  p.colors = 1;
  p.columns = 3;
  CodecResult r = decode_lzw(codes9({1, 1, 1, 2, 2, 2, 257}), no_cap, p);
  EXPECT_EQ(outcome(r), "ok");
  EXPECT_EQ(r.data, bytes({1, 2, 3, 2, 4, 6}));
  EXPECT_EQ(r.produced, 6u);

  // A corrupt stream's partial output is predicted too.
  CodecResult bad = decode_lzw(codes9({1, 1, 1, 400}), no_cap, p);
  // The first code adds no entry and the next two add 258 and 259, hence the 260 in the message.
  EXPECT_EQ(outcome(bad), "LZWDecode: corrupt data: code 400 not in table (next 260)");
  EXPECT_EQ(bad.data, bytes({1, 2, 3}));
}

}  // namespace
}  // namespace varnosta::codecs
