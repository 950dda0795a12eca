/*
 * The tests check MqEncoder against a known sequence and by reading its output back with
 * MqDecoder, a decoder kept in this test. The decoder is first proved on the known sequence, then
 * used for integers and symbol ids. Encoder and decoder each adapt their own contexts, so both
 * must start from zeroed contexts and code the same items in the same order.
 */
#include "stream-codecs/mq_encoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace varnosta::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An MQ decoder (INITDEC, DECODE, BYTEIN, RENORMD with a code register that
// is not inverted), to read back what the encoder wrote.
class MqDecoder {
 public:
  // The decoder keeps a reference to the code, so the vector must outlive it. One byte is loaded
  // at bit 16 and a second below it, then 7 bits are shifted out and ct_ drops to match.
  explicit MqDecoder(const Bytes& code) : code_(code) {
    c_ = std::uint32_t{byte(0)} << 16;
    byte_in();
    c_ <<= 7;
    ct_ -= 7;
    a_ = 0x8000;
  }

  unsigned decode(MqContext& cx) {
    // The low 7 bits of a context are the row in the table, and bit 7 is the symbol now held more
    // probable.
    const MqQeRow& row = mq_qe_table[cx & 0x7F];
    const unsigned mps = cx >> 7;
    const std::uint32_t qe = row.qe;
    auto lps = [&] {
      cx = static_cast<MqContext>(((row.switch_mps != 0 ? 1 - mps : mps) << 7) | row.nlps);
      return 1 - mps;
    };
    auto more = [&] {
      cx = static_cast<MqContext>((mps << 7) | row.nmps);
      return mps;
    };
    unsigned d = 0;
    a_ -= qe;
    if ((c_ >> 16) < qe) {
      // The lower part: the less probable symbol, unless exchanged.
      d = a_ < qe ? more() : lps();
      a_ = qe;
    } else {
      c_ -= qe << 16;
      // No renormalisation is due while bit 15 of a_ is set, and the context stays as it is.
      if ((a_ & 0x8000) != 0) return mps;
      d = a_ < qe ? lps() : more();
    }
    do {
      if (ct_ == 0) byte_in();
      a_ <<= 1;
      c_ <<= 1;
      --ct_;
    } while ((a_ & 0x8000) == 0);
    return d;
  }

  // IAx; nothing for the out-of-band value.
  std::optional<std::int64_t> decode_integer(std::span<MqContext> cx) {
    // prev is the context index, built from the bits read so far behind a leading 1. From 256 on
    // it keeps the last 8 bits with bit 8 set, so the span needs 512 contexts.
    unsigned prev = 1;
    auto bit = [&] {
      const unsigned d = decode(cx[prev]);
      prev = prev < 256 ? ((prev << 1) | d) : ((((prev << 1) | d) & 511) | 256);
      return d;
    };
    const unsigned s = bit();
    // Each further 1 in the prefix selects a wider range that starts where the last one ended: 2
    // bits cover 0 to 3, 4 bits 4 to 19, 6 bits 20 to 83. So -20 is sign 1, prefix 1 1 0, six zero
    // bits.
    unsigned bits = 2;
    std::int64_t offset = 0;
    if (bit() != 0) {
      bits = 4;
      offset = 4;
      if (bit() != 0) {
        bits = 6;
        offset = 20;
        if (bit() != 0) {
          bits = 8;
          offset = 84;
          if (bit() != 0) {
            bits = 12;
            offset = 340;
            if (bit() != 0) {
              bits = 32;
              offset = 4436;
            }
          }
        }
      }
    }
    // 64 bits are needed, since the magnitude of the smallest 32-bit integer does not fit in 32
    // signed bits.
    std::int64_t v = 0;
    for (unsigned i = 0; i < bits; ++i) v = (v << 1) | bit();
    v += offset;
    // A negative zero has no use as a number and stands for out-of-band.
    if (s != 0 && v == 0) return std::nullopt;
    return s != 0 ? -v : v;
  }

  std::uint32_t decode_symbol_id(std::span<MqContext> cx, unsigned length) {
    // The leading 1 gives each bit prefix its own context. With length 3, bits 1 0 1 take prev
    // through 1, 3, 6 to 13, and 13 - 8 is 5.
    std::uint32_t prev = 1;
    for (unsigned i = 0; i < length; ++i) prev = (prev << 1) | decode(cx[prev]);
    return prev - (std::uint32_t{1} << length);
  }

 private:
  // Reads past the end give 0xFF, which byte_in then treats as a marker.
  std::uint8_t byte(std::size_t i) const { return i < code_.size() ? code_[i] : 0xFF; }
  void byte_in() {
    if (byte(bp_) == 0xFF) {
      // A byte above 0x8F after 0xFF is a marker: bp_ stays put and one bits are fed from then on.
      // Any other byte after 0xFF carries only 7 new bits, hence the shift by 9.
      if (byte(bp_ + 1) > 0x8F) {
        c_ += 0xFF00;
        ct_ = 8;
      } else {
        ++bp_;
        c_ += std::uint32_t{byte(bp_)} << 9;
        ct_ = 7;
      }
    } else {
      ++bp_;
      c_ += std::uint32_t{byte(bp_)} << 8;
      ct_ = 8;
    }
  }

  const Bytes& code_;
  std::size_t bp_ = 0;
  std::uint32_t a_ = 0;
  std::uint32_t c_ = 0;
  int ct_ = 0;
};

// The test sequence of the arithmetic coder in T.88 Annex H.2: 256 decisions
// in one context, most significant bit of each byte first.
TEST(MqEncoder, CodesTheT88TestSequence) {
  const Bytes input{0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                    0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                    0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
  const Bytes expected{0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20,
                       0x00, 0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF,
                       0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};
  MqEncoder encoder;
  MqContext context = 0;
  for (const std::uint8_t byte : input) {
    for (int i = 7; i >= 0; --i) encoder.encode_bit(context, (byte >> i) & 1);
  }
  EXPECT_EQ(encoder.finish(), expected);
  // The test decoder reads the sequence back, which vouches for it below.
  MqDecoder decoder(expected);
  MqContext cx = 0;
  for (const std::uint8_t byte : input) {
    unsigned got = 0;
    for (int i = 0; i < 8; ++i) got = (got << 1) | decoder.decode(cx);
    EXPECT_EQ(got, byte);
  }
}

// Integers at the edges of every prefix range, the extremes of 32 bits and
// the out-of-band value read back as they were written.
TEST(MqEncoder, IntegersAndSymbolIdsReadBack) {
  const std::int64_t values[] = {0, 1, -1, 2, 3, 4, -4, 19, 20, -20, 83, 84, 339, 340,
                                 4435, 4436, -4436, 100000, -100000,
                                 std::numeric_limits<std::int32_t>::max(),
                                 std::numeric_limits<std::int32_t>::min() + 1,
                                 std::numeric_limits<std::int32_t>::min()};
  MqEncoder encoder;
  std::vector<MqContext> ia(mq_integer_contexts, 0);
  std::vector<MqContext> id(1 << 12, 0);
  // Later rounds code the same values with contexts that have already adapted.
  for (int round = 0; round < 3; ++round) {
    for (const std::int64_t v : values) {
      encoder.encode_integer(ia, true, static_cast<std::int32_t>(v));
      encoder.encode_symbol_id(id, 12, static_cast<std::uint32_t>(v) & 0xFFF);
    }
    encoder.encode_integer(ia, false, 0);
  }
  const Bytes code = encoder.finish();
  MqDecoder decoder(code);
  std::vector<MqContext> ia2(mq_integer_contexts, 0);
  std::vector<MqContext> id2(1 << 12, 0);
  for (int round = 0; round < 3; ++round) {
    for (const std::int64_t v : values) {
      EXPECT_EQ(decoder.decode_integer(ia2), std::optional<std::int64_t>(v));
      EXPECT_EQ(decoder.decode_symbol_id(id2, 12), static_cast<std::uint32_t>(v) & 0xFFF);
    }
    EXPECT_EQ(decoder.decode_integer(ia2), std::nullopt);
  }
}

TEST(MqEncoder, AnEmptyCodeStillEndsInFfAc) {
  MqEncoder encoder;
  const Bytes code = encoder.finish();
  // Stops the test before size() - 2 could wrap around.
  ASSERT_GE(code.size(), 2u);
  EXPECT_EQ(code[code.size() - 2], 0xFF);
  EXPECT_EQ(code.back(), 0xAC);
}

}  // namespace
}  // namespace varnosta::codecs
