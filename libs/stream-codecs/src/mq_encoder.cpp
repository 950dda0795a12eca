/*
 * Codes bits arithmetically into bytes, with an adaptive context for each decision. encode_bit
 * narrows the interval held in a_ and c_, renormalise widens it again, and byte_out moves finished
 * bits to out_ whenever ct_ reaches zero. Integers and symbol numbers are split into bits whose
 * contexts depend on the bits before them. finish comes last, as it flushes the registers and
 * moves the buffer out.
 */
#include "stream-codecs/mq_encoder.hpp"

namespace varnosta::codecs {

// The placeholder byte gives byte_out a last byte to look at and carry into; finish removes it.
MqEncoder::MqEncoder() : out_{0x00} {}

void MqEncoder::encode_bit(MqContext& context, unsigned bit) {
  const unsigned index = context & 0x7F;
  const unsigned mps = context >> 7;
  const MqQeRow& row = mq_qe_table[index < mq_qe_table.size() ? index : 0];
  const std::uint32_t qe = row.qe;
  a_ -= qe;
  if ((bit & 1) == mps) {
    // CODEMPS
    if ((a_ & 0x8000) == 0) {
      // When the more probable symbol would get the smaller part of the interval, the two parts
      // are exchanged.
      if (a_ < qe) {
        a_ = qe;
      } else {
        c_ += qe;
      }
      context = static_cast<MqContext>((mps << 7) | row.nmps);
      renormalise();
    } else {
      c_ += qe;
    }
  } else {
    // CODELPS
    if (a_ < qe) {
      c_ += qe;
    } else {
      a_ = qe;
    }
    const unsigned new_mps = row.switch_mps != 0 ? 1 - mps : mps;
    context = static_cast<MqContext>((new_mps << 7) | row.nlps);
    renormalise();
  }
}

void MqEncoder::renormalise() {
  do {
    a_ <<= 1;
    c_ <<= 1;
    --ct_;
    if (ct_ == 0) byte_out();
  } while ((a_ & 0x8000) == 0);
}

void MqEncoder::byte_out() {
  std::uint8_t& b = out_.back();
  bool after_ff = b == 0xFF;
  if (!after_ff) {
    if (c_ >= 0x8000000) {
      // Carry into the last byte.
      ++b;
      // The byte after 0xFF carries only seven new bits, so the spent carry must be cleared or it
      // would appear in its top bit. Otherwise the cast to eight bits drops it.
      if (b == 0xFF) {
        c_ &= 0x7FFFFFF;
        after_ff = true;
      }
    }
  }
  if (after_ff) {
    out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
    c_ &= 0xFFFFF;
    ct_ = 7;
  } else {
    out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
    c_ &= 0x7FFFF;
    ct_ = 8;
  }
}

std::vector<std::uint8_t> MqEncoder::finish() {
  // SETBITS
  const std::uint32_t temp = c_ + a_;
  // The final value must stay below the top of the interval, so 0x8000 comes off if setting the
  // low bits went too far.
  c_ |= 0xFFFF;
  if (c_ >= temp) c_ -= 0x8000;
  c_ <<= ct_;
  byte_out();
  c_ <<= ct_;
  byte_out();
  if (out_.back() != 0xFF) out_.push_back(0xFF);
  out_.push_back(0xAC);
  out_.erase(out_.begin());
  return std::move(out_);
}

void MqEncoder::encode_integer(std::span<MqContext> contexts, bool present, std::int32_t value) {
  unsigned prev = 1;
  auto code = [&](unsigned bit) {
    encode_bit(contexts[prev & 0x1FF], bit);
    // From nine bits on, prev keeps a leading 1 and the last eight bits, so contexts needs 512
    // entries.
    prev = prev < 256 ? ((prev << 1) | bit) : ((((prev << 1) | bit) & 511) | 256);
  };
  if (!present) {
    // Out of band: sign 1 with magnitude 0.
    code(1);
    code(0);
    code(0);
    code(0);
    return;
  }
  const unsigned sign = value < 0 ? 1 : 0;
  const std::uint64_t magnitude =
      value < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(value))
                : static_cast<std::uint64_t>(value);
  // T.88 Table A.1: prefix bits, value bits and the offset of each range.
  struct Range {
    std::uint64_t low;
    unsigned prefix_ones;  // the prefix is this many 1 bits, then a 0 (none for the last)
    unsigned value_bits;
  };
  // The value 5 falls in the second range: sign 0, prefix 10, then 5 - 4 = 1 in four bits, 0001.
  constexpr std::array<Range, 6> ranges{{
      {0, 0, 2}, {4, 1, 4}, {20, 2, 6}, {84, 3, 8}, {340, 4, 12}, {4436, 5, 32},
  }};
  std::size_t r = ranges.size() - 1;
  for (std::size_t i = 0; i + 1 < ranges.size(); ++i) {
    if (magnitude < ranges[i + 1].low) {
      r = i;
      break;
    }
  }
  code(sign);
  for (unsigned i = 0; i < ranges[r].prefix_ones; ++i) code(1);
  if (r + 1 < ranges.size()) code(0);
  const std::uint64_t v = magnitude - ranges[r].low;
  for (unsigned i = ranges[r].value_bits; i-- > 0;) code(static_cast<unsigned>((v >> i) & 1));
}

// Needs 2^code_length contexts. Number 5 in three bits uses contexts 1, 3 and 6.
void MqEncoder::encode_symbol_id(std::span<MqContext> contexts, unsigned code_length,
                                 std::uint32_t id) {
  std::uint32_t prev = 1;
  for (unsigned i = code_length; i-- > 0;) {
    const unsigned bit = (id >> i) & 1;
    encode_bit(contexts[prev], bit);
    prev = (prev << 1) | bit;
  }
}

}  // namespace varnosta::codecs
