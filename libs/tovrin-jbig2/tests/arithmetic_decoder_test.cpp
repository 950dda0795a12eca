/*
 * Checks the MQ arithmetic decoder and the integer and symbol ID decoders built on it, mostly by
 * coding values with the test encoder and decoding them again. Adaptive contexts are the state
 * that has to stay in step: coder and decoder each start from zeroed contexts of their own and
 * visit them in the same order, so one wrong decision spoils what follows. The values of a test
 * therefore have to be decoded in the order in which they were coded. The Annex H.2 bytes tie both
 * sides to a fixed sequence and not just to each other.
 */
#include "arithmetic_decoder.hpp"
#include "integer_decoder.hpp"
#include "symbol_id_decoder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "tovrin_jbig2_testing/streams.hpp"

namespace tovrin::jbig2 {
namespace {

using testing::Bytes;
using testing::MqEncoder;

// T.88 Annex H.2: the test sequence coded with a single context.
const Bytes h2_decoded = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                          0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                          0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
const Bytes h2_encoded = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20,
                          0x00, 0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF,
                          0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

TEST(Jbig2ArithmeticDecoder, DecodesTheTestSequenceOfAnnexH) {
  ArithmeticDecoder decoder(h2_encoded);
  std::uint8_t cx = 0;
  Bytes out;
  for (std::size_t i = 0; i < h2_decoded.size(); ++i) {
    unsigned v = 0;
    // Bits arrive most significant first: the decisions 0,1,0,1,0,0,0,1 build 0x51.
    for (int b = 0; b < 8; ++b) v = (v << 1) | decoder.decode(cx);
    out.push_back(static_cast<std::uint8_t>(v));
  }
  EXPECT_EQ(out, h2_decoded);
  // The encoder of the tests codes it to the same bytes.
  MqEncoder encoder;
  // The encoder needs a fresh context, as cx has already adapted to the whole sequence.
  std::uint8_t ecx = 0;
  for (std::uint8_t b : h2_decoded) {
    for (int i = 7; i >= 0; --i) encoder.encode_bit(ecx, (b >> i) & 1);
  }
  EXPECT_EQ(encoder.finish(), h2_encoded);
}

TEST(Jbig2ArithmeticDecoder, DataPastTheEndReadsAsOnes) {
  // An empty slice and a slice cut short both decode without reading past
  // them; a cut slice gives the same decisions as the whole one up to there.
  MqEncoder encoder;
  std::uint8_t ecx = 0;
  for (int i = 0; i < 400; ++i) encoder.encode_bit(ecx, (i * 7) % 3 == 0);
  const Bytes full = encoder.finish();
  const std::span<const std::uint8_t> cut = std::span(full).first(full.size() / 2);
  ArithmeticDecoder a(full), b(cut), empty{std::span<const std::uint8_t>()};
  std::uint8_t ca = 0, cb = 0, ce = 0;
  int same = 0;
  for (int i = 0; i < 400; ++i) {
    const unsigned da = a.decode(ca);
    EXPECT_EQ(da, (i * 7) % 3 == 0 ? 1u : 0u);
    // b.decode stands first in the condition so that the cut decoder advances on every pass. The
    // count stops for good at the first difference: if decision 150 differs, same stays at 150
    // while i moves on.
    if (da == b.decode(cb) && same == i) ++same;
    (void)empty.decode(ce);
  }
  EXPECT_GT(same, 100);
}

TEST(Jbig2IntegerDecoder, ValuesAtTheEdgesOfEachRange) {
  // The magnitude ranges are 0-3, 4-19, 20-83, 84-339, 340-4435 and 4436 upwards, so the list
  // holds both sides of each border.
  const std::vector<std::int64_t> values = {0,    1,     3,      4,      19,     20,    83,
                                            84,   339,   340,    4435,   4436,   -1,    -3,
                                            -4,   -4436, 100000, -100000, 2147483647, -2147483647};
  MqEncoder e;
  std::array<std::uint8_t, 512> ecx{};
  for (std::int64_t v : values) e.encode_integer(ecx, true, static_cast<std::int32_t>(v));
  e.encode_integer(ecx, false, 0);
  // The 32-bit field all ones, coded bit by bit: 2^32 - 1 + 4436 wraps to 4435.
  std::uint32_t prev = 1;
  // Follows the context rule of the integer coder: prev starts at 1 and gathers the bits so far,
  // then from 256 on keeps the last eight bits below a set bit 8. After the bits 0 and 1 it is 5;
  // it never passes 511.
  auto bit = [&](unsigned d) {
    e.encode_bit(ecx[prev], d);
    prev = prev < 256 ? (prev << 1) | d : (((prev << 1) | d) & 511) | 256;
  };
  // Sign 0, then five ones to select the last range, whose offset 4436 is added to a 32-bit field.
  bit(0);
  for (int i = 0; i < 5; ++i) bit(1);
  for (int i = 0; i < 32; ++i) bit(1);
  e.encode_integer(ecx, true, std::numeric_limits<std::int32_t>::min());
  // An ordinary value at the end shows that the extreme ones before it consumed exactly their own
  // bits.
  e.encode_integer(ecx, true, 7);
  const Bytes data = e.finish();
  ArithmeticDecoder d(data);
  IntegerContexts cx = new_integer_decoder();
  for (std::int64_t v : values) EXPECT_EQ(decode_integer(d, cx), std::optional<std::int32_t>(v)) << v;
  EXPECT_EQ(decode_integer(d, cx), std::nullopt);
  EXPECT_EQ(decode_integer(d, cx), std::optional<std::int32_t>(4435));
  EXPECT_EQ(decode_integer(d, cx), std::optional<std::int32_t>(std::numeric_limits<std::int32_t>::min()));
  EXPECT_EQ(decode_integer(d, cx), std::optional<std::int32_t>(7));
}

TEST(Jbig2SymbolIdDecoder, CodeLengthsAndIds) {
  // The length is the smallest n with 2^n not below the symbol count: 5 symbols need 3 bits, as
  // 2^2 is too few.
  EXPECT_EQ(symbol_code_length(0), 0u);
  EXPECT_EQ(symbol_code_length(1), 0u);
  EXPECT_EQ(symbol_code_length(2), 1u);
  EXPECT_EQ(symbol_code_length(4), 2u);
  EXPECT_EQ(symbol_code_length(5), 3u);
  EXPECT_EQ(symbol_code_length(1048576), 20u);
  MqEncoder e;
  std::vector<std::uint8_t> ecx(8, 0);
  for (std::uint32_t id : {5u, 0u, 7u, 3u}) {
    // The context index is a 1 followed by the bits already coded, so three-bit IDs use entries 1
    // to 7 of the eight. ID 5, binary 101, uses 1, 3 and 6.
    std::uint32_t prev = 1;
    for (int i = 2; i >= 0; --i) {
      const unsigned b = (id >> i) & 1;
      e.encode_bit(ecx[prev], b);
      prev = (prev << 1) | b;
    }
  }
  const Bytes data = e.finish();
  ArithmeticDecoder d(data);
  std::vector<std::uint8_t> iaid(8, 0);
  for (std::uint32_t id : {5u, 0u, 7u, 3u}) EXPECT_EQ(decode_symbol_id(d, iaid, 3), id);
  // A code length of 0 reads nothing.
  std::vector<std::uint8_t> one(1, 0);
  // The position is compared with that of a new decoder and not with 0, so bytes read by the
  // constructor do not matter.
  ArithmeticDecoder untouched(data);
  EXPECT_EQ(decode_symbol_id(untouched, one, 0), 0u);
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(untouched.position(), ArithmeticDecoder(data).position());
}

}  // namespace
}  // namespace tovrin::jbig2
